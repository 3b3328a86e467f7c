#pragma once
// Code page 437: the glyph of every byte as a Unicode character, and back.

#include <cstdint>
#include <optional>
#include <string>

namespace quimbret {

// Returns the Unicode character drawn for a code page 437 byte (byte 0 gives U+0000).
char32_t Cp437ToUnicode(uint8_t byte);
// Returns the code page 437 byte of a Unicode character, if the code page has one.
std::optional<uint8_t> UnicodeToCp437(char32_t ch);
// Appends the UTF-8 encoding of a Unicode character to a string.
void AppendUtf8(std::string& out, char32_t ch);
// Returns the UTF-8 text a terminal is sent for a byte: its glyph, blank for bytes 0 and 255.
std::string Cp437GlyphUtf8(uint8_t byte);

} // namespace quimbret
