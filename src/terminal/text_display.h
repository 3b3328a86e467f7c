#pragma once
// The display of a redirected standard output: nothing while running, the final
// screen as plain text at the end, every byte through the output's glyph table.

#include <string>

#include "terminal/display.h"
#include "terminal/glyph_table.h"

namespace quimbret {

// Returns the screen as plain text: 25 lines without trailing blanks, each ended by '\n',
// trailing empty lines left out, each byte as the glyph table shows it.
std::string ScreenText(const Screen& screen, const GlyphTable& glyphs);

class TextDisplay final : public Display {
  public:
    // A display writing to the descriptor fd with the given glyphs.
    TextDisplay(int fd, GlyphTable glyphs) : fd_(fd), glyphs_(std::move(glyphs)) {}

    void Changed(const Screen&) override {}
    void Present(const Screen&, CursorShape) override {}
    void Beep() override {}
    void Finish(const Screen& screen) override;
    bool IsConsole() const override { return false; }

    // The error number of the failed write of the final screen, 0 when it was written whole.
    int WriteError() const { return writeError_; }

  private:
    int fd_;
    GlyphTable glyphs_;
    bool finished_ = false;
    int writeError_ = 0;
};

} // namespace quimbret
