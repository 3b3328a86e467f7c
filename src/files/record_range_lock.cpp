// The replacement's write lock over the records' range, with its bounded wait.

#include "files/record_range_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <thread>

#include "files/file_lease.h"
#include "files/files.h"
#include "files/lock_ranges.h"
#include "system/errors.h"
#include "system/signals.h"

namespace quimbret {

namespace {

// How often the lock is asked for again while another program holds a record.
constexpr auto LockPoll = std::chrono::milliseconds(10);

// Asks for (or gives back) the lock over the records' range without waiting.
int SetRangeLock(int fd, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = RecordLocksEnd;
    return ::fcntl(fd, F_OFD_SETLK, &range);
}

} // namespace

// Takes the lock, waiting a bounded while for other programs' record locks.
RecordRangeLock::RecordRangeLock(int fd, std::chrono::milliseconds wait,
                                 const std::function<void()>& whileHeld)
    : fd_(fd) {
    const auto since = std::chrono::steady_clock::now();
    for (;;) {
        if (SetRangeLock(fd_, F_WRLCK) == 0) {
            held_ = true;
            return;
        }
        const int err = errno;
        if (err == EINTR) continue;
        if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) return; // no such locks here
        if (err != EAGAIN && err != EACCES) ThrowFileError(FileOp::Write, err);
        if (std::chrono::steady_clock::now() - since >= wait) {
            Failure failure(ErrorCode::PermissionDenied);
            failure.detail = "a record is locked by " +
                             DescribeHolders(LockHoldersOfFile(IdentityOf(fd_))) +
                             "; nothing was changed, the deleted profiles stay marked";
            throw failure;
        }
        if (whileHeld) whileHeld();
        ThrowIfSignalled();
        std::this_thread::sleep_for(LockPoll);
    }
}

// Gives the lock back.
RecordRangeLock::~RecordRangeLock() {
    if (held_) SetRangeLock(fd_, F_UNLCK);
}

} // namespace quimbret
