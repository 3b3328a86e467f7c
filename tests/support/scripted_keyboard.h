#pragma once
// A keyboard that plays a list of keys, for in-process tests.

#include <deque>
#include <string_view>

#include "system/errors.h"
#include "terminal/keys.h"

namespace quimbret::test {

class ScriptedKeyboard final : public Keyboard {
  public:
    // Queues the characters of a text as key presses; '\r' is Enter.
    ScriptedKeyboard& Type(std::string_view text) {
        for (char c : text)
            keys.push_back(CharKey(static_cast<uint8_t>(c)));
        return *this;
    }
    // Queues a text followed by Enter.
    ScriptedKeyboard& Line(std::string_view text) { return Type(text).Type("\r"); }
    // Queues one key.
    ScriptedKeyboard& Press(Key key) {
        keys.push_back(key);
        return *this;
    }
    ScriptedKeyboard& Press(KeyName name) { return Press(NamedKey(name)); }

    Key ReadKey() override {
        if (keys.empty()) throw Failure(ErrorCode::InputPastEndOfFile);
        Key k = keys.front();
        keys.pop_front();
        return k;
    }
    void DiscardTypeAhead() override { ++discards; }
    bool WaitForKeyPress(double) override { return !keys.empty(); }
    bool IsConsole() const override { return console; }

    std::deque<Key> keys;
    int discards = 0;
    bool console = false;
};

} // namespace quimbret::test
