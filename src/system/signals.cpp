#include "system/signals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "system/errors.h"
#include "system/terminal_signals.h"
#include "system/write_all.h"

namespace quimbret {

namespace {

volatile sig_atomic_t pendingSignal = 0;
volatile sig_atomic_t resizeCount = 0;
int wakePipe[2] = {-1, -1};

// What a crash handler writes and sets before the signal takes its course.
struct CrashRestore {
    volatile sig_atomic_t armed = 0;
    int outFd = -1;
    int inFd = -1;
    bool haveModes = false;
    termios modes{};
    std::array<char, 512> bytes{};
    size_t length = 0;
};
CrashRestore crash;

constexpr std::array<int, 8> CrashSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
                                             SIGILL,  SIGTRAP, SIGSYS, SIGQUIT};
std::array<struct sigaction, CrashSignals.size()> previousCrashActions{};

// Makes the wake descriptor readable; safe inside a signal handler.
void Wake() {
    int saved = errno;
    if (wakePipe[1] >= 0) {
        ssize_t r = write(wakePipe[1], "!", 1);
        (void)r;
    }
    errno = saved;
}

// Remembers a terminating signal; SIGTERM and SIGHUP win over an earlier SIGINT.
void OnTerminatingSignal(int sig) {
    if (pendingSignal == 0 || pendingSignal == SIGINT) pendingSignal = sig;
    Wake();
}

// Counts a window-size change.
void OnResize(int) {
    resizeCount = resizeCount + 1;
    Wake();
}

// Puts the terminal back the way it was found; safe inside a signal handler.
void RestoreFromHandler() {
    if (!crash.armed) return;
    crash.armed = 0;
    WriteAll(crash.outFd, crash.bytes.data(), crash.length);
    if (crash.haveModes) tcsetattr(crash.inFd, TCSANOW, &crash.modes);
}

// Restores the terminal, then lets the crash signal do what it would have done.
void OnCrashSignal(int sig, siginfo_t* info, void*) {
    int saved = errno;
    RestoreFromHandler();
    for (size_t i = 0; i < CrashSignals.size(); ++i)
        if (CrashSignals[i] == sig) sigaction(sig, &previousCrashActions[i], nullptr);
    // A fault raised by an instruction happens again when the handler returns, now under
    // the previous action; a signal that was sent has to be raised again.
    bool fault = info != nullptr && info->si_code > 0 &&
                 (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL);
    if (!fault) raise(sig);
    errno = saved;
}

// The signals the program handles itself; each handler runs with all of them blocked, so one
// arriving inside another's handler waits for it instead of undoing what it recorded.
constexpr std::array<int, 4> HandledSignals = {SIGTERM, SIGHUP, SIGINT, SIGWINCH};

// Installs one handler without SA_RESTART, so a blocking wait returns when it runs.
void Handle(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (int other : HandledSignals)
        sigaddset(&sa.sa_mask, other);
    sa.sa_flags = 0;
    sigaction(sig, &sa, nullptr);
}

} // namespace

// Installs the handlers; a terminating signal is remembered, not acted on in the handler.
void InstallSignalHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    if (pipe(wakePipe) == 0) {
        for (int fd : wakePipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    } else {
        wakePipe[0] = wakePipe[1] = -1;
    }
    Handle(SIGTERM, OnTerminatingSignal);
    Handle(SIGHUP, OnTerminatingSignal);
    Handle(SIGINT, OnTerminatingSignal);
    Handle(SIGWINCH, OnResize);
    // Writes to a closed pipe and past a file size limit fail with an error code that is
    // reported like any other, instead of killing the program.
    Handle(SIGPIPE, SIG_IGN);
    Handle(SIGXFSZ, SIG_IGN);
    for (size_t i = 0; i < CrashSignals.size(); ++i) {
        struct sigaction sa {};
        sa.sa_sigaction = OnCrashSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_SIGINFO;
        sigaction(CrashSignals[i], &sa, &previousCrashActions[i]);
    }
}

// The signal received and not yet acted on, or 0.
int PendingSignal() {
    return pendingSignal;
}

// Forgets a pending signal (after it was turned into a Break key).
void ClearPendingSignal() {
    pendingSignal = 0;
}

// Unwinds with ProgramEnd{128 + signal} when SIGTERM, SIGHUP or SIGINT arrived.
void ThrowIfSignalled() {
    int sig = pendingSignal;
    if (sig != 0) throw ProgramEnd{128 + sig};
}

// A descriptor that becomes readable whenever a handled signal arrives.
int SignalWakeFd() {
    return wakePipe[0];
}

// Empties the wake descriptor.
void DrainSignalWake() {
    if (wakePipe[0] < 0) return;
    char buf[64];
    while (read(wakePipe[0], buf, sizeof buf) > 0) {
    }
}

// Counts the window-size changes seen so far.
unsigned ResizeCount() {
    return static_cast<unsigned>(resizeCount);
}

// Arms the restore done on a crash signal.
void ArmCrashRestore(int outFd, const char* bytes, size_t length, int inFd, const termios* modes) {
    crash.armed = 0;
    crash.outFd = outFd;
    crash.length = length < crash.bytes.size() ? length : crash.bytes.size();
    if (crash.length > 0) std::memcpy(crash.bytes.data(), bytes, crash.length);
    crash.inFd = inFd;
    crash.haveModes = modes != nullptr;
    if (modes != nullptr) crash.modes = *modes;
    crash.armed = 1;
}

// Disarms the crash restore (the terminal was given back in order).
void DisarmCrashRestore() {
    crash.armed = 0;
}

} // namespace quimbret
