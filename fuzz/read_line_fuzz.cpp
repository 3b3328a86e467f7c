// Plays random key streams into the line editor and checks the screen model stays sound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/console.h"
#include "support/scripted_keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    quimbret::test::ScriptedKeyboard keys;
    quimbret::NullDisplay display;
    quimbret::Console console(keys, display);
    // The first two bytes place the cursor; the rest are keys: a byte below 0xF0 is that
    // character, 0xF0..0xFF followed by a byte names a key.
    console.MoveCursor(1 + data[0] % 25, 1 + data[1] % 80);
    for (size_t i = 2; i < size; ++i) {
        if (data[i] >= 0xF0 && i + 1 < size) {
            const auto name = static_cast<quimbret::KeyName>(1 + data[++i] % 30);
            keys.Press(name);
        } else {
            keys.Press(quimbret::CharKey(data[i]));
        }
    }
    try {
        for (;;) {
            const std::string line = console.ReadLine();
            if (line.size() > quimbret::MaxLineLength) std::abort();
            const quimbret::Screen& s = console.screen();
            if (s.Row() < 1 || s.Row() > 25 || s.Col() < 1 || s.Col() > 80) std::abort();
        }
    } catch (const quimbret::Failure&) {
    } catch (const quimbret::ProgramEnd&) {
    }
    return 0;
}
