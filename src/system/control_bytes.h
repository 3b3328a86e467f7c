#pragma once
// Control bytes in texts that must stay one printable line: a log line, a diagnostic, a field
// for scripts. One rule for which bytes those are and one way of writing them (\xHH).

#include <cstdint>
#include <string>
#include <string_view>

namespace quimbret {

// True for the bytes below a blank and DEL.
bool IsControlByte(uint8_t byte);
// Appends a byte written as \xHH.
void AppendHexEscape(std::string& out, uint8_t byte);
// The text with each control byte written as \xHH, so it stays one line.
std::string ControlBytesAsHex(std::string_view text);

} // namespace quimbret
