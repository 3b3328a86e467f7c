// The ptrace runner of the moments: starts the program stopped, follows each of its system calls,
// describes the calls on files of the directory under test and applies the injections asked for.

#include "support/syscall_tracer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace quimbret::test {

namespace {

// Where a call keeps its files: descriptor arguments, and directory-relative paths.
struct CallShape {
    long number;
    const char* name;
    int fd = -1;      // argument holding a descriptor
    int dirFd = -1;   // argument holding the directory of pathArg (-1: the working directory)
    int pathArg = -1; // argument holding a path
    int fd2 = -1;
    int dirFd2 = -1;
    int pathArg2 = -1;
};

#define CALL(nr, ...)                                                                              \
    CallShape {                                                                                    \
        SYS_##nr, #nr, __VA_ARGS__                                                                 \
    }
// The calls that use files, and where their files are.
const std::vector<CallShape>& Shapes() {
    static const std::vector<CallShape> shapes = {
        CALL(read, 0),
        CALL(write, 0),
        CALL(pread64, 0),
        CALL(pwrite64, 0),
        CALL(readv, 0),
        CALL(writev, 0),
        CALL(preadv, 0),
        CALL(pwritev, 0),
        CALL(preadv2, 0),
        CALL(pwritev2, 0),
        CALL(lseek, 0),
        CALL(fstat, 0),
        CALL(fsync, 0),
        CALL(fdatasync, 0),
        CALL(ftruncate, 0),
        CALL(fallocate, 0),
        CALL(fcntl, 0),
        CALL(flock, 0),
        CALL(ioctl, 0, -1, -1, 2),
        CALL(close, 0),
        CALL(fchmod, 0),
        CALL(fchown, 0),
        CALL(fsetxattr, 0),
        CALL(fgetxattr, 0),
        CALL(flistxattr, 0),
        CALL(fremovexattr, 0),
        CALL(getdents64, 0),
        CALL(fstatfs, 0),
        CALL(mmap, 4),
        CALL(sync_file_range, 0),
        CALL(fadvise64, 0),
        CALL(dup, 0),
        CALL(dup2, 0),
        CALL(dup3, 0),
        CALL(copy_file_range, 0, -1, -1, 2),
        CALL(sendfile, 1, -1, -1, 0),
        CALL(open, -1, -1, 0),
        CALL(creat, -1, -1, 0),
        CALL(openat, -1, 0, 1),
        CALL(openat2, -1, 0, 1),
        CALL(stat, -1, -1, 0),
        CALL(lstat, -1, -1, 0),
        CALL(newfstatat, -1, 0, 1),
        CALL(statx, -1, 0, 1),
        CALL(access, -1, -1, 0),
        CALL(faccessat, -1, 0, 1),
        CALL(faccessat2, -1, 0, 1),
        CALL(readlink, -1, -1, 0),
        CALL(readlinkat, -1, 0, 1),
        CALL(unlink, -1, -1, 0),
        CALL(unlinkat, -1, 0, 1),
        CALL(rmdir, -1, -1, 0),
        CALL(mkdir, -1, -1, 0),
        CALL(mkdirat, -1, 0, 1),
        CALL(mknod, -1, -1, 0),
        CALL(mknodat, -1, 0, 1),
        CALL(chmod, -1, -1, 0),
        CALL(fchmodat, -1, 0, 1),
        CALL(chown, -1, -1, 0),
        CALL(lchown, -1, -1, 0),
        CALL(fchownat, -1, 0, 1),
        CALL(utimensat, -1, 0, 1),
        CALL(truncate, -1, -1, 0),
        CALL(statfs, -1, -1, 0),
        CALL(setxattr, -1, -1, 0),
        CALL(lsetxattr, -1, -1, 0),
        CALL(getxattr, -1, -1, 0),
        CALL(lgetxattr, -1, -1, 0),
        CALL(listxattr, -1, -1, 0),
        CALL(llistxattr, -1, -1, 0),
        CALL(inotify_add_watch, 0, -1, 1),
        CALL(rename, -1, -1, 0, -1, -1, 1),
        CALL(renameat, -1, 0, 1, -1, 2, 3),
        CALL(renameat2, -1, 0, 1, -1, 2, 3),
        CALL(link, -1, -1, 0, -1, -1, 1),
        CALL(linkat, -1, 0, 1, -1, 2, 3),
        CALL(symlink, -1, -1, -1, -1, -1, 1),
        CALL(symlinkat, -1, -1, -1, -1, 1, 2),
    };
    return shapes;
}
#undef CALL

// The shape of a call number, or nullptr when it uses no file.
const CallShape* ShapeOf(long number) {
    static const std::map<long, const CallShape*> byNumber = [] {
        std::map<long, const CallShape*> m;
        for (const CallShape& s : Shapes())
            m[s.number] = &s;
        return m;
    }();
    const auto it = byNumber.find(number);
    return it == byNumber.end() ? nullptr : it->second;
}

// Reads memory of the stopped program; false when it cannot.
bool ReadMemory(pid_t pid, unsigned long long address, void* into, size_t size) {
    iovec local{into, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// Reads a NUL-terminated string of the stopped program, a page at most at a time.
std::string ReadString(pid_t pid, unsigned long long address) {
    std::string out;
    if (address == 0) return out;
    while (out.size() < PATH_MAX) {
        char chunk[256];
        const size_t toPage = 4096 - (address % 4096);
        const size_t size = std::min(sizeof chunk, toPage);
        if (!ReadMemory(pid, address, chunk, size)) break;
        const void* end = std::memchr(chunk, '\0', size);
        if (end) return out + std::string(chunk, static_cast<const char*>(end) - chunk);
        out.append(chunk, size);
        address += size;
    }
    return out;
}

// The target of a symbolic link of /proc, or "" when there is none.
std::string ProcLink(const std::string& path) {
    char buf[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// The path of a descriptor of the program.
std::string DescriptorPath(pid_t pid, long fd) {
    if (fd < 0) return "";
    return ProcLink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd));
}

// The inode of a descriptor's file of the program, or 0.
unsigned long DescriptorInode(pid_t pid, long fd) {
    struct stat st {};
    if (fd < 0) return 0;
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    return stat(link.c_str(), &st) == 0 ? static_cast<unsigned long>(st.st_ino) : 0;
}

// A path as the program means it, made absolute: relative to a directory descriptor or to its
// working directory, and /proc/self/fd/N taken as that descriptor's file.
std::string ResolvePath(pid_t pid, long dirFd, const std::string& path) {
    const std::string self = "/proc/self/fd/";
    std::string out;
    if (path.empty()) {
        out = DescriptorPath(pid, dirFd);
    } else if (path.rfind(self, 0) == 0) {
        const size_t slash = path.find('/', self.size());
        out = DescriptorPath(pid, std::atol(path.c_str() + self.size()));
        if (slash != std::string::npos) out += path.substr(slash);
    } else if (path[0] == '/') {
        out = path;
    } else {
        const std::string base = static_cast<int>(dirFd) == AT_FDCWD
                                     ? ProcLink("/proc/" + std::to_string(pid) + "/cwd")
                                     : DescriptorPath(pid, dirFd);
        out = base + "/" + path;
    }
    while (out.size() > 2 && out.compare(out.size() - 2, 2, "/.") == 0)
        out.resize(out.size() - 2);
    return out;
}

// The inode a path of the program names, links not followed, or 0 when nothing is there.
unsigned long PathInode(pid_t pid, long dirFd, const std::string& raw, const std::string& path) {
    const std::string self = "/proc/self/fd/";
    if (raw.rfind(self, 0) == 0 && raw.find('/', self.size()) == std::string::npos)
        return DescriptorInode(pid, std::atol(raw.c_str() + self.size()));
    if (raw.empty()) return DescriptorInode(pid, dirFd);
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? static_cast<unsigned long>(st.st_ino) : 0;
}

// True when a path lies in the directory or is the directory.
bool InDirectory(const std::string& path, const std::string& dir) {
    return path == dir || path.rfind(dir + "/", 0) == 0;
}

// True for an fcntl command that sets or clears a byte-range lock.
bool IsLockCommand(unsigned long long cmd) {
    return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
}

// True for a call that hands back a copy of its descriptor.
bool DuplicatesDescriptor(const TracedCall& c) {
    if (c.number == SYS_dup || c.number == SYS_dup2 || c.number == SYS_dup3) return true;
    return c.number == SYS_fcntl && (c.args[1] == F_DUPFD || c.args[1] == F_DUPFD_CLOEXEC);
}

// True for a call that opens a new description of a file.
bool OpensDescription(long number) {
    return number == SYS_open || number == SYS_openat || number == SYS_openat2 ||
           number == SYS_creat;
}

// Makes a temporary file outside the directory under test, with these bytes.
std::string ScratchFile(const std::string& bytes) {
    std::string templ = "/tmp/quimbret-moment.XXXXXX";
    const int fd = mkstemp(templ.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    WriteFile(templ, bytes);
    return templ;
}

// Where the stopped program is in its code, as "file+0xOFFSET" of the mapping it lies in.
std::string CodeAddress(pid_t pid) {
    user_regs_struct regs{};
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return "";
    const std::string maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
    std::istringstream in(maps);
    for (std::string line; std::getline(in, line);) {
        unsigned long long begin = 0, end = 0, offset = 0;
        char perms[8] = {}, file[512] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %*s %*s %511s", &begin, &end, perms,
                        &offset, file) < 4)
            continue;
        if (regs.rip < begin || regs.rip >= end) continue;
        char text[600];
        std::snprintf(text, sizeof text, "%s+0x%llx", file, regs.rip - begin + offset);
        return text;
    }
    return "";
}

// Does nothing: its only use is to interrupt the tracer's wait when the limit is reached.
void OnAlarm(int) {}

// The tracer's side of one run: the descriptions it numbers and the call it is inside.
class Tracer {
  public:
    Tracer(const TraceOptions& options, pid_t pid, std::string dir)
        : options_(options), pid_(pid), dir_(std::move(dir)) {}

    // Handles a stop at the entry of a call.
    void Entry(const __ptrace_syscall_info& info) {
        current_.reset();
        const CallShape* shape = ShapeOf(static_cast<long>(info.entry.nr));
        if (!shape) return;
        TracedCall c;
        c.number = shape->number;
        for (int i = 0; i < 6; ++i)
            c.args[i] = info.entry.args[i];
        if (shape->fd >= 0) {
            const long fd = static_cast<int>(c.args[shape->fd]);
            if (shape->number == SYS_mmap && fd < 0) return;
            c.path = DescriptorPath(pid_, fd);
            c.inode = DescriptorInode(pid_, fd);
            c.description = DescriptionOf(fd);
        }
        if (shape->pathArg >= 0) {
            const long dirFd =
                shape->dirFd >= 0 ? static_cast<int>(c.args[shape->dirFd]) : AT_FDCWD;
            const std::string raw = ReadString(pid_, c.args[shape->pathArg]);
            c.path = ResolvePath(pid_, dirFd, raw);
            c.inode = PathInode(pid_, dirFd, raw, c.path);
        }
        if (shape->fd2 >= 0) {
            const long fd = static_cast<int>(c.args[shape->fd2]);
            c.path2 = DescriptorPath(pid_, fd);
            c.inode2 = DescriptorInode(pid_, fd);
            c.description2 = DescriptionOf(fd);
        }
        if (shape->pathArg2 >= 0) {
            const long dirFd =
                shape->dirFd2 >= 0 ? static_cast<int>(c.args[shape->dirFd2]) : AT_FDCWD;
            const std::string raw = ReadString(pid_, c.args[shape->pathArg2]);
            c.path2 = ResolvePath(pid_, dirFd, raw);
            c.inode2 = PathInode(pid_, dirFd, raw, c.path2);
        }
        // Writes to the standard descriptors are kept too: where they land is part of the rules.
        const bool standardWrite = WritesBytes(c.number) && shape->fd == 0 && c.args[0] <= 2;
        if (!InDirectory(c.path, dir_) && !InDirectory(c.path2, dir_) && !standardWrite) return;
        if (c.number == SYS_fcntl && IsLockCommand(c.args[1])) {
            struct flock lock {};
            if (ReadMemory(pid_, c.args[2], &lock, sizeof lock)) {
                c.lockCall = true;
                c.lockType = lock.l_type;
                c.lockStart = lock.l_start;
                c.lockLength = lock.l_len;
            }
        }
        if ((c.number == SYS_write || c.number == SYS_pwrite64) && !options_.logPath.empty() &&
            c.path == options_.logPath) {
            c.data.resize(std::min<unsigned long long>(c.args[2], 4096));
            if (!ReadMemory(pid_, c.args[1], c.data.data(), c.data.size())) c.data.clear();
        }
        c.moment = next_++;
        const Injection injection = options_.onEntry ? options_.onEntry(c) : Injection{};
        Apply(injection, c);
        current_ = c;
    }

    // Handles a stop at the exit of a call: its result, and the descriptors it made or closed.
    void Exit(const __ptrace_syscall_info& info, std::vector<TracedCall>& calls) {
        if (!current_) return;
        TracedCall c = *current_;
        current_.reset();
        c.result = info.exit.rval;
        if (failWith_ != 0) {
            user_regs_struct regs{};
            ptrace(PTRACE_GETREGS, pid_, nullptr, &regs);
            regs.rax = static_cast<unsigned long long>(-failWith_);
            ptrace(PTRACE_SETREGS, pid_, nullptr, &regs);
            c.result = -failWith_;
            failWith_ = 0;
        }
        if (c.result >= 0 && OpensDescription(c.number))
            c.description = descriptions_[c.result] = nextDescription_++;
        if (c.result >= 0 && DuplicatesDescriptor(c))
            descriptions_[c.result] = DescriptionOf(static_cast<int>(c.args[0]));
        if (c.number == SYS_close) descriptions_.erase(static_cast<int>(c.args[0]));
        calls.push_back(c);
        if (options_.onExit) options_.onExit(calls.back(), pid_);
    }

  private:
    // The description a descriptor stands for, numbered when first met.
    long DescriptionOf(long fd) {
        const auto it = descriptions_.find(fd);
        if (it != descriptions_.end()) return it->second;
        return descriptions_[fd] = nextDescription_++;
    }

    // Makes the call fail, shortens it or kills the program, as asked.
    void Apply(const Injection& injection, TracedCall& c) {
        if (injection.kind == Injection::Kill) {
            kill(pid_, SIGKILL);
            c.injected = true;
        } else if (injection.kind == Injection::Fail) {
            // Linux releases a descriptor even when close reports a failure: a close runs and
            // only its result is made the failure. Any other call is skipped.
            if (c.number != SYS_close) {
                user_regs_struct regs{};
                ptrace(PTRACE_GETREGS, pid_, nullptr, &regs);
                regs.orig_rax = static_cast<unsigned long long>(-1);
                ptrace(PTRACE_SETREGS, pid_, nullptr, &regs);
            }
            failWith_ = injection.error;
            c.injected = true;
        } else if (injection.kind == Injection::Shorten &&
                   (c.number == SYS_write || c.number == SYS_pwrite64) && c.args[2] > 1) {
            user_regs_struct regs{};
            ptrace(PTRACE_GETREGS, pid_, nullptr, &regs);
            regs.rdx = c.args[2] / 2;
            ptrace(PTRACE_SETREGS, pid_, nullptr, &regs);
            c.injected = true;
        }
    }

    const TraceOptions& options_;
    pid_t pid_;
    std::string dir_;
    int next_ = 0;
    int failWith_ = 0;
    std::optional<TracedCall> current_;
    std::map<long, long> descriptions_;
    long nextDescription_ = 0;
};

// In the forked child: sets up descriptors, directory and environment, waits for the tracer and
// becomes the program.
[[noreturn]] void StartChild(const TraceOptions& options, const std::string& in,
                             const std::string& out, const std::string& err) {
    const int inFd = open(in.c_str(), O_RDONLY);
    const int outFd = open(out.c_str(), O_WRONLY | O_TRUNC);
    const int errFd = open(err.c_str(), O_WRONLY | O_TRUNC);
    if (inFd < 0 || outFd < 0 || errFd < 0) _exit(120);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    close(inFd);
    close(outFd);
    close(errFd);
    for (int fd : options.closed)
        close(fd);
    if (chdir(options.dir.c_str()) != 0) _exit(121);
    for (const std::string& setting : options.env)
        putenv(const_cast<char*>(setting.c_str()));
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(122);
    raise(SIGSTOP);
    const std::string program = TracedProgramPath();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : options.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

} // namespace

// The program the tracer runs.
std::string TracedProgramPath() {
    const char* other = getenv("QUIMBRET_MOMENTS_PROGRAM");
    return other && *other ? other : QUIMBRET_BINARY;
}

// Runs the program to its end under the tracer.
TraceResult TraceProgram(const TraceOptions& options) {
    char real[PATH_MAX];
    if (!realpath(options.dir.c_str(), real)) throw std::runtime_error("no such directory");
    const std::string in = ScratchFile(options.input), out = ScratchFile(""), err = ScratchFile("");
    TraceResult result;
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) StartChild(options, in, out, err);
    result.pid = pid;

    struct sigaction alarmAction {};
    alarmAction.sa_handler = OnAlarm;
    struct sigaction previous {};
    sigaction(SIGALRM, &alarmAction, &previous);
    itimerval limit{};
    limit.it_value.tv_sec = options.limit.count() / 1000;
    limit.it_value.tv_usec = (options.limit.count() % 1000) * 1000;
    setitimer(ITIMER_REAL, &limit, nullptr);

    Tracer tracer(options, pid, real);
    int status = 0;
    bool started = false;
    for (;;) {
        const pid_t got = waitpid(pid, &status, __WALL);
        if (got < 0 && errno == EINTR) {
            result.hung = true;
            kill(pid, SIGKILL);
            continue;
        }
        if (got < 0) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        int deliver = 0;
        const int stop = WSTOPSIG(status);
        if (!started) {
            ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                   PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC);
            started = true;
        } else if (stop == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY) tracer.Entry(info);
            if (info.op == PTRACE_SYSCALL_INFO_EXIT) tracer.Exit(info, result.calls);
        } else if ((status >> 16) == 0) {
            deliver = stop; // a signal for the program: hand it on
            if (stop == SIGSEGV || stop == SIGBUS || stop == SIGILL || stop == SIGFPE ||
                stop == SIGABRT)
                result.crashedAt = CodeAddress(pid);
        }
        ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
    }
    limit = itimerval{};
    setitimer(ITIMER_REAL, &limit, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.output = ReadFile(out);
    result.errors = ReadFile(err);
    unlink(in.c_str());
    unlink(out.c_str());
    unlink(err.c_str());
    return result;
}

// The name of a system call number, or its number as text.
std::string SyscallName(long number) {
    const CallShape* shape = ShapeOf(number);
    return shape ? shape->name : std::to_string(number);
}

// True for the calls that change a file's bytes.
bool WritesBytes(long number) {
    return number == SYS_write || number == SYS_pwrite64 || number == SYS_writev ||
           number == SYS_pwritev || number == SYS_pwritev2 || number == SYS_copy_file_range ||
           number == SYS_sendfile || number == SYS_ftruncate || number == SYS_fallocate;
}

} // namespace quimbret::test
