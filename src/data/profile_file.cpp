// KELVARO.USR open: the opening rules, the walk over records and the change routine.

#include "data/profile_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "files/all_records_lock.h"
#include "files/byte_range_locks.h"
#include "files/lock_offsets.h"
#include "files/paths.h"
#include "system/bounded_wait.h"
#include "system/descriptor_path.h"
#include "system/errors.h"
#include "system/interrupted_call.h"
#include "system/signals.h"

namespace quimbret {

namespace {

constexpr int64_t RecordBytes = static_cast<int64_t>(RecordSize);
// Records locked and read at once by a walk: one lock and one read cost less than one record
// read alone, and the lock is still held for microseconds.
constexpr int64_t RunRecords = 64;
// How often a change asks again for a record lock another program holds.
constexpr WaitPace RecordLockPace{std::chrono::microseconds(50), std::chrono::microseconds(5000)};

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

// How often an open of the profile file is made again when it found a file another copy of the
// program had just replaced.
constexpr int RacedOpenTries = 3;

// Opens the profile file by an open rule, again when the open waited on another copy's rebuild
// and so found the file it replaced: what stands at the name is the file worked on.
template <typename Open> FileHandle OpenAtTheName(Open&& open) {
    for (int attempt = 1;; ++attempt) {
        FileHandle handle = ForFile(ProfileFileName, open);
        if (attempt == RacedOpenTries) return handle;
        const std::optional<FileIdentity> named =
            ForFile(ProfileFileName, [] { return IdentityAt(ProfileHostPath()); });
        if (!named || *named == IdentityOf(handle.fd())) return handle;
    }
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
        } catch (...) {
            // A failure already on its way, or the close, lets go of the lock.
        }
    }

  private:
    int fd_;
    int64_t offset_;
    int64_t length_;
};

// Settles, as not reached, first-write steps still unsettled when a run ends: no byte of the run
// reached the file.
class UnreachedSettle {
  public:
    explicit UnreachedSettle(FirstWriteSteps*& unsettled) : unsettled_(unsettled) {}
    UnreachedSettle(const UnreachedSettle&) = delete;
    UnreachedSettle& operator=(const UnreachedSettle&) = delete;
    // Runs the steps' after(false), which raises nothing.
    ~UnreachedSettle() {
        if (unsettled_ != nullptr) std::exchange(unsettled_, nullptr)->after(false);
    }

  private:
    FirstWriteSteps*& unsettled_;
};

// Writes one span of record r, continuing a write cut short; one that takes nothing is "Disk full".
void WriteSpan(int fd, int64_t fileSizeLimit, int64_t r, const ProfileRecord& record, Field span,
               bool& reached) {
    const int64_t offset = RecordOffset(r) + static_cast<int64_t>(span.offset);
    // A write the size limit would cut short is refused before a byte is written, so a span is
    // never left half old and half new.
    if (fileSizeLimit >= 0 && offset + static_cast<int64_t>(span.width) > fileSizeLimit) {
        Failure failure(ErrorCode::DiskFull);
        failure.WithSystemError(EFBIG).NameFile(ProfileFileName);
        throw failure;
    }
    // A write cut short is continued from where it stopped: one that takes nothing more is a
    // full disk.
    size_t done = 0;
    while (done < span.width) {
        const size_t written = ForFile(ProfileFileName, [&] {
            return WriteAt(fd, record.bytes.data() + span.offset + done, span.width - done,
                           offset + static_cast<int64_t>(done));
        });
        if (written == 0) {
            Failure failure(ErrorCode::DiskFull);
            failure.WithSystemError(ENOSPC).NameFile(ProfileFileName);
            throw failure;
        }
        done += written;
        reached = true;
    }
}

// Tells each record of a run from the first up to (not including) upto, every one of them even
// when a teller fails; the first failure is raised once all were told.
void TellRun(const RecordSeen& seen, int64_t first, int64_t upto,
             const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
             const std::vector<bool>& written) {
    std::exception_ptr failed;
    ProfileRecord was;
    ProfileRecord now;
    for (int64_t k = 0; k < upto; ++k) {
        const auto at = static_cast<std::ptrdiff_t>(k * RecordBytes);
        std::copy_n(before.begin() + at, RecordSize, was.bytes.begin());
        std::copy_n(after.begin() + at, RecordSize, now.bytes.begin());
        try {
            seen(first + k, was, now, written[static_cast<size_t>(k)]);
        } catch (...) {
            if (!failed) failed = std::current_exception();
        }
    }
    if (failed) std::rethrow_exception(failed);
}

} // namespace

// "File not found" for a missing KELVARO.USR, naming the directory it was looked for in.
Failure MissingProfileFile(SourcePlace where) {
    Failure failure(ErrorCode::FileNotFound, where);
    failure.WithSystemError(ENOENT).NameFile(ProfileFileName);
    std::string directory = ".";
    if (char* cwd = ::getcwd(nullptr, 0); cwd != nullptr) {
        directory = cwd;
        std::free(cwd);
    }
    failure.detail =
        "not in " + directory + "; start quimbret in the directory that holds the KELVARO files";
    return failure;
}

// Raises "File not found" naming the directory when there is no KELVARO.USR.
void RequireProfileFile() {
    if (!ResolvePath(ProfileFileName).Exists()) throw MissingProfileFile();
}

// Opens KELVARO.USR for shared reading and writing; a missing file is created empty.
ProfileFile ProfileFile::OpenShared(ChangeSettings settings) {
    FileHandle handle = OpenAtTheName([] { return quimbret::OpenShared(ProfileFileName); });
    return ProfileFile(std::move(handle), true, settings);
}

// Opens KELVARO.USR for shared reading and writing, never creating it: the file found by the
// reading open's rules is opened again, through its descriptor, for writing.
ProfileFile ProfileFile::OpenExisting(ChangeSettings settings) {
    FileHandle reading;
    try {
        reading = OpenAtTheName([] { return quimbret::OpenForReading(ProfileFileName); });
    } catch (const Failure& failure) {
        if (failure.code == ErrorCode::FileNotFound) throw MissingProfileFile();
        throw;
    }
    FileHandle handle(RetryInterrupted([&] {
        return ::open(DescriptorPath(reading.fd()).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }));
    if (!handle.IsOpen()) ThrowFileError(FileOp::Open, errno, ProfileFileName);
    return ProfileFile(std::move(handle), true, settings);
}

// Opens KELVARO.USR for reading only; nothing when there is none.
std::optional<ProfileFile> ProfileFile::OpenForReading() {
    try {
        FileHandle handle = OpenAtTheName([] { return quimbret::OpenForReading(ProfileFileName); });
        return ProfileFile(std::move(handle), false, ChangeSettings{});
    } catch (const Failure& failure) {
        if (failure.code == ErrorCode::FileNotFound) return std::nullopt;
        throw;
    }
}

// Keeps the open file and takes the size limit that holds for writes to it.
ProfileFile::ProfileFile(FileHandle handle, bool writable, ChangeSettings settings)
    : handle_(std::move(handle)), writable_(writable), settings_(settings),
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

// The identity of the open file.
FileIdentity ProfileFile::Identity() const {
    return ForFile(ProfileFileName, [&] { return IdentityOf(fd()); });
}

// Changes one record: the routine every change goes through, over a run of one.
ChangeOutcome ProfileFile::ChangeRecord(int64_t r, const RecordChange& change,
                                        const RecordSeen& seen, FirstWriteSteps* firstWrite) {
    ChangeOutcome outcome = ChangeOutcome::Gone;
    ChangeRun(
        r, 1, change,
        [&](int64_t n, const ProfileRecord& before, const ProfileRecord& after, bool written) {
            outcome = written ? ChangeOutcome::Changed : ChangeOutcome::Declined;
            if (seen) seen(n, before, after, written);
        },
        firstWrite);
    return outcome;
}

// Walks records 1 to count in runs; ends where the file now ends.
int64_t ProfileFile::ChangeEach(int64_t count, const RecordChange& change, const RecordSeen& seen,
                                FirstWriteSteps* firstWrite) {
    int64_t walked = 0;
    for (int64_t first = 1; first <= count; first += RunRecords) {
        // A terminating signal ends the walk between runs, never between a run's writes and
        // their report.
        ThrowIfSignalled();
        const int64_t run = std::min(RunRecords, count - first + 1);
        const int64_t done = ChangeRun(first, run, change, seen, firstWrite);
        walked += done;
        if (done < run) break; // the file ends here now
    }
    return walked;
}

// Reads a run and, when a record of it is to change, locks it (every record, for the first
// write of the operation), reads it afresh, decides each record again, writes each change's
// spans and lets go; tells every record decided, on a failure too.
int64_t ProfileFile::ChangeRun(int64_t first, int64_t count, const RecordChange& change,
                               const RecordSeen& seen, FirstWriteSteps* firstWrite) {
    if (!writable_) throw Failure(ErrorCode::IllegalFunctionCall);
    const size_t size = static_cast<size_t>(count * RecordBytes);
    std::vector<uint8_t> before(size);
    std::vector<bool> written(static_cast<size_t>(count), false);
    ProfileRecord record;
    auto recordAt = [&](int64_t k) -> ProfileRecord& {
        std::copy_n(before.begin() + static_cast<std::ptrdiff_t>(k * RecordBytes), RecordSize,
                    record.bytes.begin());
        return record;
    };
    const bool firstOfOperation = firstWrite != nullptr && firstWrite->before;
    if (firstOfOperation) {
        // A look without the lock: a run that changes nothing takes no lock and no backup.
        const int64_t whole = ReadRun(first, count, before.data());
        bool wanted = false;
        for (int64_t k = 0; k < whole && !wanted; ++k)
            wanted = change.decide(first + k, recordAt(k));
        if (!wanted) {
            TellRun(seen, first, whole, before, before, written);
            return whole;
        }
    }
    // The operation's first write waits for the lock of every record, and the backup is taken
    // under it once a record read afresh is still to change: no record in the backup is half
    // way through another program's locked update, and an operation that ends up writing
    // nothing keeps none. The run is then read once more, as the backup left it.
    std::optional<AllRecordsLock> allRecords;
    std::optional<RecordLockRelease> release;
    // The first-write steps whose before ran and whose after is still to run; a run that ends
    // with no byte written settles them as not reached (the lock of every record still held).
    FirstWriteSteps* unsettled = nullptr;
    const UnreachedSettle settleUnreached(unsettled);
    if (firstOfOperation) {
        try {
            allRecords.emplace(
                fd(), WaitDeadline(settings_.recordLockWait),
                [&] {
                    if (settings_.hooks != nullptr) settings_.hooks->WhileRecordLocked(first);
                },
                std::string());
        } catch (const Failure& failure) {
            if (failure.code != ErrorCode::PermissionDenied) throw;
            const int64_t start =
                ConflictingLockStart(fd(), 0, RecordLocksEnd).value_or(RecordOffset(first));
            ThrowHeldUp("record " + std::to_string(start / RecordBytes + 1) +
                        " (locked by another program)");
        }
        const int64_t whole = ReadRun(first, count, before.data());
        bool wanted = false;
        for (int64_t k = 0; k < whole && !wanted; ++k)
            wanted = change.decide(first + k, recordAt(k));
        if (!wanted) {
            TellRun(seen, first, whole, before, before, written);
            return whole;
        }
        firstWrite->before();
        unsettled = firstWrite;
    } else {
        LockRecords(first, count);
        release.emplace(fd(), RecordOffset(first), count * RecordBytes);
    }
    const int64_t whole = ReadRun(first, count, before.data());
    std::vector<uint8_t> after = before;
    int64_t decided = 0; // records of the run decided (and written, when changed) so far
    // Keeps record k of the run as written.
    auto keep = [&](int64_t k, const ProfileRecord& changed) {
        written[static_cast<size_t>(k)] = true;
        std::copy_n(changed.bytes.begin(), RecordSize,
                    after.begin() + static_cast<std::ptrdiff_t>(k * RecordBytes));
    };
    try {
        for (; decided < whole; ++decided) {
            ProfileRecord& changed = recordAt(decided);
            if (!change.decide(first + decided, changed)) continue;
            bool anyWritten = false;
            try {
                WriteSpans(first + decided, changed, change.spans, anyWritten, unsettled);
            } catch (...) {
                // A record of which a span reached the file counts as written.
                if (anyWritten) keep(decided++, changed);
                throw;
            }
            keep(decided, changed);
        }
    } catch (...) {
        // What was written before the failure is told (and logged) all the same.
        try {
            TellRun(seen, first, decided, before, after, written);
        } catch (...) {
            // The failure already on its way is the one reported.
        }
        throw;
    }
    TellRun(seen, first, decided, before, after, written);
    return decided;
}

// Locks the bytes of a run of records, retrying while another program holds a lock there.
void ProfileFile::LockRecords(int64_t first, int64_t count) {
    const int64_t offset = RecordOffset(first);
    const int64_t length = count * RecordBytes;
    const WaitDeadline deadline(settings_.recordLockWait);
    const bool had = WaitBounded(
        deadline, RecordLockPace,
        [&] {
            return ForFile(ProfileFileName, [&] { return TryLockRange(fd(), offset, length); });
        },
        [&] {
            if (settings_.hooks != nullptr) settings_.hooks->WhileRecordLocked(first);
        });
    if (!had) {
        const int64_t start = ConflictingLockStart(fd(), offset, length).value_or(offset);
        const int64_t record = std::clamp(start / RecordBytes + 1, first, first + count - 1);
        ThrowHeldUp("record " + std::to_string(record) + " (locked by another program)");
    }
}

// Reads up to count whole records from first; returns how many the file holds whole.
int64_t ProfileFile::ReadRun(int64_t first, int64_t count, uint8_t* bytes) const {
    const size_t got = ForFile(ProfileFileName, [&] {
        return ReadAt(fd(), bytes, static_cast<size_t>(count * RecordBytes), RecordOffset(first));
    });
    return static_cast<int64_t>(got) / RecordBytes;
}

// Writes the spans of record r one by one, each at once.
void ProfileFile::WriteSpans(int64_t r, const ProfileRecord& record, const ChangeSpans& spans,
                             bool& anyWritten, FirstWriteSteps*& unsettled) {
    for (const Field span : spans.spans) {
        bool reached = false;
        try {
            WriteSpan(fd(), fileSizeLimit_, r, record, span, reached);
        } catch (...) {
            // Bytes of a short write reached the file: the record counts as written (it is told
            // and logged), the change is made and its backup kept.
            if (reached) anyWritten = true;
            if (reached && unsettled != nullptr) {
                FirstWriteSteps* steps = std::exchange(unsettled, nullptr);
                steps->before = nullptr;
                try {
                    steps->after(true);
                } catch (...) {
                    // The write's own failure is the one reported.
                }
            }
            throw;
        }
        anyWritten = true;
        if (unsettled != nullptr) {
            FirstWriteSteps* steps = std::exchange(unsettled, nullptr);
            steps->before = nullptr;
            steps->after(true);
        }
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
