// Open descriptors, and the identity and ownership of files.

#include "files/file_handle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_errors.h"

namespace quimbret {

// Takes over another handle's descriptor, closing the one held.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        CloseQuietly();
        fd_ = other.Release();
    }
    return *this;
}

// Closes the descriptor, ignoring failures (a destructor cannot report them).
FileHandle::~FileHandle() {
    CloseQuietly();
}

// Gives up ownership of the descriptor.
int FileHandle::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Closes the descriptor; a failure reported by the close raises its error.
void FileHandle::Close() {
    if (fd_ < 0) return;
    const int fd = Release();
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR) ThrowFileError(FileOp::Close, errno);
}

// Closes the descriptor and ignores any failure; errno stays as it was, so a failing path can
// drop its handles before it reports.
void FileHandle::CloseQuietly() {
    if (fd_ < 0) return;
    const int saved = errno;
    ::close(Release());
    errno = saved;
}

// The identity of an open file.
FileIdentity IdentityOf(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) ThrowFileError(FileOp::Status, errno);
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The identity of the file a host path leads to (links followed), or nothing when none.
std::optional<FileIdentity> IdentityAt(const std::string& hostPath) {
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        ThrowFileError(FileOp::Status, errno);
    }
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The owner, group and permission bits of an open file.
FileOwnership OwnershipOf(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) ThrowFileError(FileOp::Status, errno);
    return FileOwnership{st.st_uid, st.st_gid, static_cast<uint32_t>(st.st_mode & 07777)};
}

} // namespace quimbret
