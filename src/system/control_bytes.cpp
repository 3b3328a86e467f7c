// Control bytes written as \xHH, so a text stays one printable line.

#include "system/control_bytes.h"

namespace quimbret {

// True for the bytes below a blank and DEL.
bool IsControlByte(uint8_t byte) {
    return byte < 0x20 || byte == 0x7F;
}

// Appends a byte written as \xHH.
void AppendHexEscape(std::string& out, uint8_t byte) {
    constexpr char Digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += Digits[byte >> 4];
    out += Digits[byte & 0x0F];
}

// The text with each control byte written as \xHH.
std::string ControlBytesAsHex(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (IsControlByte(byte))
            AppendHexEscape(out, byte);
        else
            out += c;
    }
    return out;
}

} // namespace quimbret
