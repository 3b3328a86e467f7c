#pragma once
// Keys from a redirected standard input: every byte is the key of that code.

#include <cstdint>

#include "terminal/keys.h"

namespace quimbret {

class StreamKeyboard final : public Keyboard {
  public:
    // A keyboard reading the descriptor fd one byte at a time.
    explicit StreamKeyboard(int fd) : fd_(fd) {}

    Key ReadKey() override;
    void DiscardTypeAhead() override {}
    bool WaitForKeyPress(double seconds) override;
    bool IsConsole() const override { return false; }

  private:
    enum class ReadResult : uint8_t { Byte, End, Break };
    // Reads one byte into waiting_, unless the input ended or a SIGINT came first.
    ReadResult ReadByte();

    int fd_;
    bool haveWaiting_ = false;
    uint8_t waiting_ = 0;
    bool ended_ = false;
};

} // namespace quimbret
