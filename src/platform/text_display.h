#pragma once
// The display of a redirected standard output: nothing while running, the final
// screen as plain text at the end.

#include <string>

#include "console/display.h"

namespace quimbret {

// Returns the screen as plain text: 25 lines without trailing blanks, each ended by '\n',
// trailing empty lines left out, bytes as they are.
std::string ScreenText(const Screen& screen);

class TextDisplay final : public Display {
  public:
    // A display writing to the descriptor fd.
    explicit TextDisplay(int fd) : fd_(fd) {}

    void Changed(const Screen&) override {}
    void Present(const Screen&, CursorShape) override {}
    void Beep() override {}
    void Finish(const Screen& screen) override;
    bool IsConsole() const override { return false; }

  private:
    int fd_;
    bool finished_ = false;
};

} // namespace quimbret
