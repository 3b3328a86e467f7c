#pragma once
// The console: the screen model, the keyboard and the display behind the
// operations every screen is drawn with.

#include <string>
#include <string_view>

#include "system/errors.h"
#include "terminal/display.h"
#include "terminal/keys.h"
#include "terminal/screen.h"

namespace quimbret {

constexpr size_t MaxLineLength = 255;

class Console {
  public:
    Console(Keyboard& keyboard, Display& display) : keyboard_(keyboard), display_(display) {}

    // Blanks the whole screen in the current colours; cursor to row 1, column 1.
    void ClearScreen();
    // Sets the current colours (foreground 0..31, background 0..15).
    void SetColours(int foreground, int background) { screen_.SetColours(foreground, background); }
    // Places the cursor (rows 1..25, columns 1..80).
    void MoveCursor(int row, int col) { screen_.MoveCursor(row, col); }
    // Prints a text at the cursor, optionally ending the line.
    void PrintText(std::string_view text, bool endLine);
    // Prints a number in the console's number format.
    void PrintNumber(long long value, bool endLine);
    // Prints a text centred on a row.
    void PrintCentered(int row, std::string_view text);
    // Blanks columns 1..79 of a row.
    void ClearRow(int row);
    // Reads one typed line with echo and editing.
    std::string ReadLine();
    // Waits for a key pressed after the call began, without taking it.
    bool WaitForKeyPress(double seconds);
    // Ends the program normally (exit status 0); the screen stays as it is.
    [[noreturn]] void EndProgram();

    // Writes the fatal error report for a failure and does the key wait; returns the exit
    // status (255, or 128 + a terminating signal that came during the wait).
    int WriteFatalReport(const Failure& failure);
    // The wait for one key after the report or a Break, when keyboard and screen are the console;
    // returns the given status, or 128 + a terminating signal that came during the wait.
    int KeyWait(int status);
    // Draws what the screen holds now (before a long step that prints nothing).
    void Refresh() { display_.Present(screen_, CursorShape::Hidden); }
    // Hands the final screen to the display (program end).
    void Finish() { display_.Finish(screen_); }

    const Screen& screen() const { return screen_; }
    Keyboard& keyboard() { return keyboard_; }
    Display& display() { return display_; }

  private:
    void Changed();
    Screen screen_;
    Keyboard& keyboard_;
    Display& display_;
};

} // namespace quimbret
