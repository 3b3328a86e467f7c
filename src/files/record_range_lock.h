#pragma once
// The write lock over every record of a shared file (bytes 0 to RecordLocksEnd), taken by the
// replacement for its last look: while it is held no other program holds a record lock, so
// none is in the middle of a change the look would miss.

#include <chrono>
#include <functional>

namespace quimbret {

// An open-file-description write lock over the records' range, released when dropped (or when
// the descriptor's last copy is closed).
class RecordRangeLock {
  public:
    // Waits up to a while for other programs' record locks to go, calling whileHeld between
    // tries; then raises "Permission denied", naming the holder where /proc shows it. On a file
    // system without such locks there is no other program's lock to wait for.
    RecordRangeLock(int fd, std::chrono::milliseconds wait, const std::function<void()>& whileHeld);
    ~RecordRangeLock();
    RecordRangeLock(const RecordRangeLock&) = delete;
    RecordRangeLock& operator=(const RecordRangeLock&) = delete;
    // True while the lock is held.
    bool Held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

} // namespace quimbret
