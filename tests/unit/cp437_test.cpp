/*
 * Checks the code page 437 translation both ways, that every byte from 1 to 255 survives a round
 * trip through its glyph, that characters outside the page have no byte, and how glyphs are
 * encoded as UTF-8 for the terminal.
 */
#include <gtest/gtest.h>

#include <string>

#include "system/cp437.h"

namespace quimbret {
namespace {

// One byte and the Unicode character it is shown as; each pair must hold in both directions.
struct GlyphCase {
    uint8_t byte;
    char32_t glyph;
};

// Bytes from each part of the code page: control glyphs, plain ASCII, the house sign,
// accented letters, line drawing, Greek and symbols.
constexpr GlyphCase GlyphCases[] = {
    {0x01, 0x263A}, {0x03, 0x2665}, {0x0D, 0x266A}, {0x10, 0x25BA}, {0x1B, 0x2190}, {0x1F, 0x25BC},
    {0x20, U' '},   {0x41, U'A'},   {0x7E, U'~'},   {0x7F, 0x2302}, {0x80, 0x00C7}, {0x82, 0x00E9},
    {0x9B, 0x00A2}, {0x9E, 0x20A7}, {0xA9, 0x2310}, {0xB0, 0x2591}, {0xB3, 0x2502}, {0xC4, 0x2500},
    {0xC9, 0x2554}, {0xCD, 0x2550}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xEA, 0x03A9},
    {0xF8, 0x00B0}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
};

TEST(Cp437, GlyphsOfBytesAndBytesOfGlyphs) {
    for (const GlyphCase& c : GlyphCases) {
        SCOPED_TRACE(testing::Message() << "byte " << int(c.byte));
        EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph);
        EXPECT_EQ(UnicodeToCp437(c.glyph), c.byte);
    }
}

// Starts at 1, so byte 0, which Cp437GlyphUtf8 sends as a plain space, is not held to the round
// trip.
TEST(Cp437, EveryByteComesBackFromItsGlyph) {
    for (int b = 1; b < 256; ++b) {
        auto byte = static_cast<uint8_t>(b);
        EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(byte)), byte) << "byte " << b;
    }
}

TEST(Cp437, CharactersOutsideTheCodePageHaveNoByte) {
    for (char32_t ch : {char32_t(0x20AC), char32_t(0x00E3), char32_t(0x4E2D), char32_t(0x1F600)})
        EXPECT_FALSE(UnicodeToCp437(ch).has_value()) << "U+" << std::hex << uint32_t(ch);
}

// These characters have no byte of their own, so they are typed as the bytes GlyphCases gives to
// sharp s and the micro sign.
TEST(Cp437, LookAlikesAreTypedAsTheCodePageGlyph) {
    EXPECT_EQ(UnicodeToCp437(0x03B2), 0xE1); // beta
    EXPECT_EQ(UnicodeToCp437(0x03BC), 0xE6); // mu
}

TEST(Cp437, GlyphsAreSentAsUtf8) {
    struct Case {
        uint8_t byte;
        const char* utf8;
    };
    // Bytes 0x00 and 0xFF go out as a plain space, even though the table shows 0xFF as U+00A0.
    const Case cases[] = {
        {'A', "A"},
        {0x00, " "},
        {0xFF, " "},
        {0x82, "\xC3\xA9"},
        {0x01, "\xE2\x98\xBA"},
        {0xB0, "\xE2\x96\x91"},
        {0x7F, "\xE2\x8C\x82"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cp437GlyphUtf8(c.byte), c.utf8) << "byte " << int(c.byte);
}

// One character of each UTF-8 length, one to four bytes, appended to the same string.
TEST(Cp437, Utf8EncodingCoversEveryLength) {
    std::string out;
    AppendUtf8(out, U'z');
    AppendUtf8(out, 0x00E9);
    AppendUtf8(out, 0x2591);
    AppendUtf8(out, 0x1F600);
    EXPECT_EQ(out, "z\xC3\xA9\xE2\x96\x91\xF0\x9F\x98\x80");
}

} // namespace
} // namespace quimbret
