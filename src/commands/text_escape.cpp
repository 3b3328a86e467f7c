// Escapes for the command line's output: tab-separated fields and JSON strings.

#include "commands/text_escape.h"

#include <cstdint>
#include <cstdio>

#include "system/control_bytes.h"
#include "system/cp437.h"

namespace quimbret {

// A field for a tab-separated line in the locale's character set, with its escapes.
std::string TsvField(std::string_view bytes, const LocaleText& text) {
    // Each byte is looked at alone, so a multi-byte field becomes one output piece per byte; the
    // reserve is only a floor, since escapes and locale characters can be longer than a byte.
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        // The backslash is doubled so that the escapes stay unambiguous: a field holding the two
        // bytes "\t" comes out as "\\t", not as a tab escape.
        case '\\':
            out += "\\\\";
            break;
        default:
            // A byte the locale has no text for is written as \xHH, like a control byte, so no
            // byte of the field is ever dropped silently.
            if (IsControlByte(byte) || text.Of(byte).empty()) {
                AppendHexEscape(out, byte);
            } else {
                out += text.Of(byte);
            }
        }
    }
    return out;
}

// A JSON string in UTF-8, quotes included.
std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (IsControlByte(byte)) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04x", byte);
                out += hex;
            } else if (byte >= 0x80) {
                AppendUtf8(out, Cp437ToUnicode(byte));
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

} // namespace quimbret
