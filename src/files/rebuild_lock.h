#pragma once
// The lock that makes rebuilds of files in one directory take turns: an exclusive flock on
// the directory itself, held from before the file is opened until after it was replaced.

#include <string>

namespace quimbret {

class RebuildLock {
  public:
    // Waits until no other rebuild holds the directory, then holds it. A directory this
    // process may not open for reading cannot be locked; the lock is then not held.
    explicit RebuildLock(const std::string& hostDirectory);
    ~RebuildLock();
    RebuildLock(const RebuildLock&) = delete;
    RebuildLock& operator=(const RebuildLock&) = delete;
    // True when the lock is held.
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

} // namespace quimbret
