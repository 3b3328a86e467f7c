// Unnamed scratch files and the exchange of two names.

#include "files/replacement_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace quimbret {

// Creates a new file without a name in a directory; a closed handle when that is not possible.
FileHandle CreateUnnamedIn(const std::string& hostDirectory) {
    const std::string dir = hostDirectory.empty() ? std::string(".") : hostDirectory;
    int fd = -1;
    do {
        fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return FileHandle(fd);
    // The kernel or the file system has no unnamed files.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT)
        return FileHandle();
    ThrowFileError(FileOp::Create, errno);
}

// Gives an unnamed file a name.
void LinkUnnamed(int fd, const std::string& hostPath) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hostPath.c_str(), AT_SYMLINK_FOLLOW) != 0)
        ThrowFileError(FileOp::Create, errno);
}

// Exchanges two names in one step; false when the file system cannot.
bool ExchangeNames(const std::string& a, const std::string& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return false;
    ThrowFileError(FileOp::Rename, errno);
}

} // namespace quimbret
