#pragma once
// Runs the real program under ptrace and stops it at every system call, so that a test can look
// at each call on a file (its arguments, the file it names, its result), make it fail, shorten
// it or kill the program there, and let another process act while the program stands still.
//
// ptrace with PTRACE_O_TRACESYSGOOD sees every call the kernel is asked for, whatever the libc,
// the sanitizer runtime or a static link does, and needs no help from the program; the tests run
// as root, so no ptrace scope stands in the way. A call "on a file" here is one whose path, or
// whose descriptor's path, lies in the directory under test (the scratch files, the backup, the
// log and the directory itself included), and a write to a standard descriptor wherever it
// lands; those are numbered from 0 and are the moments.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quimbret::test {

// One system call of the program on a file of the directory under test.
struct TracedCall {
    int moment = -1;  // its number among the calls on files, from 0
    long number = -1; // the system call number
    unsigned long long args[6]{};
    std::string path;        // the file it names or whose descriptor it uses ("" for none)
    std::string path2;       // a second file (rename, link, copy_file_range's target)
    unsigned long inode = 0; // the inode of the descriptor's file (descriptor calls only)
    unsigned long inode2 = 0;
    long result = 0;       // what the call returned (-errno on failure)
    std::string data;      // the bytes of a write to the log file
    bool lockCall = false; // an fcntl that sets or clears a byte-range lock
    short lockType = 0;    // F_RDLCK, F_WRLCK or F_UNLCK
    long long lockStart = 0, lockLength = 0;
    long description = -1; // the open file description of its descriptor (of the new one for
                           // an open), as numbered here
    long description2 = -1;
    bool injected = false; // the harness made it fail or shortened it
};

// What the harness does to a call when it is entered.
struct Injection {
    enum Kind { None, Fail, Shorten, Kill } kind = None;
    int error = 0; // for Fail: the errno the call returns instead of running
};

struct TraceOptions {
    std::string dir;                        // the directory under test (the working directory)
    std::vector<std::string> args;          // arguments after the program's name
    std::string input;                      // bytes on standard input
    std::vector<std::string> env;           // extra environment, "NAME=value"
    std::vector<int> closed;                // standard descriptors left closed
    std::string logPath;                    // the audit log (its writes keep their bytes)
    std::chrono::milliseconds limit{20000}; // killed when still running after this
    // Told each call on a file when it is entered; says what to do to it.
    std::function<Injection(const TracedCall&)> onEntry;
    // Told each call on a file once it returned, while the program is still stopped.
    std::function<void(const TracedCall&, pid_t)> onExit;
};

struct TraceResult {
    int exitStatus = -1; // exit status, or -1 when killed by a signal
    int signal = 0;      // the signal that ended it, or 0
    bool hung = false;   // still running at the limit, then killed
    pid_t pid = -1;
    std::string output, errors;
    std::vector<TracedCall> calls; // every call on a file, in order
    std::string crashedAt;         // "file+0xOFFSET" where a SIGSEGV, SIGBUS, SIGILL, SIGFPE or
                                   // SIGABRT was raised, for addr2line; "" when none was
};

// The program the tracer runs: QUIMBRET_MOMENTS_PROGRAM when set (another build of it), else the
// one this build made.
std::string TracedProgramPath();
// Runs the program to its end under the tracer.
TraceResult TraceProgram(const TraceOptions& options);
// The name of a system call number ("pwrite64"), or its number as text.
std::string SyscallName(long number);
// True for the calls that change a file's bytes (write, pwrite64, copy_file_range, ...).
bool WritesBytes(long number);

} // namespace quimbret::test
