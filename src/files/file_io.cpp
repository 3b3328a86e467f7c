// Positioned reads and writes, size, truncation and flush, each failure raised by its kind.

#include "files/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_errors.h"
#include "system/interrupted_call.h"

namespace quimbret {

// Reads up to count bytes at an offset; fewer only at the end of the file.
size_t ReadAt(int fd, void* buffer, size_t count, int64_t offset) {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = RetryInterrupted([&] {
            return ::pread(fd, out + done, count - done,
                           static_cast<off_t>(offset + static_cast<int64_t>(done)));
        });
        if (n < 0) ThrowFileError(FileOp::Read, errno);
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Reads the next bytes of a file from its current position; 0 at the end.
size_t ReadNext(int fd, void* buffer, size_t count) {
    const ssize_t n = RetryInterrupted([&] { return ::read(fd, buffer, count); });
    if (n < 0) ThrowFileError(FileOp::Read, errno);
    return static_cast<size_t>(n);
}

// Writes bytes at an offset with one call; returns how many were written.
size_t WriteAt(int fd, const void* buffer, size_t count, int64_t offset) {
    const ssize_t n =
        RetryInterrupted([&] { return ::pwrite(fd, buffer, count, static_cast<off_t>(offset)); });
    if (n < 0) ThrowFileError(FileOp::Write, errno);
    return static_cast<size_t>(n);
}

// The file's current size in bytes.
int64_t FileSize(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) ThrowFileError(FileOp::Status, errno);
    return static_cast<int64_t>(st.st_size);
}

// Cuts a file to a size.
void TruncateFile(int fd, int64_t size) {
    if (RetryInterrupted([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) != 0)
        ThrowFileError(FileOp::Write, errno);
}

// Flushes a file's data to disk.
void SyncFile(int fd) {
    if (RetryInterrupted([&] { return ::fsync(fd); }) == 0) return;
    if (errno == EINVAL) return; // a file that cannot be synced (not backed by a disk)
    ThrowFileError(FileOp::Sync, errno);
}

} // namespace quimbret
