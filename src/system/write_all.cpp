// Writing every byte of a buffer to a descriptor, safe inside a signal handler.
#include "system/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace quimbret {

// Writes all bytes from the current position, again after an interrupted call; safe inside a
// signal handler.
size_t WriteAll(int fd, const void* buffer, size_t count) {
    const auto* bytes = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return done;
}

} // namespace quimbret
