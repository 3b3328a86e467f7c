// The replacement's write lock over the records' range, with its bounded wait.

#include "files/record_range_lock.h"

#include <thread>

#include "files/file_lease.h"
#include "files/files.h"
#include "files/lock_ranges.h"
#include "files/range_locks.h"
#include "system/errors.h"
#include "system/signals.h"

namespace quimbret {

namespace {
// How often the lock is asked for again while another program holds a record.
constexpr auto LockPoll = std::chrono::milliseconds(10);
} // namespace

// Takes the lock, waiting a bounded while for other programs' record locks.
RecordRangeLock::RecordRangeLock(int fd, std::chrono::milliseconds wait,
                                 const std::function<void()>& whileHeld)
    : fd_(fd) {
    const auto since = std::chrono::steady_clock::now();
    while (!TryLockRange(fd_, 0, RecordLocksEnd)) {
        if (std::chrono::steady_clock::now() - since >= wait) {
            Failure failure(ErrorCode::PermissionDenied);
            failure.detail = "a record is locked by " +
                             DescribeHolders(RangeLockHolders(IdentityOf(fd_), 0, RecordLocksEnd)) +
                             "; nothing was changed, the deleted profiles stay marked";
            throw failure;
        }
        if (whileHeld) whileHeld();
        ThrowIfSignalled();
        std::this_thread::sleep_for(LockPoll);
    }
    held_ = true;
}

// Gives the lock back.
RecordRangeLock::~RecordRangeLock() {
    if (!held_) return;
    try {
        UnlockRange(fd_, 0, RecordLocksEnd);
    } catch (const Failure&) {
        // Closing the descriptor gives it back all the same.
    }
}

} // namespace quimbret
