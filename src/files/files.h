#pragma once
// POSIX file access for the program. Every failed call is turned into an error number by one
// table (ErrorForErrno), so each kind of failure has one message wherever it happens.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "system/errors.h"
#include "system/write_all.h"

namespace quimbret {

// The kinds of file-system call whose failures are reported differently.
enum class FileOp {
    Open,   // opening an existing file
    Create, // creating a file that does not exist
    Read,
    Write,
    Sync, // flushing a file or a directory to disk
    Close,
    Delete,
    Rename,
    Status, // asking a file's size, identity or real name
    List,   // reading a directory
};

// The error number for a failed call of a kind, given the system's error (errno).
ErrorCode ErrorForErrno(FileOp op, int err);
// Raises the failure for a failed call of a kind, placed where the helper was called.
[[noreturn]] void ThrowFileError(FileOp op, int err, SourcePlace where = SourcePlace::Here());
// Raises the failure for a failed call of a kind on a named file, placed where it was called.
[[noreturn]] void ThrowFileError(FileOp op, int err, std::string_view file,
                                 SourcePlace where = SourcePlace::Here());

// An open file descriptor, closed when dropped.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int fd() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Gives up ownership of the descriptor.
    int Release();
    // Closes the descriptor; a failure reported by the close raises its error.
    void Close();
    // Closes the descriptor and ignores any failure (paths that are already failing).
    void CloseQuietly();

  private:
    int fd_ = -1;
};

// The identity of a file: its device and inode.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The owner, group and permission bits of a file.
struct FileOwnership {
    uint32_t owner = 0;
    uint32_t group = 0;
    uint32_t mode = 0; // permission bits only
};

// The opens below take regular files only: anything else at the name (a directory, a FIFO, a
// socket, a device) is "Path/File access error" and is never opened, so nothing blocks in the
// open or reads for ever. A symbolic link at the name is followed only when it belongs to the
// effective user or to root; a link of anyone else's, or one that leads nowhere, is "Path/File
// access error", and no file is ever created through a link.

// Opens an existing file, named as the program names files, for reading only. A missing file
// is "File not found", a missing directory "Path not found".
FileHandle OpenForReading(std::string_view name);
// Opens an existing regular file at a host path for reading only, by the same rules (looked at
// first, never blocking, links by the link rule). -1 with errno on failure.
int OpenForReadingAt(const std::string& hostPath);
// Opens a file, named as the program names files, for reading and writing shared with other
// programs (no locks); a missing file is created empty under its name in capitals.
FileHandle OpenShared(std::string_view name);

// Opens a log file at a host path for appending, by the same link rule: a regular file, or a
// FIFO with a reader (a FIFO without one fails with ENXIO and is not waited for); a missing file
// is created with mode 0640, narrowed by the umask, but never through a link. The descriptor
// does not block; -1 with errno on failure.
int OpenLogFile(const std::string& hostPath);

// Reads up to count bytes at an offset; fewer only at the end of the file.
size_t ReadAt(int fd, void* buffer, size_t count, int64_t offset);
// Reads the next bytes of a file from its current position; 0 at the end.
size_t ReadNext(int fd, void* buffer, size_t count);
// Writes bytes at an offset with one call; returns how many were written, which is fewer than
// asked when the disk or the file-size limit is full.
size_t WriteAt(int fd, const void* buffer, size_t count, int64_t offset);
// The file's current size in bytes.
int64_t FileSize(int fd);
// Cuts a file to a size.
void TruncateFile(int fd, int64_t size);
// Flushes a file's data to disk.
void SyncFile(int fd);

// The identity of an open file.
FileIdentity IdentityOf(int fd);
// The identity of the file a host path leads to (links followed), or nothing when none.
std::optional<FileIdentity> IdentityAt(const std::string& hostPath);
// The owner, group and permission bits of an open file.
FileOwnership OwnershipOf(int fd);
// The host path with every symbolic link followed.
std::string RealPath(const std::string& hostPath);
// Where an open file stands, as the kernel knows it from the descriptor: no name is looked up
// again, so a link put at the name since the open leads nowhere. Where the kernel cannot
// tell, the real path of the host path the file was opened by.
std::string RealPathOfOpenFile(int fd, const std::string& hostPath);

// Removes what stands at a host path (a file or a link, never followed); nothing if missing.
void RemoveIfPresent(const std::string& hostPath);
// Creates a new, empty regular file readable and writable by its owner only; fails when
// anything stands at the path, a symbolic link included.
FileHandle CreateExclusive(const std::string& hostPath);
// Renames a file over another in one step.
void RenameReplacing(const std::string& from, const std::string& to);
// Flushes a directory's entries to disk.
void SyncDirectory(const std::string& hostDirectory);

// Learns from the kernel whether any process wrote to a file (or changed, moved or removed it)
// since the last look, so a copy can be put in the file's place the moment nothing was.
class ChangeWatch {
  public:
    // Starts watching the file at a host path; without the kernel's help the watch is blind.
    explicit ChangeWatch(const std::string& hostPath);
    // True when the watch can see changes.
    bool Sighted() const { return handle_.IsOpen(); }
    // True when the file changed since the last call (or since the watch began); a blind watch
    // always says so.
    bool ChangedSinceLastLook();

  private:
    FileHandle handle_; // the inotify instance
};

} // namespace quimbret
