#include "console/console.h"

#include <chrono>
#include <thread>

#include "system/signals.h"

namespace quimbret {

// Tells the display the model changed, after acting on a terminating signal.
void Console::Changed() {
    ThrowIfSignalled();
    display_.Changed(screen_);
}

// Blanks the whole screen in the current colours.
void Console::ClearScreen() {
    screen_.ClearScreen();
    Changed();
}

// Prints a text at the cursor.
void Console::PrintText(std::string_view text, bool endLine) {
    screen_.PrintText(text, endLine);
    Changed();
}

// Prints a number at the cursor.
void Console::PrintNumber(long long value, bool endLine) {
    screen_.PrintNumber(value, endLine);
    Changed();
}

// Prints a text centred on a row.
void Console::PrintCentered(int row, std::string_view text) {
    screen_.PrintCentered(row, text);
    Changed();
}

// Blanks columns 1..79 of a row.
void Console::ClearRow(int row) {
    screen_.ClearRow(row);
    Changed();
}

// Waits for a key pressed after the call began, leaving it to be read.
bool Console::WaitForKeyPress(double seconds) {
    display_.Present(screen_, CursorShape::Hidden);
    return keyboard_.WaitForKeyPress(seconds);
}

// Ends the program normally.
void Console::EndProgram() {
    throw ProgramEnd{0};
}

// Writes the report line at the start of the next row, then waits for a key at the console.
int Console::WriteFatalReport(const Failure& failure) {
    screen_.EndLineFullScreen();
    const std::string line = std::string(ErrorMessage(failure.code)) +
                             " in module QUIMBRET at address " + failure.PlaceText();
    for (char c : line)
        screen_.PutChar(static_cast<uint8_t>(c));
    screen_.EndLineFullScreen();
    display_.Changed(screen_);
    return KeyWait(255);
}

// Waits for one key after the report or a Break, only when keyboard and screen are the console.
int Console::KeyWait(int status) {
    if (!keyboard_.IsConsole() || !display_.IsConsole()) return status;
    screen_.EndLineFullScreen();
    for (char c : std::string_view("Hit any key to return to system"))
        screen_.PutChar(static_cast<uint8_t>(c));
    try {
        // The prompt reaches the terminal only once keys typed ahead are gone, so a key
        // pressed on seeing it is never thrown away.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        keyboard_.DiscardTypeAhead();
        // The cursor shows only while a line is typed; this wait takes a key unseen.
        display_.Present(screen_, CursorShape::Hidden);
        keyboard_.ReadKey();
        keyboard_.DiscardTypeAhead();
    } catch (const ProgramEnd& end) {
        status = end.status; // a terminating signal ends the wait and the program
    } catch (const Failure&) {
    }
    screen_.EndLineFullScreen();
    display_.Changed(screen_);
    return status;
}

} // namespace quimbret
