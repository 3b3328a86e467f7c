#pragma once
// What each code page byte is sent to the output as: the same for the terminal and for the
// final screen written as plain text, so no byte of the data ever acts as a control.

#include <array>
#include <string>

namespace quimbret {

// What each of the 256 bytes is sent as.
using GlyphTable = std::array<std::string, 256>;

// Returns the glyph table of an output: UTF-8 glyphs of the code page when it is UTF-8;
// otherwise each byte as it is where `printable` says so, else '?'. Control bytes (below
// 32, 127 and 128 to 159) never pass as they are, whatever `printable` says.
GlyphTable MakeGlyphTable(bool utf8, const std::array<bool, 256>& printable);

} // namespace quimbret
