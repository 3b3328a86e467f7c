#include "files/files.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "files/paths.h"
#include "system/descriptor_path.h"

namespace quimbret {

namespace {

// A set of call kinds, one bit each.
constexpr unsigned Bit(FileOp op) {
    return 1u << static_cast<unsigned>(op);
}
constexpr unsigned AnyOp = ~0u;
constexpr unsigned Opening = Bit(FileOp::Open) | Bit(FileOp::Create);
constexpr unsigned Transfer = Bit(FileOp::Read) | Bit(FileOp::Write);
constexpr unsigned Naming =
    Opening | Bit(FileOp::Delete) | Bit(FileOp::Rename) | Bit(FileOp::Status) | Bit(FileOp::List);

// One row of the error table: for these call kinds, this errno is this error number.
struct ErrnoRow {
    unsigned ops;
    int err;
    ErrorCode code;
};

// The error table. Rows are searched in order; the first row naming the call kind and the
// errno decides. The comments give the situation each row stands for.
constexpr ErrnoRow ErrnoTable[] = {
    // No file handle left, in the process or in the system.
    {AnyOp, EMFILE, ErrorCode::TooManyFiles},
    {AnyOp, ENFILE, ErrorCode::TooManyFiles},
    // Memory for the call is exhausted.
    {AnyOp, ENOMEM, ErrorCode::OutOfMemory},
    // The device reports an error, is gone, is not ready, or its medium is damaged.
    {AnyOp, EIO, ErrorCode::DeviceIOError},
    {AnyOp, ENXIO, ErrorCode::DeviceUnavailable},
    {AnyOp, ENODEV, ErrorCode::DeviceUnavailable},
    {AnyOp, ENOMEDIUM, ErrorCode::DiskNotReady},
    {AnyOp, ESTALE, ErrorCode::DiskNotReady},
    {AnyOp, ENOTCONN, ErrorCode::DiskNotReady},
    {AnyOp, EHOSTDOWN, ErrorCode::DiskNotReady},
    {AnyOp, EMEDIUMTYPE, ErrorCode::DiskMediaError},
    {AnyOp, EUCLEAN, ErrorCode::DiskMediaError},
    {AnyOp, EBADMSG, ErrorCode::DiskMediaError},
    // The name itself is refused.
    {AnyOp, ENAMETOOLONG, ErrorCode::BadFileName},
    {AnyOp, EILSEQ, ErrorCode::BadFileName},
    {Naming, EINVAL, ErrorCode::BadFileName},
    // The disk is write-protected (mounted read-only).
    {AnyOp, EROFS, ErrorCode::PermissionDenied},
    // Another program holds the file or a region of it (a lock or a sharing violation).
    {Opening | Transfer, EAGAIN, ErrorCode::PermissionDenied},
    {Opening | Transfer | Bit(FileOp::Delete), ETXTBSY, ErrorCode::PermissionDenied},
    {Opening | Transfer | Bit(FileOp::Delete), EBUSY, ErrorCode::PermissionDenied},
    // Missing files and directories.
    {Bit(FileOp::Create), ENOENT, ErrorCode::PathNotFound},
    {AnyOp, ENOENT, ErrorCode::FileNotFound},
    {AnyOp, ENOTDIR, ErrorCode::PathNotFound},
    {Bit(FileOp::Create), ELOOP, ErrorCode::PathFileAccessError},
    {AnyOp, ELOOP, ErrorCode::PathNotFound},
    // The rename: a name that exists and may not be replaced, or another drive.
    {Bit(FileOp::Rename), EXDEV, ErrorCode::RenameAcrossDisks},
    {Bit(FileOp::Rename), EEXIST, ErrorCode::FileAlreadyExists},
    {Bit(FileOp::Rename), ENOTEMPTY, ErrorCode::FileAlreadyExists},
    {Bit(FileOp::Rename), EISDIR, ErrorCode::FileAlreadyExists},
    {Bit(FileOp::Rename), EACCES, ErrorCode::FileAlreadyExists},
    {Bit(FileOp::Rename), EPERM, ErrorCode::FileAlreadyExists},
    {Bit(FileOp::Create), EEXIST, ErrorCode::FileAlreadyExists},
    // Access refused: a read-only file, a directory where a file is wanted.
    {AnyOp, EACCES, ErrorCode::PathFileAccessError},
    {AnyOp, EPERM, ErrorCode::PathFileAccessError},
    {AnyOp, EISDIR, ErrorCode::PathFileAccessError},
    // No room on the disk: for the data, or for a new file (no block or inode left, or the
    // quota reached); only running out of handles is "Too many files".
    {AnyOp, ENOSPC, ErrorCode::DiskFull},
    {AnyOp, EDQUOT, ErrorCode::DiskFull},
    {AnyOp, EFBIG, ErrorCode::DiskFull},
};

// The error number of a call kind when no row of the table names its errno.
ErrorCode DefaultError(FileOp op) {
    switch (op) {
    case FileOp::Open:
    case FileOp::Create:
    case FileOp::Read:
    case FileOp::Write:
        return ErrorCode::PathFileAccessError;
    case FileOp::Delete:
        return ErrorCode::FileNotFound;
    case FileOp::Rename:
        return ErrorCode::IllegalFunctionCall;
    case FileOp::Sync:
    case FileOp::Close:
    case FileOp::Status:
    case FileOp::List:
        return ErrorCode::DeviceIOError;
    }
    return ErrorCode::DeviceIOError;
}

// Opens a name in a directory (AT_FDCWD for the current one), retrying when a signal
// interrupts the call; -1 with errno on failure.
int OpenAtRetrying(int directory, const std::string& name, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = ::openat(directory, name.c_str(), flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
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

// The error number for a failed call of a kind, given the system's error (errno).
ErrorCode ErrorForErrno(FileOp op, int err) {
    for (const ErrnoRow& row : ErrnoTable)
        if ((row.ops & Bit(op)) != 0 && row.err == err) return row.code;
    return DefaultError(op);
}

// Raises the failure for a failed call of a kind, placed where the helper was called.
void ThrowFileError(FileOp op, int err, SourcePlace where) {
    throw Failure(ErrorForErrno(op, err), where).WithSystemError(err);
}

// Raises the failure for a failed call of a kind on a named file, placed where it was called.
void ThrowFileError(FileOp op, int err, std::string_view file, SourcePlace where) {
    Failure failure(ErrorForErrno(op, err), where);
    failure.WithSystemError(err).NameFile(file);
    throw failure;
}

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

// Reads up to count bytes at an offset; fewer only at the end of the file.
size_t ReadAt(int fd, void* buffer, size_t count, int64_t offset) {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, count - done,
                                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowFileError(FileOp::Read, errno);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Reads the next bytes of a file from its current position; 0 at the end.
size_t ReadNext(int fd, void* buffer, size_t count) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, count);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) ThrowFileError(FileOp::Read, errno);
    }
}

// Writes bytes at an offset with one call; returns how many were written.
size_t WriteAt(int fd, const void* buffer, size_t count, int64_t offset) {
    for (;;) {
        const ssize_t n = ::pwrite(fd, buffer, count, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) ThrowFileError(FileOp::Write, errno);
    }
}

// The file's current size in bytes.
int64_t FileSize(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) ThrowFileError(FileOp::Status, errno);
    return static_cast<int64_t>(st.st_size);
}

// Cuts a file to a size.
void TruncateFile(int fd, int64_t size) {
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0)
        if (errno != EINTR) ThrowFileError(FileOp::Write, errno);
}

// Flushes a file's data to disk.
void SyncFile(int fd) {
    while (::fsync(fd) != 0) {
        if (errno == EINVAL) return; // a file that cannot be synced (not backed by a disk)
        if (errno != EINTR) ThrowFileError(FileOp::Sync, errno);
    }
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

// Starts watching the file at a host path for writes, attribute changes, moves and removal.
ChangeWatch::ChangeWatch(const std::string& hostPath) {
    FileHandle handle(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!handle.IsOpen()) return;
    const uint32_t events = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
    if (::inotify_add_watch(handle.fd(), hostPath.c_str(), events) >= 0)
        handle_ = std::move(handle);
}

// Drains the events that came since the last look; true when there were any.
bool ChangeWatch::ChangedSinceLastLook() {
    if (!handle_.IsOpen()) return true;
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(handle_.fd(), buffer, sizeof buffer);
        if (got > 0) {
            changed = true;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // EAGAIN: nothing more waiting. A queue overflow also arrives as an event above.
        return changed;
    }
}

} // namespace quimbret
