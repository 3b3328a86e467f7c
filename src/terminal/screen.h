#pragma once
// The 80x25 text screen as a pure value: cells, cursor and current colours,
// with every printing, scrolling and clearing rule of the console.

#include <array>
#include <cstdint>
#include <string_view>

#include "system/errors.h"

namespace quimbret {

constexpr int ScreenRows = 25;
constexpr int ScreenCols = 80;
constexpr int ScrollBottom = 24; // rows 1..24 scroll; row 25 never does

// One character cell: a code page 437 byte and its attribute (background*16 + foreground,
// bit 7 set for blinking foreground).
struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

class Screen {
  public:
    Screen();

    // Blanks every cell in the current colours; cursor to row 1, column 1.
    void ClearScreen();
    // Sets the current colours; out-of-range values raise "Illegal function call". Foreground
    // 16..31 blink, background 8..15 fold onto 0..7. Inline: the passes set the colours before
    // every counter they print.
    void SetColours(int foreground, int background) {
        if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
            RefuseArgument();
        fg_ = foreground;
        bg_ = background;
        const int blink = foreground >= 16 ? 0x80 : 0;
        attr_ = static_cast<uint8_t>(blink | (background & 7) << 4 | (foreground & 15));
    }
    // Places the cursor at a cell of rows 1..25 and columns 1..80; out-of-range values raise
    // "Illegal function call". Inline, as the colours.
    void MoveCursor(int row, int col) {
        if (row < 1 || row > ScreenRows || col < 1 || col > ScreenCols) RefuseArgument();
        row_ = row;
        col_ = col;
        pastEnd_ = false;
    }
    // Prints a text at the cursor (fit rule first), optionally ending the line.
    void PrintText(std::string_view text, bool endLine);
    // Prints a number: sign position, digits, one trailing blank.
    void PrintNumber(long long value, bool endLine);
    // Prints a text centred on a row, keeping the line.
    void PrintCentered(int row, std::string_view text);
    // Blanks columns 1..79 of a row; the cursor is left in column 80.
    void ClearRow(int row);

    // Writes one character at the cursor with the printing rules (no fit rule).
    void PutChar(uint8_t ch);
    // Ends the line: next row, or scrolls rows 1..24 on rows 24 and 25.
    void EndLine();
    // Ends the line with the whole screen as the scrolling area (the fatal report).
    void EndLineFullScreen();
    // Writes a character into a cell without moving the cursor.
    void SetCell(int row, int col, uint8_t ch);
    // Places the cursor without range checks, possibly in the past-the-end state (line editing).
    void SetCursor(int row, int col, bool pastEnd) {
        row_ = row;
        col_ = col;
        pastEnd_ = pastEnd;
    }
    // Moves rows 1..24 up by one, blanking row 24 in the current colours.
    void ScrollArea() { ScrollUp(ScrollBottom); }

    const Cell& At(int row, int col) const { return cells_[row - 1][col - 1]; }
    int Row() const { return row_; }
    int Col() const { return col_; }
    // True after a character was written in column 80 (cursor shown in column 80).
    bool PastEnd() const { return pastEnd_; }
    uint8_t Attr() const { return attr_; }
    int Foreground() const { return fg_; }
    int Background() const { return bg_; }

    bool operator==(const Screen&) const = default;

  private:
    // Raises "Illegal function call" for an argument out of its range, placed at the caller.
    [[noreturn]] static void RefuseArgument(SourcePlace where = SourcePlace::Here());
    void ScrollUp(int bottom);
    // Ends the line with rows 1..bottom as the scrolling area.
    void EndLineWithin(int bottom);
    std::array<std::array<Cell, ScreenCols>, ScreenRows> cells_{};
    int row_ = 1, col_ = 1;
    bool pastEnd_ = false;
    int fg_ = 7, bg_ = 0;
    uint8_t attr_ = 0x07;
};

} // namespace quimbret
