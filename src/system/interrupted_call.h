#pragma once
// The one retry of a system call that a signal interrupted (EINTR): the handlers are installed
// without SA_RESTART so that waits wake, and every other call goes round again here.

#include <cerrno>

namespace quimbret {

// Calls a system call until it returns anything but -1 with errno EINTR; returns its result,
// errno as the last call left it.
template <typename Call> auto RetryInterrupted(Call&& call) {
    for (;;) {
        auto result = call();
        if (!(result == -1 && errno == EINTR)) return result;
    }
}

} // namespace quimbret
