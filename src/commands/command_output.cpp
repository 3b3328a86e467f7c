// A command's standard output: buffered, written whole, its first failure kept and told later.

#include "commands/command_output.h"

#include <unistd.h>

#include <cerrno>

#include "system/signals.h"

namespace quimbret {

// Output to a descriptor, not owned.
CommandOutput::CommandOutput(int fd) : fd_(fd) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// Writes out what is still buffered.
CommandOutput::~CommandOutput() {
    Flush();
}

// Writes out what is buffered; false once any write has failed.
bool CommandOutput::Flush() {
    WriteOut(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_ == 0;
}

// Makes room by writing the buffer out, then takes the byte.
CommandOutput::int_type CommandOutput::overflow(int_type c) {
    Flush();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

// Writes the buffer out; the stream stays good, as a failure is told once at the end.
int CommandOutput::sync() {
    Flush();
    return 0;
}

// Writes bytes to the descriptor; after the first failure nothing more is tried. A write that
// a terminating signal interrupts is not waited for again: the command is ending.
void CommandOutput::WriteOut(const char* bytes, size_t count) {
    while (count > 0 && error_ == 0) {
        const ssize_t n = ::write(fd_, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            if (PendingSignal() != 0) error_ = EINTR;
        } else {
            error_ = n < 0 ? errno : ENOSPC;
        }
    }
}

} // namespace quimbret
