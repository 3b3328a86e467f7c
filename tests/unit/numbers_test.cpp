/*
 * Checks ParseNumber and RoundToInteger against tables of typed texts and values. ParseNumber must
 * return a value for almost any text: it reads the leading number and ignores what follows. It
 * returns an empty optional only on overflow. RoundToInteger must round halves to even and return
 * empty outside the 16-bit signed range.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "console/numbers.h"

namespace quimbret {
namespace {

// One typed text and the exact double ParseNumber must give for it.
struct ParseCase {
    const char* text;
    double value;
};

TEST(ParseNumber, ConvertsTypedTexts) {
    // Blanks and control characters inside a number are skipped ("- 7" gives -7, "1\r2" gives 12).
    // D marks an exponent like E. Reading stops at the first character that cannot continue the
    // number ("12-3" gives 12). Hex and octal constants whose top bit is set at 16 or 32 bits come
    // back negative: &HFFFF gives -1 and &H80000000 gives -2147483648, while &H10000 stays 65536.
    // Underflow ("1e-400") gives 0, not a failure.
    const ParseCase cases[] = {
        {"", 0},
        {"abc", 0},
        {"12abc", 12},
        {"1.5.5", 1.5},
        {"- 7", -7},
        {"2E3", 2000},
        {"2d3", 2000},
        {"5E", 5},
        {"1,000", 1},
        {"&H1F", 31},
        {"&17", 15},
        {"&O17", 15},
        {"&HFFFF", -1},
        {"&H8000", -32768},
        {"&H10000", 65536},
        {"&HFFFFFFFF", -1},
        {"&H80000000", -2147483648.0},
        {"&hff", 255},
        {"&", 0},
        {"&O", 0},
        {"&9", 0},
        {"1 2", 12},
        {"  \t\n3", 3},
        {"3.5", 3.5},
        {".5", 0.5},
        {"-.25e1", -2.5},
        {"+4", 4},
        {"1e-2", 0.01},
        {"1 . 5", 1.5},
        {"1\r2", 12},
        {"-", 0},
        {"2E+3", 2000},
        {"2E-", 2},
        {"12-3", 12},
        {"0.000", 0},
        {"1e-400", 0},
        {"70000", 70000},
        {"4.4", 4.4},
        {"1D2", 100},
        {"9%", 9},
    };
    for (const auto& c : cases) {
        const auto v = ParseNumber(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        // EXPECT_EQ on doubles demands bit-for-bit equality, so a case like 4.4 passes only if the
        // parser yields the nearest double to 4.4.
        EXPECT_EQ(*v, c.value) << '"' << c.text << '"';
    }
}

// Decimal exponents beyond the double range and hex constants above 32 bits are the inputs that
// fail.
TEST(ParseNumber, ReportsOverflow) {
    for (const char* text : {"1E400", "-1E400", "1D999", "&H100000000", "1e99999999999999"})
        EXPECT_FALSE(ParseNumber(text).has_value()) << text;
}

TEST(ParseNumber, KeepsNineteenSignificantDigits) {
    // Digits after the nineteenth before the point raise the magnitude only.
    EXPECT_EQ(*ParseNumber("12345678901234567891234"), 1234567890123456789e4);
    // Digits after the nineteenth after the point are dropped.
    EXPECT_EQ(*ParseNumber("0.12345678901234567899"), 0.1234567890123456789);
    EXPECT_EQ(*ParseNumber("1.2345678901234567899"), 1.234567890123456789);
    // The nearest double to the decimal value.
    EXPECT_EQ(*ParseNumber("0.1"), 0.1);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. It lies halfway between 2^53 and
    // 2^53 + 2, and the tie goes to 2^53.
    EXPECT_EQ(*ParseNumber("9007199254740993"), 9007199254740992.0);
}

TEST(ParseNumber, LooksOnlyAtTheFirst128Characters) {
    std::string text(127, '1');
    text += "99";
    // The text is 127 ones and then two nines. The test needs exactly 128 digits read after the
    // blanks: 127 ones and one nine, giving about 1.11e127. Counting the three blanks would leave
    // 125 digits (e124), and reading the last nine would make it e128.
    const double v = *ParseNumber("   " + text);
    // 128 digits: 19 significant digits and 109 further digits of magnitude.
    EXPECT_NEAR(v / 1.111111111111111111e127, 1.0, 1e-15);
}

struct RoundCase {
    double x;
    int expected; // 99999 = overflow
};

// The range is -32768 to 32767. 32767.5 rounds to the even 32768 and fails; -32768.5 rounds to the
// even -32768 and passes; -32768.6 rounds to -32769 and fails.
TEST(RoundToInteger, RoundsHalvesToEven) {
    const RoundCase cases[] = {
        {0.5, 0},   {1.5, 2},         {2.5, 2},         {3.5, 4},           {-0.5, 0},
        {-1.5, -2}, {32767.4, 32767}, {32767.5, 99999}, {-32768.5, -32768}, {-32768.6, 99999},
        {4.4, 4},   {0.49, 0},        {70000, 99999},   {1e300, 99999},
    };
    for (const auto& c : cases) {
        const auto r = RoundToInteger(c.x);
        // 99999 cannot be a valid result, so it marks the cases that must come back empty.
        if (c.expected == 99999) {
            EXPECT_FALSE(r.has_value()) << c.x;
        } else {
            ASSERT_TRUE(r.has_value()) << c.x;
            EXPECT_EQ(*r, c.expected) << c.x;
        }
    }
}

} // namespace
} // namespace quimbret
