// The other program of a moment, run in a forked process: each act, its report and its wait.

#include "moments/other_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "moments/moment_fixture.h"
#include "support/syscall_tracer.h"
#include "support/temp_dir.h"

namespace quimbret::test {

namespace {

using std::chrono::milliseconds;

// How long the harness waits for the act's first step before it lets the program go on: an open
// can wait for the program's lease, which only the running program lets go.
constexpr milliseconds FirstStepWait{150};
// How long a held file or mapping stays held.
constexpr milliseconds HoldTime{30};
// How long a lock and an open are held to outlast the program's waits for them.
constexpr milliseconds LongHoldTime{3400};

// Bytes as hexadecimal text.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Hexadecimal text as bytes.
std::string Unhex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// The act's side: reports lines and tells the harness when its first step is done.
class Actor {
  public:
    Actor(std::string dir, int moment, int ackFd, int releaseFd, const std::string& reportPath)
        : dir_(std::move(dir)), moment_(moment), ackFd_(ackFd), releaseFd_(releaseFd),
          report_(reportPath) {}

    // Waits until the harness says the program has ended (its end of the pipe closes).
    void WaitForRelease() {
        pollfd p{releaseFd_, POLLIN, 0};
        poll(&p, 1, 10000);
    }

    // Tells the harness the first step is done (once).
    void Ack() {
        if (ackFd_ < 0) return;
        // The harness may have stopped waiting (an open waited for the program's lease).
        const char byte = 1;
        if (write(ackFd_, &byte, 1) != 1 && errno != EPIPE) Trouble("could not tell the harness");
        close(ackFd_);
        ackFd_ = -1;
    }
    // Reports something that went wrong.
    void Trouble(const std::string& text) { report_ << "X " << text << "\n" << std::flush; }
    // Reports a write that landed and must be found afterwards.
    void Wrote(const std::string& name, size_t offset, const std::string& bytes) {
        report_ << "W " << Hex(name) << " " << offset << " " << Hex(bytes) << "\n" << std::flush;
    }
    // Reports a profile appended.
    void Appended(const ProfileRecord& r) {
        report_ << "A "
                << Hex(std::string(reinterpret_cast<const char*>(r.bytes.data()), RecordSize))
                << "\n"
                << std::flush;
    }
    // Reports the inode of a file held open.
    void Held(int fd) {
        struct stat st {};
        if (fstat(fd, &st) == 0) report_ << "H " << st.st_ino << "\n" << std::flush;
    }
    // Reports a name something was put at.
    void Put(const std::string& name) { report_ << "P " << name << "\n" << std::flush; }
    // Reports how the second copy of the program ended.
    void CopyEnded(int status) { report_ << "S " << status << "\n" << std::flush; }
    // Reports the act finished.
    void Done() { report_ << "D\n" << std::flush; }

    // An eight-byte stamp, unique to the moment and the kind of write.
    std::string Stamp(char kind) const {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%c%07d", kind, moment_);
        return std::string(buf, 8);
    }
    // The path of a name in the directory.
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // The directory.
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
    int moment_;
    int ackFd_;
    int releaseFd_;
    std::ofstream report_;
};

// The offset of the target's record in an open profile file, or -1.
off_t FindTarget(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return -1;
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return -1;
    const auto records = Split(bytes);
    for (size_t i = 0; i < records.size(); ++i)
        if (NameOf(records[i]) == TargetName) return static_cast<off_t>(i * RecordSize);
    return -1;
}

// Writes a stamp into the target's tail at a place of its own; reports it when it landed.
void StampTarget(Actor& a, int fd, off_t record, size_t place, char kind) {
    const std::string stamp = a.Stamp(kind);
    const size_t offset = fields::recordTail.offset + place;
    if (pwrite(fd, stamp.data(), stamp.size(), record + static_cast<off_t>(offset)) == 8)
        a.Wrote(TargetName, offset, stamp);
    else
        a.Trouble(std::string("a write of the other program failed: ") + std::strerror(errno));
}

// True when the file open on a descriptor is the one named KELVARO.USR now.
bool IsNamed(Actor& a, int fd) {
    struct stat held {
    }, named{};
    return fstat(fd, &held) == 0 && stat(a.Path("KELVARO.USR").c_str(), &named) == 0 &&
           held.st_ino == named.st_ino;
}

// Says so when the file held is no longer the one named KELVARO.USR. An open that raced the
// rebuild's exchange (it waited on the lease and found the old file once it returned) was
// never the named file's holder: what it writes there is taken over, which the end's check of
// every write sees.
void CheckStillNamed(Actor& a, int fd, bool namedWhenOpened, const char* what) {
    if (namedWhenOpened && !IsNamed(a, fd))
        a.Trouble(std::string(what) + " was taken from its name while another process held it");
}

// An unlocked write to one field of the target.
void UnlockedWrite(Actor& a) {
    const int fd = open(a.Path("KELVARO.USR").c_str(), O_RDWR);
    a.Ack();
    if (fd < 0) return a.Trouble("could not open KELVARO.USR");
    const off_t at = FindTarget(fd);
    if (at < 0) a.Trouble("the target was not in KELVARO.USR");
    if (at >= 0) StampTarget(a, fd, at, 0, 'U');
    close(fd);
}

// A read-change-write of the target under a write lock on its record.
void LockedChange(Actor& a) {
    const int fd = open(a.Path("KELVARO.USR").c_str(), O_RDWR);
    a.Ack();
    if (fd < 0) return a.Trouble("could not open KELVARO.USR");
    for (int attempt = 0; attempt < 3; ++attempt) {
        const off_t at = FindTarget(fd);
        if (at < 0) break;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = at;
        lock.l_len = RecordSize;
        if (fcntl(fd, F_OFD_SETLKW, &lock) != 0) break;
        ProfileRecord r;
        const bool same =
            pread(fd, r.bytes.data(), RecordSize, at) == RecordSize && NameOf(r) == TargetName;
        if (same) StampTarget(a, fd, at, 8, 'L');
        lock.l_type = F_UNLCK;
        fcntl(fd, F_OFD_SETLK, &lock);
        if (same) return (void)close(fd);
    }
    a.Trouble("the target was not in KELVARO.USR");
    close(fd);
}

// A new profile appended after the last whole record.
void Append(Actor& a, int moment) {
    const int fd = open(a.Path("KELVARO.USR").c_str(), O_RDWR);
    a.Ack();
    if (fd < 0) return a.Trouble("could not open KELVARO.USR");
    struct stat st {};
    fstat(fd, &st);
    const off_t at = st.st_size / RecordSize * RecordSize;
    const ProfileRecord added =
        MakeProfile({.name = "NEWCOMER " + std::to_string(moment),
                     .date = DateText(DaysBefore(SystemClock().Today(), 1))});
    if (pwrite(fd, added.bytes.data(), RecordSize, at) == RecordSize)
        a.Appended(added);
    else
        a.Trouble("an append failed");
    close(fd);
}

// The file held open a while, then the target written through the same descriptor at the
// record number it had when opened.
void HeldOpen(Actor& a, bool readOnly) {
    const int fd = open(a.Path("KELVARO.USR").c_str(), readOnly ? O_RDONLY : O_RDWR);
    if (fd < 0) {
        a.Ack();
        return a.Trouble("could not open KELVARO.USR");
    }
    const bool namedWhenOpened = IsNamed(a, fd);
    a.Held(fd);
    const off_t at = FindTarget(fd);
    a.Ack();
    std::this_thread::sleep_for(HoldTime);
    if (at < 0) a.Trouble("the target was not in KELVARO.USR");
    if (at >= 0 && !readOnly) StampTarget(a, fd, at, 16, 'H');
    CheckStillNamed(a, fd, namedWhenOpened,
                    readOnly ? "a file open for reading" : "a file open for writing");
    close(fd);
}

// The target's record locked and the file held open past the program's waits (3 s each).
void HeldPastTheWait(Actor& a) {
    const int fd = open(a.Path("KELVARO.USR").c_str(), O_RDWR);
    if (fd < 0) {
        a.Ack();
        return a.Trouble("could not open KELVARO.USR");
    }
    a.Held(fd);
    const off_t at = FindTarget(fd);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = RecordSize;
    a.Ack();
    // Waits while the program holds the records itself (its pass or its last look).
    if (at < 0 || fcntl(fd, F_OFD_SETLKW, &lock) != 0) a.Trouble("could not lock the target");
    std::this_thread::sleep_for(LongHoldTime);
    close(fd);
}

// The file mapped shared and the target written through the mapping after a while.
void SharedMapping(Actor& a) {
    const int fd = open(a.Path("KELVARO.USR").c_str(), O_RDWR);
    if (fd < 0) {
        a.Ack();
        return a.Trouble("could not open KELVARO.USR");
    }
    const bool namedWhenOpened = IsNamed(a, fd);
    a.Held(fd);
    struct stat st {};
    fstat(fd, &st);
    const off_t at = FindTarget(fd);
    void* map = st.st_size > 0 ? mmap(nullptr, static_cast<size_t>(st.st_size),
                                      PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                               : MAP_FAILED;
    a.Ack();
    if (map == MAP_FAILED || at < 0) {
        close(fd);
        return a.Trouble("could not map the target");
    }
    std::this_thread::sleep_for(HoldTime);
    const std::string stamp = a.Stamp('M');
    const size_t offset = fields::recordTail.offset + 24;
    std::memcpy(static_cast<char*>(map) + at + static_cast<off_t>(offset), stamp.data(), 8);
    a.Wrote(TargetName, offset, stamp);
    std::this_thread::sleep_for(milliseconds(5));
    CheckStillNamed(a, fd, namedWhenOpened, "a mapped file");
    munmap(map, static_cast<size_t>(st.st_size));
    close(fd);
}

// Puts a link, a FIFO or a held file at a name by renaming it there in one step.
void PutAt(Actor& a, const std::string& name, Act act) {
    const std::string scratch = a.Path("put.tmp");
    int held = -1;
    bool made = false;
    if (act == Act::FifoAtTemp || act == Act::FifoAtLog) {
        made = mkfifo(scratch.c_str(), 0644) == 0;
    } else if (act == Act::HeldFileAtTemp) {
        held = open(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        made = held >= 0 && write(held, "HELD", 4) == 4;
    } else {
        made = symlink(VictimName, scratch.c_str()) == 0;
    }
    if (made && rename(scratch.c_str(), a.Path(name).c_str()) == 0)
        a.Put(name);
    else
        a.Trouble("could not put something at " + name);
    if (held >= 0) a.Held(held);
    a.Ack();
    if (held < 0) return;
    a.WaitForRelease();
    struct stat st {};
    if (fstat(held, &st) == 0 && st.st_nlink == 0)
        a.Trouble("a TEMP another process held was removed");
    close(held);
}

// A copy of KELVARO.USR put in its place, as an editor saves a file.
void SwappedFile(Actor& a) {
    const std::string bytes = ReadFile(a.Path("KELVARO.USR"));
    WriteFile(a.Path("put.tmp"), bytes);
    if (rename(a.Path("put.tmp").c_str(), a.Path("KELVARO.USR").c_str()) == 0) a.Put("KELVARO.USR");
    a.Ack();
}

// A second copy of the program dropping the deleted profiles meanwhile.
void SecondCopy(Actor& a) {
    const pid_t copy = fork();
    if (copy == 0) {
        if (chdir(a.dir().c_str()) != 0) _exit(121);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setenv("QUIMBRET_LOG", a.Path(LogName).c_str(), 1);
        const std::string program = TracedProgramPath();
        execl(program.c_str(), program.c_str(), "--rebuild", "KELVARO.CFG", nullptr);
        _exit(127);
    }
    a.Ack();
    int status = 0;
    waitpid(copy, &status, 0);
    a.CopyEnded(status);
}

// Runs one act in the forked process.
void RunAct(Act act, Actor& a, pid_t target, int moment) {
    switch (act) {
    case Act::UnlockedWrite:
        return UnlockedWrite(a);
    case Act::LockedChange:
        return LockedChange(a);
    case Act::Append:
        return Append(a, moment);
    case Act::HeldOpen:
        return HeldOpen(a, false);
    case Act::HeldReadOnly:
        return HeldOpen(a, true);
    case Act::SharedMapping:
        return SharedMapping(a);
    case Act::HeldPastTheWait:
        return HeldPastTheWait(a);
    case Act::LinkAtTemp:
    case Act::FifoAtTemp:
    case Act::HeldFileAtTemp:
        return PutAt(a, "TEMP", act);
    case Act::LinkAtBackup:
        return PutAt(a, "KELVARO.BAK", act);
    case Act::LinkAtScratch:
        return PutAt(a, "KELVARO.BAK." + std::to_string(target), act);
    case Act::FifoAtLog:
        return PutAt(a, LogName, act);
    case Act::SwappedFile:
        return SwappedFile(a);
    case Act::SecondCopy:
        return SecondCopy(a);
    case Act::Signal:
        return;
    }
}

} // namespace

// Every act, in a fixed order.
const std::vector<Act>& AllActs() {
    static const std::vector<Act> acts = {
        Act::UnlockedWrite,  Act::LockedChange,  Act::Append,          Act::HeldOpen,
        Act::HeldReadOnly,   Act::SharedMapping, Act::HeldPastTheWait, Act::LinkAtTemp,
        Act::LinkAtBackup,   Act::LinkAtScratch, Act::FifoAtTemp,      Act::FifoAtLog,
        Act::HeldFileAtTemp, Act::SwappedFile,   Act::SecondCopy,      Act::Signal,
    };
    return acts;
}

// The name of an act.
const char* ActName(Act act) {
    switch (act) {
    case Act::UnlockedWrite:
        return "unlocked-write";
    case Act::LockedChange:
        return "locked-change";
    case Act::Append:
        return "append";
    case Act::HeldOpen:
        return "held-open";
    case Act::HeldReadOnly:
        return "held-read-only";
    case Act::SharedMapping:
        return "shared-mapping";
    case Act::HeldPastTheWait:
        return "held-past-the-wait";
    case Act::LinkAtTemp:
        return "link-at-temp";
    case Act::LinkAtBackup:
        return "link-at-backup";
    case Act::LinkAtScratch:
        return "link-at-backup-scratch";
    case Act::FifoAtTemp:
        return "fifo-at-temp";
    case Act::FifoAtLog:
        return "fifo-at-log";
    case Act::HeldFileAtTemp:
        return "held-file-at-temp";
    case Act::SwappedFile:
        return "swapped-file";
    case Act::SecondCopy:
        return "second-copy";
    case Act::Signal:
        return "signal";
    }
    return "?";
}

// Starts the act and waits briefly for its first step.
OtherProgram::OtherProgram(Act act, const std::string& dir, pid_t target, int moment) {
    char templ[] = "/tmp/quimbret-other.XXXXXX";
    const int fd = mkstemp(templ);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    reportPath_ = templ;
    if (act == Act::Signal) {
        signalSent_ = moment % 2 == 0 ? SIGTERM : SIGHUP;
        kill(target, signalSent_);
        finished_ = true;
        return;
    }
    int ack[2], release[2];
    if (pipe(ack) != 0 || pipe(release) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(ack[0]);
        close(release[1]);
        signal(SIGPIPE, SIG_IGN);
        alarm(15);
        Actor actor(dir, moment, ack[1], release[0], reportPath_);
        RunAct(act, actor, target, moment);
        actor.Ack();
        actor.Done();
        _exit(0);
    }
    close(ack[1]);
    close(release[0]);
    releaseFd_ = release[1];
    pollfd p{ack[0], POLLIN, 0};
    poll(&p, 1, static_cast<int>(FirstStepWait.count()));
    close(ack[0]);
}

OtherProgram::~OtherProgram() {
    if (releaseFd_ >= 0) close(releaseFd_);
    if (pid_ > 0 && !finished_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(reportPath_.c_str());
}

// Waits for the other program's end and reads its report.
OtherReport OtherProgram::Finish() {
    OtherReport report;
    report.signalSent = signalSent_;
    report.pid = pid_;
    if (releaseFd_ >= 0) close(releaseFd_);
    releaseFd_ = -1;
    if (pid_ > 0 && !finished_) waitpid(pid_, &report.waitStatus, 0);
    finished_ = true;
    if (pid_ < 0) report.finished = true;
    std::istringstream in(ReadFile(reportPath_));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "D") {
            report.finished = true;
        } else if (kind == "W") {
            std::string name, bytes;
            OtherWrite w;
            words >> name >> w.offset >> bytes;
            w.name = Unhex(name);
            w.bytes = Unhex(bytes);
            report.writes.push_back(w);
        } else if (kind == "A") {
            std::string bytes;
            words >> bytes;
            report.appends.push_back(Split(Unhex(bytes)).at(0));
        } else if (kind == "X") {
            report.troubles.push_back(line.substr(2));
        } else if (kind == "H") {
            unsigned long inode = 0;
            words >> inode;
            report.held.push_back(inode);
        } else if (kind == "P") {
            std::string name;
            words >> name;
            report.putNames.push_back(name);
        } else if (kind == "S") {
            words >> report.copyStatus;
        }
    }
    return report;
}

} // namespace quimbret::test
