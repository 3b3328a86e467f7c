// KELVARO.USR open: the opening rules, the walk over records and the change routine.

#include "data/profile_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "files/byte_range_locks.h"
#include "files/lock_offsets.h"
#include "files/paths.h"
#include "system/errors.h"
#include "system/signals.h"

namespace quimbret {

namespace {

constexpr int64_t RecordBytes = static_cast<int64_t>(RecordSize);
// Records locked and read at once by a walk: one lock and one read cost less than one record
// read alone, and the lock is still held for microseconds.
constexpr int64_t RunRecords = 64;
// How often a change held up by another writing operation looks again.
constexpr auto OperationPoll = std::chrono::milliseconds(20);
// The longest pause between two tries for a record lock another program holds.
constexpr auto RecordPollCeiling = std::chrono::microseconds(5000);

// The byte offset of record n (1-based); record numbers out of range are refused.
int64_t RecordOffset(int64_t n) {
    if (n < 1 || n > std::numeric_limits<int64_t>::max() / RecordBytes)
        throw Failure(ErrorCode::IllegalFunctionCall);
    return (n - 1) * RecordBytes;
}

// The process's file-size limit, or -1 when there is none.
int64_t FileSizeLimit() {
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
               ? static_cast<int64_t>(limit.rlim_cur)
               : -1;
}

// The host path the program's name of the profile file leads to.
std::string ProfileHostPath() {
    return ResolvePath(ProfileFileName).hostPath;
}

// "Permission denied" for the profile file, with what held it up named on the stderr line.
[[noreturn]] void ThrowHeldUp(const std::string& what) {
    Failure failure(ErrorCode::PermissionDenied);
    failure.WithSystemError(EAGAIN).NameFile(std::string(ProfileFileName) + " " + what);
    throw failure;
}

// Gives back a run's record lock when the run is left, however it is left.
class RecordLockRelease {
  public:
    RecordLockRelease(int fd, int64_t offset, int64_t length)
        : fd_(fd), offset_(offset), length_(length) {}
    RecordLockRelease(const RecordLockRelease&) = delete;
    RecordLockRelease& operator=(const RecordLockRelease&) = delete;
    // Unlocks quietly: the lock goes with the open file at the latest.
    ~RecordLockRelease() {
        try {
            UnlockRange(fd_, offset_, length_);
        } catch (const Failure&) {
            // A failure already on its way, or the close, lets go of the lock.
        }
    }

  private:
    int fd_;
    int64_t offset_;
    int64_t length_;
};

} // namespace

// Opens KELVARO.USR for shared reading and writing; a missing file is created empty.
ProfileFile ProfileFile::OpenShared(ChangeSettings settings) {
    FileHandle handle =
        ForFile(ProfileFileName, [] { return quimbret::OpenShared(ProfileFileName); });
    return ProfileFile(std::move(handle), true, std::move(settings));
}

// Opens KELVARO.USR for reading only; nothing when there is none.
std::optional<ProfileFile> ProfileFile::OpenForReading() {
    try {
        FileHandle handle =
            ForFile(ProfileFileName, [] { return quimbret::OpenForReading(ProfileFileName); });
        return ProfileFile(std::move(handle), false, ChangeSettings{});
    } catch (const Failure& failure) {
        if (failure.code == ErrorCode::FileNotFound) return std::nullopt;
        throw;
    }
}

// Keeps the open file and takes the size limit that holds for writes to it.
ProfileFile::ProfileFile(FileHandle handle, bool writable, ChangeSettings settings)
    : handle_(std::move(handle)), writable_(writable), settings_(std::move(settings)),
      fileSizeLimit_(writable ? FileSizeLimit() : -1) {}

// The file's current size in bytes.
int64_t ProfileFile::ByteCount() const {
    return ForFile(ProfileFileName, [&] { return FileSize(fd()); });
}

// The number of whole records the file holds now.
int64_t ProfileFile::RecordCount() const {
    return ByteCount() / RecordBytes;
}

// Reads record n; false, the missing bytes zero, when the file ends before the record does.
bool ProfileFile::ReadRecord(int64_t n, ProfileRecord& record) const {
    // A walk that shows nothing for many records (a search by name) still ends at once on a
    // terminating signal: every record before this one is whole.
    ThrowIfSignalled();
    const size_t got = ForFile(ProfileFileName, [&] {
        return ReadAt(fd(), record.bytes.data(), RecordSize, RecordOffset(n));
    });
    std::fill(record.bytes.begin() + static_cast<std::ptrdiff_t>(got), record.bytes.end(),
              uint8_t{0});
    return got == RecordSize;
}

// The directory of the real file, as the kernel knows it from the descriptor.
std::string ProfileFile::Directory() const {
    return ForFile(ProfileFileName,
                   [&] { return DirectoryOf(RealPathOfOpenFile(fd(), ProfileHostPath())); });
}

// Changes one record: the routine every change goes through, over a run of one.
ChangeOutcome ProfileFile::ChangeRecord(int64_t r, const RecordChange& change) {
    ChangeOutcome outcome = ChangeOutcome::Gone;
    ChangeRun(r, 1, change, [&](int64_t, const ProfileRecord&, bool changed) {
        outcome = changed ? ChangeOutcome::Changed : ChangeOutcome::Declined;
    });
    return outcome;
}

// Walks records 1 to count in runs; ends where the file now ends.
int64_t ProfileFile::ChangeEach(int64_t count, const RecordChange& change, const RecordSeen& seen) {
    int64_t walked = 0;
    for (int64_t first = 1; first <= count; first += RunRecords) {
        // A terminating signal ends the walk between runs, never in the middle of a write.
        ThrowIfSignalled();
        const int64_t run = std::min(RunRecords, count - first + 1);
        const int64_t done = ChangeRun(first, run, change, seen);
        walked += done;
        if (done < run) break; // the file ends here now
    }
    return walked;
}

// Reads a run, takes the first-change step when a record of it is to change, then locks the
// run, reads it afresh, decides each record again, writes each change's span and lets go.
int64_t ProfileFile::ChangeRun(int64_t first, int64_t count, const RecordChange& change,
                               const RecordSeen& seen) {
    if (!writable_) throw Failure(ErrorCode::IllegalFunctionCall);
    std::vector<uint8_t> bytes(static_cast<size_t>(count * RecordBytes));
    ProfileRecord record;
    auto recordAt = [&](int64_t k) {
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(k * RecordBytes), RecordSize,
                    record.bytes.begin());
        return record;
    };
    if (!firstChangeTaken_) {
        // A look without the lock: a run that changes nothing takes no lock and no backup.
        const int64_t whole = ReadRun(first, count, bytes.data());
        bool wanted = false;
        for (int64_t k = 0; k < whole && !wanted; ++k) {
            ProfileRecord candidate = recordAt(k);
            wanted = change.decide(first + k, candidate);
        }
        if (!wanted) {
            for (int64_t k = 0; k < whole; ++k)
                seen(first + k, recordAt(k), false);
            return whole;
        }
        BeginChanges();
    }
    LockRecords(first, count);
    std::vector<bool> changed(static_cast<size_t>(count), false);
    int64_t decided = 0; // records of the run decided (and written, when changed) so far
    try {
        const RecordLockRelease release(fd(), RecordOffset(first), count * RecordBytes);
        const int64_t whole = ReadRun(first, count, bytes.data());
        for (; decided < whole; ++decided) {
            recordAt(decided);
            if (!change.decide(first + decided, record)) continue;
            WriteSpan(first + decided, record, change.span);
            std::copy_n(record.bytes.begin(), RecordSize,
                        bytes.begin() + static_cast<std::ptrdiff_t>(decided * RecordBytes));
            changed[static_cast<size_t>(decided)] = true;
        }
    } catch (...) {
        // What was written before the failure is told (and logged) all the same.
        for (int64_t k = 0; k < decided; ++k)
            seen(first + k, recordAt(k), changed[static_cast<size_t>(k)]);
        throw;
    }
    for (int64_t k = 0; k < decided; ++k)
        seen(first + k, recordAt(k), changed[static_cast<size_t>(k)]);
    return decided;
}

// The first-change step: the operation lock, then the backup of the file as it is now.
void ProfileFile::BeginChanges() {
    if (firstChangeTaken_) return;
    if (!writable_) throw Failure(ErrorCode::IllegalFunctionCall);
    TakeOperationLock();
    if (settings_.keepBackup) {
        KeepBackup(fd(), Directory());
        backedUp_ = true;
        if (settings_.afterBackup) settings_.afterBackup();
    }
    firstChangeTaken_ = true;
}

// Takes the write lock on the operation byte. While another writing operation holds it, the
// file is closed (so that operation's rebuild finds nobody else holding it) and looked at
// again until it is free or the wait is over; "Permission denied" then names the holder.
void ProfileFile::TakeOperationLock() {
    const auto deadline = std::chrono::steady_clock::now() + settings_.operationLockWait;
    for (;;) {
        if (ForFile(ProfileFileName, [&] { return TryLockRange(fd(), OperationLockOffset, 1); })) {
            // The lock guards the file at the name: one replaced meanwhile is opened again.
            if (IdentityAt(ProfileHostPath()) == IdentityOf(fd())) return;
        } else {
            const FileIdentity held = IdentityOf(fd());
            handle_.CloseQuietly();
            for (;;) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    const auto holders = RangeLockHolders(held, OperationLockOffset, 1);
                    ThrowHeldUp(
                        "(being changed by another copy" +
                        (holders.empty() ? std::string() : ": " + DescribeHolders(holders)) + ")");
                }
                if (settings_.whileOperationLocked) settings_.whileOperationLocked();
                ThrowIfSignalled();
                std::this_thread::sleep_for(OperationPoll);
                // Another open would hold off the holder's rebuild: look in the lock table first.
                if (IdentityAt(ProfileHostPath()) != held) break;
                if (ByteLockedInTable(held, OperationLockOffset) != true) break;
            }
        }
        handle_ = ForFile(ProfileFileName, [] { return quimbret::OpenShared(ProfileFileName); });
    }
}

// Locks the bytes of a run of records, retrying while another program holds a lock there.
void ProfileFile::LockRecords(int64_t first, int64_t count) {
    const int64_t offset = RecordOffset(first);
    const int64_t length = count * RecordBytes;
    const auto deadline = std::chrono::steady_clock::now() + settings_.recordLockWait;
    auto pause = std::chrono::microseconds(50);
    while (!ForFile(ProfileFileName, [&] { return TryLockRange(fd(), offset, length); })) {
        if (std::chrono::steady_clock::now() >= deadline) {
            const int64_t start = ConflictingLockStart(fd(), offset, length).value_or(offset);
            const int64_t record = std::clamp(start / RecordBytes + 1, first, first + count - 1);
            ThrowHeldUp("record " + std::to_string(record) + " (locked by another program)");
        }
        if (settings_.whileRecordLocked) settings_.whileRecordLocked(first);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, RecordPollCeiling);
    }
}

// Reads up to count whole records from first; returns how many the file holds whole.
int64_t ProfileFile::ReadRun(int64_t first, int64_t count, uint8_t* bytes) const {
    const size_t got = ForFile(ProfileFileName, [&] {
        return ReadAt(fd(), bytes, static_cast<size_t>(count * RecordBytes), RecordOffset(first));
    });
    return static_cast<int64_t>(got) / RecordBytes;
}

// Writes the span of record r at once; a write cut short is "Disk full".
void ProfileFile::WriteSpan(int64_t r, const ProfileRecord& record, Field span) {
    const int64_t offset = RecordOffset(r) + static_cast<int64_t>(span.offset);
    // A write the size limit would cut short is refused before a byte is written, so a record
    // is never left half old and half new.
    if (fileSizeLimit_ >= 0 && offset + static_cast<int64_t>(span.width) > fileSizeLimit_) {
        Failure failure(ErrorCode::DiskFull);
        failure.WithSystemError(EFBIG).NameFile(ProfileFileName);
        throw failure;
    }
    const size_t written = ForFile(ProfileFileName, [&] {
        return WriteAt(fd(), record.bytes.data() + span.offset, span.width, offset);
    });
    if (written != span.width) {
        Failure failure(ErrorCode::DiskFull);
        failure.WithSystemError(ENOSPC).NameFile(ProfileFileName);
        throw failure;
    }
}

// Another descriptor on the same open file while it is the file at the name; else a new open.
FileHandle ProfileFile::OpenAgain() const {
    if (handle_.IsOpen() && IdentityAt(ProfileHostPath()) == IdentityOf(fd())) {
        const int copy = ::fcntl(fd(), F_DUPFD_CLOEXEC, 0);
        if (copy < 0) ThrowFileError(FileOp::Open, errno, ProfileFileName);
        return FileHandle(copy);
    }
    return ForFile(ProfileFileName, [] { return quimbret::OpenShared(ProfileFileName); });
}

// Closes the file; every lock on it goes with it.
void ProfileFile::Close() {
    ForFile(ProfileFileName, [&] { handle_.Close(); });
}

// A lease lives on the open file, which the profile file may share: it is given back here, as
// the close of a file's only descriptor would.
void ProfileSource::Close() {
    if (handle_.IsOpen()) ::fcntl(handle_.fd(), F_SETLEASE, F_UNLCK);
    handle_.Close();
}

} // namespace quimbret
