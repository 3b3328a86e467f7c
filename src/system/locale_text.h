#pragma once
// Code page 437 bytes written in the character set of the user's locale (LC_ALL, LC_CTYPE,
// LANG): UTF-8 where the locale is UTF-8, the locale's own bytes elsewhere, and nothing for a
// character the locale cannot write.

#include <array>
#include <cstdint>
#include <string>

namespace quimbret {

// What each code page 437 byte from a blank upwards is in one locale's character set.
class LocaleText {
  public:
    // The text of the locale the environment names now (LC_ALL, LC_CTYPE, LANG).
    static const LocaleText& User();
    // The text of a locale by name ("C", "C.UTF-8"); an unknown name is taken as "C".
    static LocaleText Named(const char* name);

    // The locale's bytes for a code page 437 byte, empty when the locale has no such
    // character. The control bytes (below a blank and DEL) have none: they are the caller's.
    const std::string& Of(uint8_t byte) const { return chars_[byte]; }

  private:
    std::array<std::string, 256> chars_{};
};

} // namespace quimbret
