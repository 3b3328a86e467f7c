#pragma once
// The keyboard of a terminal in raw mode: bytes read with poll() and decoded into keys.

#include <functional>

#include "terminal/keys.h"
#include "terminal/tty_key_decoder.h"

namespace quimbret {

// Builds a decoder for the terminal described by the loaded terminfo entry, with the
// sequences common terminals send besides.
KeyDecoder MakeTerminalKeyDecoder(bool utf8);

class TtyKeyboard final : public Keyboard {
  public:
    // A keyboard reading the terminal on fd (already in raw mode).
    TtyKeyboard(int fd, KeyDecoder decoder) : fd_(fd), decoder_(std::move(decoder)) {}

    Key ReadKey() override;
    void DiscardTypeAhead() override;
    bool WaitForKeyPress(double seconds) override;
    bool IsConsole() const override { return true; }

    // Sets what to do when the window changes size while a key is awaited (redraw).
    void OnResize(std::function<void()> action) { onResize_ = std::move(action); }

  private:
    // Waits up to timeoutMs (-1: no limit) for bytes and reads what is there into the
    // decoder. Returns false when the time passed or a signal ended the wait.
    bool ReadMore(int timeoutMs);
    // Acts on a signal that arrived: unwinds for a terminating one, redraws after a resize.
    // Returns true when a Break (SIGINT) is pending.
    bool CheckSignals();

    int fd_;
    bool breakWaiting_ = false; // a Break that ended a key-press wait, kept for the next read
    KeyDecoder decoder_;
    std::function<void()> onResize_;
    unsigned resizesSeen_ = 0;
};

} // namespace quimbret
