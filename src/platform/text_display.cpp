#include "platform/text_display.h"

#include "platform/files.h"

namespace quimbret {

// Returns the screen as plain text: 25 lines without trailing blanks, each ended by '\n',
// trailing empty lines left out, bytes as they are.
std::string ScreenText(const Screen& screen) {
    std::string text;
    size_t keep = 0; // the length up to the last line that holds something
    for (int row = 1; row <= ScreenRows; ++row) {
        int last = ScreenCols;
        while (last > 0 && screen.At(row, last).ch == ' ')
            --last;
        for (int col = 1; col <= last; ++col)
            text += static_cast<char>(screen.At(row, col).ch);
        text += '\n';
        if (last > 0) keep = text.size();
    }
    text.resize(keep);
    return text;
}

// Writes the final screen once; later calls write nothing.
void TextDisplay::Finish(const Screen& screen) {
    if (finished_) return;
    finished_ = true;
    const std::string text = ScreenText(screen);
    WriteAll(fd_, text.data(), text.size());
}

} // namespace quimbret
