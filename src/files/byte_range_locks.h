#pragma once
// Open-file-description write locks on byte ranges of a shared file, and who holds them. These
// locks conflict with other programs' fcntl and lockf locks, are carried to the server by NFS
// and SMB, and belong to the open file rather than to the process, so closing another
// descriptor of the same file never drops them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/file_handle.h"
#include "files/process_holders.h"

namespace quimbret {

// Takes a write lock on length bytes at offset without waiting; false while another open file
// holds a conflicting lock. True also where the file system keeps no byte-range locks: no
// program's lock there can be kept to. Other failures raise their error.
bool TryLockRange(int fd, int64_t offset, int64_t length);
// Gives back a lock taken on the same open file.
void UnlockRange(int fd, int64_t offset, int64_t length);
// Where the lock that keeps the range from this open file begins; nothing when none does now.
std::optional<int64_t> ConflictingLockStart(int fd, int64_t offset, int64_t length);
// True when the kernel's table of locks shows a write lock on the file covering the byte at
// offset; nothing when the table cannot be read.
std::optional<bool> ByteLockedInTable(const FileIdentity& identity, int64_t offset);
// The processes that hold a lock on the file over any of length bytes at offset, as far as
// /proc shows them.
std::vector<FileHolder> RangeLockHolders(const FileIdentity& identity, int64_t offset,
                                         int64_t length);

} // namespace quimbret
