#include "data/record_file.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <utility>

#include "system/errors.h"
#include "files/files.h"
#include "files/paths.h"
#include "system/signals.h"

namespace quimbret {

namespace {

// The byte offset of record n (1-based); record numbers out of range are refused.
int64_t RecordOffset(int64_t n) {
    constexpr int64_t recordSize = static_cast<int64_t>(RecordSize);
    if (n < 1 || n > std::numeric_limits<int64_t>::max() / recordSize)
        throw Failure(ErrorCode::IllegalFunctionCall);
    return (n - 1) * recordSize;
}

// The descriptor of an open channel; a channel that is not open is refused.
int OpenDescriptor(const RecordFiles& files, int channel) {
    const int fd = files.Descriptor(channel);
    if (fd < 0) throw Failure(ErrorCode::IllegalFunctionCall);
    return fd;
}

} // namespace

// Closes every channel still open, ignoring failures.
RecordFiles::~RecordFiles() {
    for (int& fd : fds_)
        FileHandle(std::exchange(fd, -1)).CloseQuietly();
}

// Opens a file for shared reading and writing on a channel; a missing file is created empty.
void RecordFiles::OpenRecordFile(std::string_view name, int channel) {
    if (channel < 1 || channel >= static_cast<int>(fds_.size()))
        throw Failure(ErrorCode::IllegalFunctionCall);
    int& slot = fds_[static_cast<size_t>(channel)];
    FileHandle(std::exchange(slot, -1)).CloseQuietly();
    names_[static_cast<size_t>(channel)] = UpperCase(name);
    slot = ForFile(names_[static_cast<size_t>(channel)], [&] {
               return OpenShared(UpperCase(name));
           }).Release();
    rlimit limit{};
    fileSizeLimit_ = getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? static_cast<int64_t>(limit.rlim_cur)
                         : -1;
}

// Opens an existing file for reading only, creating nothing; false when there is none.
bool RecordFiles::OpenRecordFileForReading(std::string_view name, int channel) {
    if (channel < 1 || channel >= static_cast<int>(fds_.size()))
        throw Failure(ErrorCode::IllegalFunctionCall);
    int& slot = fds_[static_cast<size_t>(channel)];
    FileHandle(std::exchange(slot, -1)).CloseQuietly();
    names_[static_cast<size_t>(channel)] = UpperCase(name);
    try {
        slot = ForFile(names_[static_cast<size_t>(channel)], [&] {
                   return OpenForReading(UpperCase(name));
               }).Release();
    } catch (const Failure& failure) {
        if (failure.code == ErrorCode::FileNotFound) return false;
        throw;
    }
    fileSizeLimit_ = -1;
    return true;
}

// The number of whole records: the file's current size divided by 971.
int64_t RecordFiles::RecordCount(int channel) {
    return ByteCount(channel) / static_cast<int64_t>(RecordSize);
}

// The file's current size in bytes, a partial record at the end included.
int64_t RecordFiles::ByteCount(int channel) {
    const int fd = OpenDescriptor(*this, channel);
    return ForFile(names_[static_cast<size_t>(channel)], [&] { return FileSize(fd); });
}

// Reads record n whole; bytes beyond the end of the file read as zeros.
void RecordFiles::ReadRecord(int channel, int64_t n, ProfileRecord& record) {
    // A walk that shows nothing for many records (a search by name) still ends at once on a
    // terminating signal: every record before this one is whole.
    ThrowIfSignalled();
    const int fd = OpenDescriptor(*this, channel);
    const size_t got = ForFile(names_[static_cast<size_t>(channel)], [&] {
        return ReadAt(fd, record.bytes.data(), RecordSize, RecordOffset(n));
    });
    std::fill(record.bytes.begin() + static_cast<std::ptrdiff_t>(got), record.bytes.end(),
              uint8_t{0});
}

// Writes record n whole, at once; fewer bytes written closes the file and is "Disk full".
void RecordFiles::WriteRecord(int channel, int64_t n, const ProfileRecord& record) {
    const int fd = OpenDescriptor(*this, channel);
    const int64_t offset = RecordOffset(n);
    int& slot = fds_[static_cast<size_t>(channel)];
    // A write the size limit would cut short is refused before a byte is written, so a
    // record is never left half old and half new.
    const std::string& name = names_[static_cast<size_t>(channel)];
    if (fileSizeLimit_ >= 0 && offset + static_cast<int64_t>(RecordSize) > fileSizeLimit_) {
        FileHandle(std::exchange(slot, -1)).CloseQuietly();
        Failure failure(ErrorCode::DiskFull);
        failure.WithSystemError(EFBIG).NameFile(name);
        throw failure;
    }
    size_t written = 0;
    try {
        written = WriteAt(fd, record.bytes.data(), RecordSize, offset);
    } catch (Failure& failure) {
        FileHandle(std::exchange(slot, -1)).CloseQuietly();
        failure.NameFile(name);
        throw;
    }
    if (written != RecordSize) {
        FileHandle(std::exchange(slot, -1)).CloseQuietly();
        Failure failure(ErrorCode::DiskFull);
        failure.WithSystemError(ENOSPC).NameFile(name);
        throw failure;
    }
}

// Closes every open channel; the first failure reported is raised once all are closed.
void RecordFiles::CloseAllFiles() {
    std::optional<Failure> first;
    for (size_t channel = 0; channel < fds_.size(); ++channel) {
        try {
            FileHandle(std::exchange(fds_[channel], -1)).Close();
        } catch (Failure& failure) {
            failure.NameFile(names_[channel]);
            if (!first) first = failure;
        }
    }
    if (first) throw *first;
}

// The file descriptor open on a channel, or -1.
int RecordFiles::Descriptor(int channel) const {
    if (channel < 1 || channel >= static_cast<int>(fds_.size())) return -1;
    return fds_[static_cast<size_t>(channel)];
}

} // namespace quimbret
