#pragma once
// Record access to KELVARO.USR (channel 5) and TEMP (channel 6): whole 971-byte
// records at offset (n - 1) * 971, shared with other programs, no locks.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/profile_record.h"

namespace quimbret {

constexpr int ProfileChannel = 5;
constexpr int TempChannel = 6;

class RecordFiles {
  public:
    RecordFiles() = default;
    RecordFiles(const RecordFiles&) = delete;
    RecordFiles& operator=(const RecordFiles&) = delete;
    ~RecordFiles();

    // Opens a file (name upper-cased, current directory) for shared reading and writing;
    // a missing file is created empty.
    void OpenRecordFile(std::string_view name, int channel);
    // Opens an existing file for reading only, creating nothing; false when there is none.
    bool OpenRecordFileForReading(std::string_view name, int channel);
    // The number of whole records: the file's current size divided by 971.
    int64_t RecordCount(int channel);
    // The file's current size in bytes, a partial record at the end included.
    int64_t ByteCount(int channel);
    // Reads record n (1-based) whole; bytes beyond the end of the file read as zeros.
    void ReadRecord(int channel, int64_t n, ProfileRecord& record);
    // Writes record n (1-based) whole, at once; fewer bytes written is "Disk full".
    void WriteRecord(int channel, int64_t n, const ProfileRecord& record);
    // Closes every open channel.
    void CloseAllFiles();
    // The file descriptor open on a channel, or -1.
    int Descriptor(int channel) const;

  private:
    std::array<int, 8> fds_{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<std::string, 8> names_; // each channel's file, named in failures
    int64_t fileSizeLimit_ = -1; // the process's largest file size, taken at open; -1 for none
};

} // namespace quimbret
