#include "terminal/stream_keyboard.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "system/errors.h"
#include "system/signals.h"
#include "system/terminal_signals.h"

namespace quimbret {

// Reads one byte into waiting_, unless the input ended or a SIGINT came first. One byte
// per read, so that whatever follows in a shared input stays there for the next reader. The
// read waits only once the input has something: until then it waits on the input and the
// signals' wake descriptor together, so a signal that arrives after the look at the pending
// signal and before the wait still ends the wait.
StreamKeyboard::ReadResult StreamKeyboard::ReadByte() {
    for (;;) {
        int sig = PendingSignal();
        if (sig == SIGINT) return ReadResult::Break;
        if (sig != 0) ThrowIfSignalled();
        pollfd fds[2] = {{fd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
        const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw Failure(ErrorCode::DeviceIOError);
        }
        if (fds[1].fd >= 0 && (fds[1].revents & POLLIN) != 0) {
            DrainSignalWake();
            continue;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
        unsigned char byte = 0;
        ssize_t n = read(fd_, &byte, 1);
        if (n == 1) {
            waiting_ = byte;
            haveWaiting_ = true;
            return ReadResult::Byte;
        }
        if (n == 0) {
            ended_ = true;
            return ReadResult::End;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            throw Failure(ErrorCode::DeviceIOError);
    }
}

// Returns the next byte as a key; a Break for SIGINT; past the end of input, a failure.
Key StreamKeyboard::ReadKey() {
    if (!haveWaiting_) {
        if (ended_) throw Failure(ErrorCode::InputPastEndOfFile);
        switch (ReadByte()) {
        case ReadResult::Byte:
            break;
        case ReadResult::End:
            throw Failure(ErrorCode::InputPastEndOfFile);
        case ReadResult::Break:
            ClearPendingSignal();
            return NamedKey(KeyName::Break);
        }
    }
    haveWaiting_ = false;
    return CharKey(waiting_);
}

// Returns at once: true when a byte is waiting to be read, which stays waiting.
bool StreamKeyboard::WaitForKeyPress(double) {
    if (haveWaiting_) return true;
    if (ended_) return false;
    pollfd fd{fd_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0 || (fd.revents & (POLLIN | POLLHUP)) == 0) return false;
    return ReadByte() != ReadResult::End;
}

} // namespace quimbret
