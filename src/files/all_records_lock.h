#pragma once
// The write lock over every record of a shared file (bytes 0 to RecordLocksEnd), taken by the
// replacement for its last look: while it is held no other program holds a record lock, so
// none is in the middle of a change the look would miss.

#include <functional>
#include <string>

#include "system/bounded_wait.h"

namespace quimbret {

// An open-file-description write lock over the records' range, released when dropped (or when
// the descriptor's last copy is closed).
class AllRecordsLock {
  public:
    // Waits until the deadline for other programs' record locks to go, calling whileHeld
    // between tries; then raises "Permission denied", naming the holder where /proc shows it
    // and ending with whatNext. On a file system without such locks there is no other
    // program's lock to wait for.
    AllRecordsLock(int fd, const WaitDeadline& deadline, const std::function<void()>& whileHeld,
                   const std::string& whatNext);
    ~AllRecordsLock();
    AllRecordsLock(const AllRecordsLock&) = delete;
    AllRecordsLock& operator=(const AllRecordsLock&) = delete;
    // True while the lock is held.
    bool Held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

} // namespace quimbret
