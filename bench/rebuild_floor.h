#pragma once
// The floor of a rebuild: the bare positioned reads and writes of whole records, the flush of
// the new file and its rename over the old one, with nothing else around them.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace quimbret::bench {

constexpr size_t FloorRecordSize = 971;
constexpr size_t FloorDeletedOffset = 761;

// Copies the records of a profile file whose deleted word is zero to a scratch file, one
// pread and one pwrite per record, flushes it and renames it over the profile file.
// Returns the number of records kept, or -1 when a call fails.
inline int64_t FloorRebuild(const std::string& profilePath, const std::string& scratchPath) {
    const int source = ::open(profilePath.c_str(), O_RDWR | O_CLOEXEC);
    const int target = ::open(scratchPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (source < 0 || target < 0) return -1;
    const off_t size = ::lseek(source, 0, SEEK_END);
    const int64_t count = size / static_cast<off_t>(FloorRecordSize);
    unsigned char record[FloorRecordSize];
    int64_t kept = 0;
    for (int64_t r = 0; r < count; ++r) {
        const off_t at = static_cast<off_t>(r * static_cast<int64_t>(FloorRecordSize));
        if (::pread(source, record, FloorRecordSize, at) != static_cast<ssize_t>(FloorRecordSize))
            return -1;
        if (record[FloorDeletedOffset] != 0 || record[FloorDeletedOffset + 1] != 0) continue;
        const off_t to = static_cast<off_t>(kept * static_cast<int64_t>(FloorRecordSize));
        if (::pwrite(target, record, FloorRecordSize, to) != static_cast<ssize_t>(FloorRecordSize))
            return -1;
        ++kept;
    }
    if (::fsync(target) != 0) return -1;
    ::close(source);
    ::close(target);
    if (std::rename(scratchPath.c_str(), profilePath.c_str()) != 0) return -1;
    return kept;
}

} // namespace quimbret::bench
