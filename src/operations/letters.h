#pragma once
// Letter case as the operations compare typed texts: only a to z change.

#include <string>
#include <string_view>

namespace quimbret {

// Returns the text with the letters a to z turned into capitals; every other byte stays.
inline std::string UpperLetters(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace quimbret
