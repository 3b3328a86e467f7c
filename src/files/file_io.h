#pragma once
// Reading and writing an open file at offsets, its size, cutting it and flushing it to disk.

#include <cstddef>
#include <cstdint>

namespace quimbret {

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

} // namespace quimbret
