#pragma once
// The kernel's write lease on an open file: granted only while no other descriptor is open on
// the file; while it is held, other opens wait and the holder is told. Where a lease is not
// possible, files/process_holders.h looks through /proc instead.

namespace quimbret {

// What a request for a write lease came to.
enum class LeaseAnswer {
    Granted,      // nobody else has the file open; others' opens now wait for the lease
    HeldByOthers, // another descriptor is open on the file (or it is mapped)
    NotPossible,  // not the file's owner without CAP_LEASE, or a file system without leases
};

// A write lease on an open file, released when dropped. The lease-break signal is caught
// (and ignored) for as long as any lease object lives, so it never ends the program; whether
// a lease is being broken is asked of the kernel, lease by lease.
class WriteLease {
  public:
    // Prepares a lease on a descriptor opened for writing; nothing is asked yet.
    explicit WriteLease(int fd);
    ~WriteLease();
    WriteLease(const WriteLease&) = delete;
    WriteLease& operator=(const WriteLease&) = delete;

    // Asks the kernel for the lease.
    LeaseAnswer Take();
    // True while the lease is held.
    bool Held() const { return held_; }
    // True when another process began opening the file since the lease was taken: its open
    // waits, and it has already found this file.
    bool Breaking() const;
    // Gives the lease back, letting any waiting open in.
    void Release();

  private:
    int fd_;
    bool held_ = false;
};

} // namespace quimbret
