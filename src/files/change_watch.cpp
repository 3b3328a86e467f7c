// The change watch over one file, read without waiting.

#include "files/change_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "system/interrupted_call.h"

namespace quimbret {

// Starts watching a file for writes, attribute changes, moves, removal and opens.
ChangeWatch::ChangeWatch(const std::string& hostPath) {
    FileHandle handle(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!handle.IsOpen()) return;
    const uint32_t events = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_OPEN;
    if (::inotify_add_watch(handle.fd(), hostPath.c_str(), events) >= 0)
        handle_ = std::move(handle);
}

// Reads the reports waiting; true when one was a change rather than an open.
bool ChangeWatch::Drain() {
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got =
            RetryInterrupted([&] { return ::read(handle_.fd(), buffer, sizeof buffer); });
        // EAGAIN: nothing more waiting.
        if (got <= 0) return changed;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // A move changes no byte of the file (the replacement's own exchange is one).
            if ((event->mask & ~static_cast<uint32_t>(IN_MOVE_SELF)) != 0) touched_ = true;
            // A lost count (IN_Q_OVERFLOW) is taken as a change too.
            if ((event->mask & ~static_cast<uint32_t>(IN_OPEN | IN_ISDIR)) != 0) changed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// Drains the reports that came since the last look; true when a change was among them.
bool ChangeWatch::ChangedSinceLastLook() {
    if (!handle_.IsOpen()) return true;
    return Drain();
}

// Drops what was reported so far.
void ChangeWatch::Forget() {
    if (handle_.IsOpen()) Drain();
    touched_ = false;
}

// True when anything (an open included) was reported since the last Forget.
bool ChangeWatch::TouchedSinceForget() {
    if (!handle_.IsOpen()) return true;
    Drain();
    return touched_;
}

} // namespace quimbret
