// Write leases and their break signal.

#include "files/file_lease.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>

namespace quimbret {

namespace {

// The signal the kernel sends to a lease holder when another process opens the file.
constexpr int LeaseBreakSignal = SIGIO;

int leaseUsers = 0;
struct sigaction previousBreakAction {};

// Does nothing: the holder asks the kernel about its own lease (F_GETLEASE), which tells apart
// the leases of two files held at once.
extern "C" void OnLeaseBreak(int) {}

// Catches the lease-break signal (by default it would end the process).
void CatchLeaseBreaks() {
    if (leaseUsers++ > 0) return;
    struct sigaction sa {};
    sa.sa_handler = OnLeaseBreak;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(LeaseBreakSignal, &sa, &previousBreakAction);
}

// Puts back what the lease-break signal did before, once no lease object is left.
void StopCatchingLeaseBreaks() {
    if (--leaseUsers > 0) return;
    sigaction(LeaseBreakSignal, &previousBreakAction, nullptr);
}

} // namespace

// Prepares a lease on a descriptor and catches the lease-break signal meanwhile.
WriteLease::WriteLease(int fd) : fd_(fd) {
    CatchLeaseBreaks();
}

// Gives the lease back and stops catching its signal.
WriteLease::~WriteLease() {
    Release();
    StopCatchingLeaseBreaks();
}

// Asks the kernel for a write lease on the descriptor.
LeaseAnswer WriteLease::Take() {
    if (held_) return LeaseAnswer::Granted;
    if (::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0) {
        held_ = true;
        return LeaseAnswer::Granted;
    }
    // EAGAIN: another descriptor is open on the file, or it is mapped.
    if (errno == EAGAIN || errno == EBUSY) return LeaseAnswer::HeldByOthers;
    return LeaseAnswer::NotPossible;
}

// True when another process began opening the file since the lease was taken.
bool WriteLease::Breaking() const {
    if (!held_) return false;
    // While a break is under way the kernel reports the type the lease is to become.
    return ::fcntl(fd_, F_GETLEASE) != F_WRLCK;
}

// Gives the lease back, letting any waiting open in.
void WriteLease::Release() {
    if (!held_) return;
    held_ = false;
    ::fcntl(fd_, F_SETLEASE, F_UNLCK);
}

} // namespace quimbret
