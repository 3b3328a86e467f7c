#pragma once
// The floor of a rebuild: the kept records copied in reads and writes of about 1 MiB (whole
// records), the flush of the new file and its rename over the old one, with nothing else around
// them. A record-by-record copy is no floor: its calls alone cost more than the work.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quimbret::bench {

constexpr size_t FloorRecordSize = 971;
constexpr size_t FloorDeletedOffset = 761;
// Records per read and per write: 1,080 records are 1,048,680 bytes, the whole records nearest
// 1 MiB.
constexpr size_t FloorChunkRecords = 1080;

// Writes a whole buffer at an offset; false when a call fails or writes short.
inline bool FloorWrite(int fd, const std::vector<unsigned char>& buffer, size_t bytes, off_t at) {
    return bytes == 0 || ::pwrite(fd, buffer.data(), bytes, at) == static_cast<ssize_t>(bytes);
}

// Copies the records of a profile file whose deleted word is zero to a scratch file, reading
// and writing about 1 MiB of whole records per call, flushes it and renames it over the profile
// file. Returns the number of records kept, or -1 when a call fails.
inline int64_t FloorRebuild(const std::string& profilePath, const std::string& scratchPath) {
    const int source = ::open(profilePath.c_str(), O_RDWR | O_CLOEXEC);
    const int target = ::open(scratchPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (source < 0 || target < 0) return -1;
    const off_t size = ::lseek(source, 0, SEEK_END);
    const int64_t count = size / static_cast<off_t>(FloorRecordSize);
    const size_t chunkBytes = FloorChunkRecords * FloorRecordSize;
    std::vector<unsigned char> in(chunkBytes), out(chunkBytes);
    size_t pending = 0; // kept bytes in out, not yet written
    off_t written = 0;
    for (int64_t first = 0; first < count; first += FloorChunkRecords) {
        const size_t n = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(FloorChunkRecords), count - first));
        const off_t at = static_cast<off_t>(first * static_cast<int64_t>(FloorRecordSize));
        if (::pread(source, in.data(), n * FloorRecordSize, at) !=
            static_cast<ssize_t>(n * FloorRecordSize))
            return -1;
        for (size_t r = 0; r < n; ++r) {
            const unsigned char* record = in.data() + r * FloorRecordSize;
            if (record[FloorDeletedOffset] != 0 || record[FloorDeletedOffset + 1] != 0) continue;
            if (pending == chunkBytes) {
                if (!FloorWrite(target, out, pending, written)) return -1;
                written += static_cast<off_t>(pending);
                pending = 0;
            }
            std::copy(record, record + FloorRecordSize, out.begin() + static_cast<long>(pending));
            pending += FloorRecordSize;
        }
    }
    if (!FloorWrite(target, out, pending, written)) return -1;
    written += static_cast<off_t>(pending);
    if (::fsync(target) != 0) return -1;
    ::close(source);
    ::close(target);
    if (std::rename(scratchPath.c_str(), profilePath.c_str()) != 0) return -1;
    return static_cast<int64_t>(written / static_cast<off_t>(FloorRecordSize));
}

} // namespace quimbret::bench
