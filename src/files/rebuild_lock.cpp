// The directory lock that makes rebuilds take turns.

#include "files/rebuild_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "files/files.h"
#include "system/signals.h"

namespace quimbret {

// Opens the directory and waits for its exclusive lock; a terminating signal ends the wait.
RebuildLock::RebuildLock(const std::string& hostDirectory) {
    const std::string dir = hostDirectory.empty() ? std::string(".") : hostDirectory;
    do {
        fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        // A directory that may be written but not read: no lock (the lease still keeps two
        // rebuilds from replacing the file under each other).
        if (errno == EACCES) return;
        ThrowFileError(FileOp::Open, errno);
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        const int err = errno;
        if (err == EINTR) {
            try {
                ThrowIfSignalled();
            } catch (...) {
                ::close(fd_);
                fd_ = -1;
                throw;
            }
            continue;
        }
        ::close(fd_);
        fd_ = -1;
        if (err == ENOLCK || err == EOPNOTSUPP) return; // a file system without locks
        ThrowFileError(FileOp::Open, err);
    }
}

// Lets the next rebuild in.
RebuildLock::~RebuildLock() {
    if (fd_ >= 0) ::close(fd_); // closing the last descriptor drops the lock
}

} // namespace quimbret
