// The plain-text display: the final screen written once, through the glyph table.

#include "terminal/text_display.h"

#include <cerrno>

#include "system/write_all.h"

namespace quimbret {

// Returns the screen as plain text: 25 lines without trailing blanks, each ended by '\n',
// trailing empty lines left out, each byte as the glyph table shows it.
std::string ScreenText(const Screen& screen, const GlyphTable& glyphs) {
    std::string text;
    size_t keep = 0; // the length up to the last line that holds something
    for (int row = 1; row <= ScreenRows; ++row) {
        int last = ScreenCols;
        while (last > 0 && glyphs[screen.At(row, last).ch] == " ")
            --last;
        for (int col = 1; col <= last; ++col)
            text += glyphs[screen.At(row, col).ch];
        text += '\n';
        if (last > 0) keep = text.size();
    }
    text.resize(keep);
    return text;
}

// Writes the final screen once; later calls write nothing. A write that fails or stops
// short is kept to be reported.
void TextDisplay::Finish(const Screen& screen) {
    if (finished_) return;
    finished_ = true;
    const std::string text = ScreenText(screen, glyphs_);
    errno = 0;
    if (WriteAll(fd_, text.data(), text.size()) != text.size())
        writeError_ = errno != 0 ? errno : EIO;
}

} // namespace quimbret
