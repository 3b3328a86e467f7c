#pragma once
// The kernel's reports (inotify) of writes to a file and of opens of it.

#include <string>

#include "files/file_handle.h"

namespace quimbret {

// Learns from the kernel whether any process wrote to a file (or changed, moved or removed it)
// since the last look, so a copy can be put in the file's place the moment nothing was; and
// whether any process opened it at all, since a write of any kind (a mapping's included) needs
// an open that the kernel reports.
class ChangeWatch {
  public:
    // Starts watching the file at a host path; without the kernel's help the watch is blind.
    explicit ChangeWatch(const std::string& hostPath);
    // True when the watch can see changes.
    bool Sighted() const { return handle_.IsOpen(); }
    // True when the file changed since the last call (or since the watch began); a blind watch
    // always says so. Opens alone are not changes here.
    bool ChangedSinceLastLook();
    // Forgets every report so far: TouchedSinceForget speaks of what comes after.
    void Forget();
    // True when, since the last Forget (or since the watch began), any process opened the file
    // or changed its bytes or attributes, or the kernel lost count (a move alone does not
    // count); a blind watch always says so.
    bool TouchedSinceForget();

  private:
    // Reads the reports waiting; true when one was a change (not only an open).
    bool Drain();

    FileHandle handle_; // the inotify instance
    bool touched_ = false;
};

} // namespace quimbret
