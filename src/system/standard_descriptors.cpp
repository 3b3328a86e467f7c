#include "system/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quimbret {

namespace {

// True when a descriptor number is not open.
bool IsClosed(int fd) {
    return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

// Opens something harmless on a closed standard descriptor: /dev/null, or where that cannot
// be opened, a handle on the root directory that reads and writes nothing. Either fills the
// number, because the lower numbers are already open.
void FillDescriptor(int fd) {
    int opened = ::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_NOCTTY);
    if (opened < 0) opened = ::open("/", O_PATH | O_DIRECTORY);
    if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
}

} // namespace

// Opens /dev/null on each closed standard descriptor, lowest first.
void EnsureStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (IsClosed(fd)) FillDescriptor(fd);
}

} // namespace quimbret
