#pragma once
// Record fields written for scripts: tab-separated fields that keep the file's own bytes, and
// JSON strings in UTF-8.

#include <string>
#include <string_view>

namespace quimbret {

// A field for a tab-separated line: the bytes as they are (code page 437), except tab, line
// feed, carriage return and backslash as \t, \n, \r, \\ and every other control byte as \xHH.
std::string TsvField(std::string_view bytes);
// A JSON string, quotes included: '"' and '\' escaped, control bytes as \n, \t, \r or \u00XX,
// and bytes 128 to 255 as their code page 437 characters in UTF-8, so the text is valid UTF-8.
std::string JsonString(std::string_view bytes);

} // namespace quimbret
