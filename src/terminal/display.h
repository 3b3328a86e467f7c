#pragma once
// Where the screen model is shown: a terminal, a text dump at exit, or nowhere.

#include "terminal/screen.h"

namespace quimbret {

enum class CursorShape : uint8_t { Hidden, Underline, HalfBlock };

class Display {
  public:
    virtual ~Display() = default;
    // The screen changed; the display decides whether to draw now (paced).
    virtual void Changed(const Screen& screen) = 0;
    // Draws the screen now with the given cursor shape (before waiting for a key).
    virtual void Present(const Screen& screen, CursorShape cursor) = 0;
    // Sounds the bell.
    virtual void Beep() = 0;
    // Draws the final screen and hands the output back (program end).
    virtual void Finish(const Screen& screen) = 0;
    // True when this display is the interactive console (standard output is a terminal).
    virtual bool IsConsole() const = 0;
};

// A display that shows nothing, for tests.
class NullDisplay final : public Display {
  public:
    void Changed(const Screen&) override {}
    void Present(const Screen&, CursorShape) override {}
    void Beep() override { ++beeps; }
    void Finish(const Screen&) override {}
    bool IsConsole() const override { return console; }
    int beeps = 0;
    bool console = false;
};

} // namespace quimbret
