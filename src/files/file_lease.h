#pragma once
// Knowing whether other processes hold a file open: the kernel's write lease (granted only
// while no other descriptor is open on the file; while it is held, other opens wait and the
// holder is told), its break signal, and a look through /proc where a lease is not possible.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/files.h"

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

// A process that holds a file: its number and its command (empty where /proc hides it).
struct FileHolder {
    int pid = 0;
    std::string command;
};

// The processes /proc shows (all of them to root, the user's own otherwise) that pass a test,
// each with its command.
std::vector<FileHolder> ProcessesWhere(const std::function<bool(int pid)>& holds);
// The processes other than this one, as far as this process may see, that have the file open
// or mapped; this process's own descriptor ownFd does not count, another's of that number does.
std::vector<FileHolder> HoldersOfFile(const FileIdentity& identity, int ownFd);
// True when a process other than this one has the file open or mapped (see HoldersOfFile).
bool OthersHoldFile(const FileIdentity& identity, int ownFd);
// The holders for a line on standard error: "pid 12 (writer), pid 40 (vi)", or "another
// process" when none could be named.
std::string DescribeHolders(const std::vector<FileHolder>& holders);

} // namespace quimbret
