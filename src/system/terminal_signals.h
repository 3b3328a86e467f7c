#pragma once
// Signal plumbing the terminal needs beyond the terminating signals: a descriptor
// that becomes readable when a signal arrives (so a wait for input wakes), the
// window-size change, and the terminal restore done when the program crashes.

#include <cstddef>
#include <termios.h>

namespace quimbret {

// A descriptor that becomes readable whenever a handled signal arrives (-1 before the
// handlers are installed).
int SignalWakeFd();
// Empties the wake descriptor.
void DrainSignalWake();
// Counts the window-size changes seen so far.
unsigned ResizeCount();

// Arms the restore done on a crash signal: the bytes are written to outFd and, when modes
// is given, the terminal modes of inFd are set back to them before the signal takes its
// course. Bytes beyond the buffer's size are dropped.
void ArmCrashRestore(int outFd, const char* bytes, size_t length, int inFd, const termios* modes);
// Disarms the crash restore (the terminal was given back in order).
void DisarmCrashRestore();

} // namespace quimbret
