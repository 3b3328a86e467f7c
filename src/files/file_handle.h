#pragma once
// An open file as the program holds it: the descriptor closed when dropped, and what the file
// is (its identity) and who may use it (owner, group and permission bits).

#include <cstdint>
#include <optional>
#include <string>

namespace quimbret {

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

// The identity of an open file.
FileIdentity IdentityOf(int fd);
// The identity of the file a host path leads to (links followed), or nothing when none.
std::optional<FileIdentity> IdentityAt(const std::string& hostPath);
// The owner, group and permission bits of an open file.
FileOwnership OwnershipOf(int fd);

} // namespace quimbret
