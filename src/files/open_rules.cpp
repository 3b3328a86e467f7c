// The opens by the link rule, exclusive creation, real paths, removal and renames by name.

#include "files/open_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "files/file_errors.h"
#include "files/file_io.h"
#include "files/paths.h"
#include "system/descriptor_path.h"
#include "system/interrupted_call.h"

namespace quimbret {

namespace {

// Opens a name in a directory (AT_FDCWD for the current one), retrying when a signal
// interrupts the call; -1 with errno on failure.
int OpenAtRetrying(int directory, const std::string& name, int flags, mode_t mode = 0) {
    return RetryInterrupted([&] { return ::openat(directory, name.c_str(), flags, mode); });
}

// Opens a host path, retrying when a signal interrupts the call; -1 with errno on failure.
int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
    return OpenAtRetrying(AT_FDCWD, path, flags, mode);
}

// The most symbolic links one open follows, as the kernel allows.
constexpr int MaxLinkHops = 40;

// True when a symbolic link may be followed: it belongs to the effective user or to root. A
// link that someone else planted in a directory they may write is never followed, wherever
// it stands (the kernel applies this rule only in sticky shared directories).
bool MayFollow(const struct stat& link) {
    return link.st_uid == ::geteuid() || link.st_uid == 0;
}

// The text a symbolic link holds, read through a descriptor of the link itself; false with
// errno on failure.
bool ReadLinkText(int link, std::string& text) {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(link, "", buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) == buffer.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    text.assign(buffer.data(), static_cast<size_t>(n));
    return true;
}

// Opens the regular file at a host path without blocking and without ever creating a file
// through a symbolic link. Each link met at the last part of the name is looked at through a
// descriptor of its own before it is followed: one that MayFollow refuses, or one that leads
// nowhere, fails with EACCES. Anything but a regular file fails without being opened (EISDIR
// for a directory, EACCES for the rest), so a FIFO, a socket or a device is never opened.
// O_CREAT creates the file only where the name itself is missing. With fifoToo a FIFO is
// opened as well (without blocking: one without a reader fails with ENXIO). -1 with errno on
// failure.
int OpenRegularFile(const std::string& hostPath, int flags, mode_t mode = 0, bool fifoToo = false) {
    FileHandle directory; // the directory the last part is looked up in
    int at = AT_FDCWD;
    std::string name = hostPath.empty() ? std::string(".") : hostPath;
    const int extra = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        // The name, or the text of the link met last, is looked up from the directory it
        // names: a link's own directory, or the root for an absolute text.
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos) {
            const std::string parent = name.substr(0, slash == 0 ? 1 : slash);
            FileHandle next(OpenAtRetrying(at, parent, O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!next.IsOpen()) {
                if (hop > 0 && (errno == ENOENT || errno == ENOTDIR)) errno = EACCES;
                return -1;
            }
            directory = std::move(next);
            at = directory.fd();
            name.erase(0, slash + 1);
            if (name.empty()) name = ".";
        }
        FileHandle entry(OpenAtRetrying(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.IsOpen()) {
            if (errno == ENOENT && hop > 0) errno = EACCES; // a link that leads nowhere
            if (errno != ENOENT || (flags & O_CREAT) == 0) return -1;
            return OpenAtRetrying(at, name, flags | extra, mode);
        }
        struct stat st;
        if (::fstat(entry.fd(), &st) != 0) return -1;
        if (S_ISREG(st.st_mode) || (fifoToo && S_ISFIFO(st.st_mode))) {
            const int fd = OpenAtRetrying(at, name, (flags & ~O_CREAT) | extra);
            if (fd >= 0 || errno != EWOULDBLOCK || !S_ISREG(st.st_mode)) return fd;
            // Another process holds a lease on the file (a rebuild about to replace it): open
            // the very file looked at, through its own descriptor, waiting as leases mean
            // opens to wait, so what is written lands in the file that stays.
            return OpenRetrying(DescriptorPath(entry.fd()),
                                (flags & ~(O_CREAT | O_NOFOLLOW)) | O_NOCTTY | O_CLOEXEC);
        }
        if (!S_ISLNK(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
            return -1;
        }
        if (!MayFollow(st)) {
            errno = EACCES;
            return -1;
        }
        if (!ReadLinkText(entry.fd(), name)) return -1;
    }
    errno = ELOOP;
    return -1;
}

// Lets reads and writes on a descriptor opened without blocking wait again.
void ClearNonBlocking(const FileHandle& file) {
    const int flags = ::fcntl(file.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        ThrowFileError(FileOp::Status, errno);
}

// Raises "Path/File access error" unless an open descriptor is a regular file (something
// may have been put in the name's place after it was looked at), then lets it block again.
void RequireRegularFile(const FileHandle& file) {
    struct stat st;
    if (::fstat(file.fd(), &st) != 0) ThrowFileError(FileOp::Status, errno);
    if (!S_ISREG(st.st_mode)) throw Failure(ErrorCode::PathFileAccessError);
    ClearNonBlocking(file);
}

// Raises the failure of a missing file: "Path not found" when its directory is missing too.
[[noreturn]] void ThrowMissing(const ResolvedPath& path, SourcePlace where = SourcePlace::Here()) {
    throw Failure(path.DirectoryExists() ? ErrorCode::FileNotFound : ErrorCode::PathNotFound, where)
        .WithSystemError(path.fileInTheWay ? ENOTDIR : ENOENT);
}

} // namespace

// Opens an existing regular file for reading only.
FileHandle OpenForReading(std::string_view name) {
    const ResolvedPath path = ResolvePath(name);
    if (!path.Exists()) ThrowMissing(path);
    FileHandle file(OpenRegularFile(path.hostPath, O_RDONLY));
    if (!file.IsOpen()) {
        if (errno == ENOENT) ThrowMissing(path);
        ThrowFileError(FileOp::Open, errno);
    }
    RequireRegularFile(file);
    return file;
}

// Opens an existing regular file at a host path for reading only, by the link rule.
int OpenForReadingAt(const std::string& hostPath) {
    FileHandle file(OpenRegularFile(hostPath, O_RDONLY));
    if (!file.IsOpen()) return -1;
    // Something else may have been put in the name's place between the look and the open.
    struct stat st;
    if (::fstat(file.fd(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EACCES;
        return -1;
    }
    const int flags = ::fcntl(file.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
    return file.Release();
}

// Opens a regular file for shared reading and writing; a missing file is created empty.
FileHandle OpenShared(std::string_view name) {
    const ResolvedPath path = ResolvePath(name);
    if (!path.DirectoryExists()) throw Failure(ErrorCode::PathNotFound);
    FileHandle file(OpenRegularFile(path.hostPath, O_RDWR));
    if (!file.IsOpen()) {
        if (errno != ENOENT) ThrowFileError(FileOp::Open, errno);
        file = FileHandle(OpenRegularFile(path.hostPath, O_RDWR | O_CREAT, 0666));
        if (!file.IsOpen()) ThrowFileError(FileOp::Create, errno);
    }
    RequireRegularFile(file);
    return file;
}

// Opens a log file at a host path for appending by the link rule of the opens above: a regular
// file, or a FIFO with a reader; a missing file is created with mode 0640 under the umask.
int OpenLogFile(const std::string& hostPath) {
    FileHandle file(OpenRegularFile(hostPath, O_WRONLY | O_APPEND | O_CREAT,
                                    S_IRUSR | S_IWUSR | S_IRGRP, true));
    if (!file.IsOpen()) return -1;
    // Something else may have been put in the name's place between the look and the open.
    struct stat st;
    if (::fstat(file.fd(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        errno = EACCES;
        return -1;
    }
    return file.Release();
}

// The host path with every symbolic link followed.
std::string RealPath(const std::string& hostPath) {
    std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(hostPath.empty() ? "." : hostPath.c_str(), nullptr), &std::free);
    if (!real) ThrowFileError(FileOp::Status, errno);
    return std::string(real.get());
}

// Where an open file stands, from /proc's link for the descriptor; the host path's real path
// where /proc is missing or the file has no name left.
std::string RealPathOfOpenFile(int fd, const std::string& hostPath) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) {
        const std::string link = DescriptorPath(fd);
        std::string buffer(PATH_MAX, '\0');
        const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n > 0 && static_cast<size_t>(n) < buffer.size() && buffer[0] == '/')
            return buffer.substr(0, static_cast<size_t>(n));
    }
    return RealPath(hostPath);
}

// Removes what stands at a host path (never followed); nothing if missing.
void RemoveIfPresent(const std::string& hostPath) {
    if (::unlink(hostPath.c_str()) != 0 && errno != ENOENT) ThrowFileError(FileOp::Delete, errno);
}

// Creates a new, empty regular file readable and writable by its owner only.
FileHandle CreateExclusive(const std::string& hostPath) {
    FileHandle file(
        OpenRetrying(hostPath, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.IsOpen()) ThrowFileError(FileOp::Create, errno, hostPath);
    return file;
}

// Renames a file over another in one step.
void RenameReplacing(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) ThrowFileError(FileOp::Rename, errno, to);
}

// Flushes a directory's entries to disk.
void SyncDirectory(const std::string& hostDirectory) {
    const std::string dir = hostDirectory.empty() ? std::string(".") : hostDirectory;
    FileHandle handle(OpenRetrying(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.IsOpen()) {
        // A directory we may write but not read cannot be opened to be flushed; the rename
        // in it is done all the same.
        if (errno == EACCES) return;
        ThrowFileError(FileOp::Open, errno);
    }
    SyncFile(handle.fd());
    handle.Close();
}

} // namespace quimbret
