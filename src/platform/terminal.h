#pragma once
// The program's terminal for one run: keyboard and display chosen by what standard
// input and output are, raw mode while running, and the terminal given back on every
// way out (normal end, fatal report, Break, terminating signals, crash signals).

#include <memory>
#include <termios.h>

#include "console/display.h"
#include "platform/keys.h"

namespace quimbret {

class TerminalDisplay;

class TerminalSession {
  public:
    // Sets up the terminal on inFd and outFd (standard input and output by default).
    explicit TerminalSession(int inFd = 0, int outFd = 1);
    // Gives the terminal back.
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    Keyboard& keyboard() { return *keyboard_; }
    Display& display() { return *display_; }
    // True when standard input is a terminal.
    bool InputIsTerminal() const { return inputTty_; }
    // True when standard output is a terminal.
    bool OutputIsTerminal() const { return outputTty_; }

    // Gives the terminal back its modes as they were at the start, default attributes and
    // a visible cursor, leaving the last screen and the cursor where they are. Done once;
    // the destructor calls it.
    void Restore();

  private:
    int inFd_;
    bool inputTty_ = false, outputTty_ = false;
    bool rawMode_ = false;
    bool restored_ = false;
    termios savedModes_{};
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Display> display_;
    TerminalDisplay* terminalDisplay_ = nullptr; // display_ when it is the terminal
};

// Sets a terminal's modes for reading keys one at a time: no echo, no line editing,
// no signal keys (Ctrl+C arrives as byte 3), no CR translation or flow control; output
// processing stays as it is.
termios RawModes(const termios& modes);

} // namespace quimbret
