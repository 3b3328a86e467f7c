// Code page 437 bytes turned into the characters of a locale, one table per locale.

#include "system/locale_text.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <locale.h>

#include "system/control_bytes.h"
#include "system/cp437.h"

namespace quimbret {

namespace {

// The locale name the environment gives, as setlocale would pick it for LC_CTYPE.
std::string EnvironmentLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

} // namespace

// Builds the table of a locale by name: each byte's character written by that locale.
LocaleText LocaleText::Named(const char* name) {
    LocaleText text;
    locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(locale);
    for (int b = 0x20; b < 0x100; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        if (IsControlByte(byte)) continue;
        if (byte < 0x80) { // the ASCII letters, digits and signs are the same in every locale
            text.chars_[byte] = std::string(1, static_cast<char>(byte));
            continue;
        }
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        const size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(Cp437ToUnicode(byte)), &state);
        if (n != static_cast<size_t>(-1)) text.chars_[byte].assign(bytes, n);
    }
    uselocale(previous);
    freelocale(locale);
    return text;
}

// The table of the locale the environment names now, made again only when that name changes
// (the program runs one thread).
const LocaleText& LocaleText::User() {
    static std::string name;
    static LocaleText text = Named("C");
    const std::string now = EnvironmentLocaleName();
    if (now != name) {
        text = Named(now.c_str());
        name = now;
    }
    return text;
}

} // namespace quimbret
