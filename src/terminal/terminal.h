#pragma once
// The program's terminal for one run: keyboard and display chosen by what standard
// input and output are, raw mode while running, and the terminal given back on every
// way out (normal end, fatal report, Break, terminating signals, crash signals). A
// terminal that cannot place the cursor is refused, and a final screen that could not
// be written is reported: both on standard error, with the exit status to end with.

#include <memory>
#include <termios.h>

#include "terminal/display.h"
#include "terminal/keys.h"

namespace quimbret {

class TerminalDisplay;
class TextDisplay;

// The exit status when the terminal cannot be used or the final screen was not written.
constexpr int OutputFailureStatus = 1;

class TerminalSession {
  public:
    // Sets up the terminal on inFd and outFd (standard input and output by default). A
    // terminal output that cannot place the cursor is refused with a line on errFd.
    explicit TerminalSession(int inFd = 0, int outFd = 1, int errFd = 2);
    // Gives the terminal back.
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // The exit status when the terminal was refused (its reason already written), else 0.
    // Neither keyboard nor display may be used then.
    int Refusal() const { return refusal_; }
    // Reports on standard error a final screen that could not be written; returns the exit
    // status: the given one, or OutputFailureStatus in place of 0 after such a failure.
    int EndStatus(int status) const;

    Keyboard& keyboard() { return *keyboard_; }
    Display& display() { return *display_; }

    // Gives the terminal back its modes as they were at the start, default attributes and
    // a visible cursor, leaving the last screen and the cursor where they are. Done once;
    // the destructor calls it.
    void Restore();

  private:
    int inFd_, errFd_;
    int refusal_ = 0;
    bool inputTty_ = false, outputTty_ = false;
    bool rawMode_ = false;
    bool restored_ = false;
    termios savedModes_{};
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Display> display_;
    TerminalDisplay* terminalDisplay_ = nullptr; // display_ when it is the terminal
    TextDisplay* textDisplay_ = nullptr;         // display_ when it is plain text
};

// Sets a terminal's modes for reading keys one at a time: no echo, no line editing,
// no signal keys (Ctrl+C arrives as byte 3), no CR translation or flow control; output
// processing stays as it is.
termios RawModes(const termios& modes);

} // namespace quimbret
