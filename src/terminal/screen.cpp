#include "terminal/screen.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>

#include "system/errors.h"

namespace quimbret {

Screen::Screen() = default;

// Blanks every cell in the current colours; cursor to row 1, column 1.
void Screen::ClearScreen() {
    for (auto& row : cells_)
        for (auto& cell : row)
            cell = Cell{' ', attr_};
    row_ = 1;
    col_ = 1;
    pastEnd_ = false;
}

// Raises "Illegal function call" for an argument out of its range, placed at the caller.
void Screen::RefuseArgument(SourcePlace where) {
    throw Failure(ErrorCode::IllegalFunctionCall, where);
}

// Moves rows 1..bottom up by one and blanks the freed row in the current colours.
void Screen::ScrollUp(int bottom) {
    for (int r = 0; r + 1 < bottom; ++r)
        cells_[r] = cells_[r + 1];
    for (auto& cell : cells_[bottom - 1])
        cell = Cell{' ', attr_};
}

// Ends the line within rows 1..bottom: column 1 of the next row, or, on row bottom or below,
// scrolls rows 1..bottom up and stays on row bottom.
void Screen::EndLineWithin(int bottom) {
    pastEnd_ = false;
    col_ = 1;
    if (row_ >= bottom) {
        ScrollUp(bottom);
        row_ = bottom;
    } else {
        ++row_;
    }
}

// Ends the line: next row, or scrolls rows 1..24 on rows 24 and 25.
void Screen::EndLine() {
    EndLineWithin(ScrollBottom);
}

// Ends the line with the whole screen as the scrolling area (the fatal report).
void Screen::EndLineFullScreen() {
    EndLineWithin(ScreenRows);
}

// Writes one character at the cursor; after column 80 the next character wraps.
void Screen::PutChar(uint8_t ch) {
    if (pastEnd_) EndLine();
    cells_[row_ - 1][col_ - 1] = Cell{ch, attr_};
    if (col_ == ScreenCols)
        pastEnd_ = true;
    else
        ++col_;
}

// Writes a character into a cell without moving the cursor.
void Screen::SetCell(int row, int col, uint8_t ch) {
    cells_[row - 1][col - 1] = Cell{ch, attr_};
}

// Prints a text at the cursor; a text longer than the rest of the row starts on the next row.
void Screen::PrintText(std::string_view text, bool endLine) {
    const int length = static_cast<int>(std::min(text.size(), static_cast<size_t>(INT_MAX)));
    const int left = pastEnd_ ? 0 : ScreenCols + 1 - col_;
    if ((col_ != 1 || pastEnd_) && length > left) EndLine();
    if (!pastEnd_ && length > 0 && length <= ScreenCols + 1 - col_) {
        // The whole text fits on the rest of the row: the cells are written in one sweep, and
        // the cursor ends where writing them one at a time leaves it.
        Cell* out = &cells_[row_ - 1][col_ - 1];
        const uint8_t attr = attr_;
        for (char c : text)
            *out++ = Cell{static_cast<uint8_t>(c), attr};
        col_ += length - 1;
        if (col_ == ScreenCols)
            pastEnd_ = true;
        else
            ++col_;
    } else {
        for (char c : text)
            PutChar(static_cast<uint8_t>(c));
    }
    if (endLine) EndLine();
}

// Prints a number: a sign position, the digits, one trailing blank.
void Screen::PrintNumber(long long value, bool endLine) {
    // Built from the right: the trailing blank, the digits, then the sign position.
    char text[24];
    char* start = std::end(text);
    *--start = ' ';
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    // Two digits at a time from a table of the pairs 00..99.
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324"
                                    "25262728293031323334353637383940414243444546474849"
                                    "50515253545556575859606162636465666768697071727374"
                                    "75767778798081828384858687888990919293949596979899";
    while (magnitude >= 10) {
        const size_t pair = static_cast<size_t>(magnitude % 100) * 2;
        magnitude /= 100;
        *--start = pairs[pair + 1];
        *--start = pairs[pair];
    }
    if (magnitude != 0 || start == std::end(text) - 1)
        *--start = static_cast<char>('0' + magnitude);
    *--start = value < 0 ? '-' : ' ';
    PrintText(std::string_view(start, static_cast<size_t>(std::end(text) - start)), endLine);
}

// Prints a text centred on a row (column 41 - (length + 1) \ 2), keeping the line.
void Screen::PrintCentered(int row, std::string_view text) {
    if (text.size() > static_cast<size_t>(ScreenCols))
        throw Failure(ErrorCode::IllegalFunctionCall);
    MoveCursor(row, 41 - (static_cast<int>(text.size()) + 1) / 2);
    PrintText(text, false);
}

// Blanks columns 1..79 of a row; column 80 keeps its content, the cursor stays in column 80.
void Screen::ClearRow(int row) {
    MoveCursor(row, 1);
    PrintText(std::string(ScreenCols - 1, ' '), false);
}

} // namespace quimbret
