// The replacement's write lock over the records' range, with its bounded wait.

#include "files/all_records_lock.h"

#include "files/byte_range_locks.h"
#include "files/file_handle.h"
#include "files/lock_offsets.h"
#include "files/process_holders.h"
#include "system/errors.h"

namespace quimbret {

namespace {
// How often the lock is asked for again while another program holds a record.
constexpr WaitPace LockPace{std::chrono::microseconds(200), std::chrono::microseconds(10000)};
} // namespace

// Takes the lock, waiting until the deadline for other programs' record locks.
AllRecordsLock::AllRecordsLock(int fd, const WaitDeadline& deadline,
                               const std::function<void()>& whileHeld, const std::string& whatNext)
    : fd_(fd) {
    const bool had = WaitBounded(
        deadline, LockPace, [&] { return TryLockRange(fd_, 0, RecordLocksEnd); },
        [&] {
            if (whileHeld) whileHeld();
        });
    if (!had) {
        Failure failure(ErrorCode::PermissionDenied);
        failure.detail = "a record is locked by " +
                         DescribeHolders(RangeLockHolders(IdentityOf(fd_), 0, RecordLocksEnd)) +
                         "; nothing was changed";
        if (!whatNext.empty()) failure.detail += ", " + whatNext;
        throw failure;
    }
    held_ = true;
}

// Gives the lock back.
AllRecordsLock::~AllRecordsLock() {
    if (!held_) return;
    try {
        UnlockRange(fd_, 0, RecordLocksEnd);
    } catch (...) {
        // Closing the descriptor gives it back all the same.
    }
}

} // namespace quimbret
