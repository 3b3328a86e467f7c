// The glyph table: code page bytes turned into what an output may safely show.

#include "terminal/glyph_table.h"

#include <cstdint>

#include "system/cp437.h"

namespace quimbret {

// Returns the glyph table of an output.
GlyphTable MakeGlyphTable(bool utf8, const std::array<bool, 256>& printable) {
    GlyphTable table;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        const bool control = b < 32 || (b >= 127 && b < 160);
        if (utf8)
            table[b] = Cp437GlyphUtf8(byte);
        else if (b == 0 || b == 255)
            table[b] = " ";
        else if (!control && (b < 127 || printable[b]))
            table[b] = std::string(1, static_cast<char>(byte));
        else
            table[b] = "?";
    }
    return table;
}

} // namespace quimbret
