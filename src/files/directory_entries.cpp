// Unnamed scratch files, their names, the exchange of two names and the directory's flush,
// all by a directory descriptor.

#include "files/directory_entries.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_errors.h"
#include "files/file_io.h"
#include "system/descriptor_path.h"
#include "system/interrupted_call.h"

namespace quimbret {

// Opens a directory for the steps that work inside it.
FileHandle OpenDirectory(const std::string& hostDirectory) {
    const std::string dir = hostDirectory.empty() ? std::string(".") : hostDirectory;
    const int fd =
        RetryInterrupted([&] { return ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) ThrowFileError(FileOp::Open, errno);
    return FileHandle(fd);
}

// Creates a new file without a name in a directory; a closed handle when that is not possible.
FileHandle CreateUnnamedAt(int dirFd) {
    const int fd = RetryInterrupted(
        [&] { return ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
    if (fd >= 0) return FileHandle(fd);
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR: the kernel knows none.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return FileHandle();
    ThrowFileError(FileOp::Create, errno);
}

// Gives an unnamed file a name; false when something stands there.
bool TryLinkUnnamedAt(int fd, int dirFd, const std::string& name) {
    const std::string self = DescriptorPath(fd);
    int result = RetryInterrupted(
        [&] { return ::linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW); });
    // Without /proc the descriptor itself can be linked, by a process allowed to.
    if (result != 0 && errno == ENOENT)
        result =
            RetryInterrupted([&] { return ::linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH); });
    if (result == 0) return true;
    if (errno == EEXIST) return false;
    ThrowFileError(FileOp::Create, errno, name);
}

// Gives an unnamed file a name; "File already exists" when something stands there.
void LinkUnnamedAt(int fd, int dirFd, const std::string& name) {
    if (!TryLinkUnnamedAt(fd, dirFd, name)) ThrowFileError(FileOp::Create, EEXIST, name);
}

// Exchanges two names in one step; false when the file system cannot.
bool ExchangeNamesAt(int dirFd, const std::string& a, const std::string& b) {
    if (RetryInterrupted(
            [&] { return ::renameat2(dirFd, a.c_str(), dirFd, b.c_str(), RENAME_EXCHANGE); }) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return false;
    ThrowFileError(FileOp::Rename, errno, b);
}

// Renames a name to one where nothing stands; false when the file system cannot refuse.
bool RenameNoReplaceAt(int dirFd, const std::string& from, const std::string& to) {
    if (RetryInterrupted([&] {
            return ::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE);
        }) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return false;
    ThrowFileError(FileOp::Rename, errno, to);
}

// Renames one name over another in one step.
void RenameAt(int dirFd, const std::string& from, const std::string& to) {
    if (RetryInterrupted([&] { return ::renameat(dirFd, from.c_str(), dirFd, to.c_str()); }) != 0)
        ThrowFileError(FileOp::Rename, errno, to);
}

// The identity of what a name of a directory stands for, links not followed.
std::optional<FileIdentity> EntryIdentity(int dirFd, const std::string& name, bool& regular) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::nullopt;
        ThrowFileError(FileOp::Status, errno, name);
    }
    regular = S_ISREG(st.st_mode);
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// True when the name of the directory stands for the file itself (not a link to it).
bool NameIsFile(int dirFd, const std::string& name, const FileIdentity& file) {
    bool regular = false;
    const std::optional<FileIdentity> entry = EntryIdentity(dirFd, name, regular);
    return entry && regular && *entry == file;
}

// Flushes a directory's entries to disk.
void SyncDirectoryAt(int dirFd) {
    const int fd =
        RetryInterrupted([&] { return ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    // A directory we may write but not read cannot be opened to be flushed; the rename in it
    // is done all the same.
    if (fd < 0 && errno == EACCES) return;
    if (fd < 0) ThrowFileError(FileOp::Open, errno);
    FileHandle handle(fd);
    SyncFile(handle.fd());
    handle.Close();
}

} // namespace quimbret
