#pragma once
// Key events as the console sees them: a character byte, or a named key.

#include <cstdint>

namespace quimbret {

enum class KeyName : uint8_t {
    Char, // a byte: printable characters and control codes (Enter 13, Backspace 8, Esc 27...)
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PgUp,
    PgDn,
    Ins,
    Del,
    CtrlLeft,
    CtrlRight,
    CtrlEnd,
    CtrlHome,
    CtrlPgUp,
    CtrlPgDn,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Break, // Ctrl+Break (SIGINT while a key is awaited)
    Other, // a key with no character that nothing else names
};

struct Key {
    KeyName name = KeyName::Char;
    uint8_t ch = 0; // the code page 437 byte when name is Char
    bool operator==(const Key&) const = default;
};

// Builds the key event of a character byte.
constexpr Key CharKey(uint8_t ch) {
    return Key{KeyName::Char, ch};
}
// Builds the key event of a named key.
constexpr Key NamedKey(KeyName name) {
    return Key{name, 0};
}

// A source of key events.
class Keyboard {
  public:
    virtual ~Keyboard() = default;
    // Waits for the next key. Throws Failure(InputPastEndOfFile) when input has ended.
    virtual Key ReadKey() = 0;
    // Discards every key typed ahead.
    virtual void DiscardTypeAhead() = 0;
    // Waits until a key is pressed after the call began, or the seconds pass; the key stays
    // to be read. Keys typed before the call do not end it. Returns true when a key ended it.
    virtual bool WaitForKeyPress(double seconds) = 0;
    // True when this is the interactive keyboard (standard input is a terminal).
    virtual bool IsConsole() const = 0;
};

} // namespace quimbret
