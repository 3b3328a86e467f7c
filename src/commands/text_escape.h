#pragma once
// Record fields written for scripts: tab-separated fields in the locale's character set, and
// JSON strings in UTF-8.

#include <string>
#include <string_view>

#include "system/locale_text.h"

namespace quimbret {

// A field for a tab-separated line: each code page 437 byte as its character in the locale's
// character set (UTF-8 where the locale is UTF-8); tab, line feed, carriage return and backslash
// as \t, \n, \r and \\, and every other control byte, and a character the locale cannot
// write, as \xHH of its byte.
std::string TsvField(std::string_view bytes, const LocaleText& text = LocaleText::User());
// A JSON string, quotes included: '"' and '\' escaped, control bytes as \n, \t, \r or \u00XX,
// and bytes 128 to 255 as their code page 437 characters in UTF-8, so the text is valid UTF-8.
std::string JsonString(std::string_view bytes);

} // namespace quimbret
