// The checks run when a moment's run has ended: the contract from outside, the protocol from
// the recorded calls.

#include "moments/moment_checks.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <linux/fs.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/temp_dir.h"

namespace quimbret::test {

namespace {

// The part of a record's tail the other program stamps; compared apart, as its own writes.
constexpr size_t StampBegin = 784;
constexpr size_t StampEnd = 784 + 32;

// The last part of a path.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string deleted = " (deleted)";
    if (base.size() > deleted.size() &&
        base.compare(base.size() - deleted.size(), deleted.size(), deleted) == 0)
        base.resize(base.size() - deleted.size());
    return base;
}

// The directory of a path.
std::string DirName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The bytes of a regular file, read without blocking on whatever else may stand at the name (a
// FIFO put there would block an open for reading); "" and false in `regular` for anything else.
std::string ReadRegular(const std::string& path, bool* regular = nullptr) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    const bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) *regular = ok;
    if (fd >= 0) close(fd);
    return ok ? ReadFile(path) : "";
}

// True when two records are equal outside the other program's stamps.
bool SameOutsideStamps(const ProfileRecord& a, const ProfileRecord& b) {
    return std::equal(a.bytes.begin(), a.bytes.begin() + StampBegin, b.bytes.begin()) &&
           std::equal(a.bytes.begin() + StampEnd, a.bytes.end(), b.bytes.begin() + StampEnd);
}

// The records of a file without the profiles the other program appended; false in `ok` when an
// appended one is neither as appended nor as the operation leaves it.
std::vector<ProfileRecord> WithoutAppends(const std::vector<ProfileRecord>& records,
                                          const OtherReport& other, OperationKind kind, bool& ok) {
    std::vector<ProfileRecord> out;
    ok = true;
    for (const ProfileRecord& r : records) {
        const auto added =
            std::find_if(other.appends.begin(), other.appends.end(),
                         [&](const ProfileRecord& a) { return NameOf(a) == NameOf(r); });
        if (added == other.appends.end()) {
            out.push_back(r);
        } else if (!SameOutsideStamps(r, *added) && !SameOutsideStamps(r, Changed(kind, *added))) {
            ok = false;
        }
    }
    return out;
}

// True when the records are exactly the expected ones, outside the stamps.
bool SameRecords(const std::vector<ProfileRecord>& got, const std::vector<ProfileRecord>& want) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i)
        if (!SameOutsideStamps(got[i], want[i])) return false;
    return true;
}

// True when every record is as it was or as the operation leaves it, none missing (but for one
// caught midway).
bool AsBeforeOrChanged(const std::vector<ProfileRecord>& got,
                       const std::vector<ProfileRecord>& before, OperationKind kind) {
    if (got.size() != before.size()) return false;
    // A change writes its spans one by one, each with one call: the record being changed when
    // the run stopped (or when another program copied the file) may hold some spans, or part of
    // one, new and the rest old. One record at most, and every byte of it old or new.
    int midway = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const ProfileRecord changed = Changed(kind, before[i]);
        if (SameOutsideStamps(got[i], before[i]) || SameOutsideStamps(got[i], changed)) continue;
        for (size_t b = 0; b < RecordSize; ++b) {
            if (b >= StampBegin && b < StampEnd) continue;
            if (got[i].bytes[b] != before[i].bytes[b] && got[i].bytes[b] != changed.bytes[b])
                return false;
        }
        if (++midway > 1) return false;
    }
    return true;
}

// True when a file replaced in the middle of an operation and then rebuilt holds the
// records in their order, each as it was or as the operation leaves it, and lacks only records
// the operation drops: the marks written before the other program's copy are dropped with it,
// those written after went to the file it replaced.
bool RebuiltPartway(const std::vector<ProfileRecord>& got, const std::vector<ProfileRecord>& before,
                    OperationKind kind) {
    size_t g = 0;
    for (const ProfileRecord& was : before) {
        const ProfileRecord changed = Changed(kind, was);
        if (g < got.size() &&
            (SameOutsideStamps(got[g], was) || SameOutsideStamps(got[g], changed))) {
            ++g;
            continue;
        }
        if (changed.DeletedFlag() == 0 && was.DeletedFlag() == 0) return false; // a record lost
    }
    return g == got.size();
}

// The names of the records, for a report.
std::string Names(const std::vector<ProfileRecord>& records) {
    std::string out;
    for (const ProfileRecord& r : records)
        out += (out.empty() ? "" : ", ") + NameOf(r);
    return "[" + out + "]";
}

// True when the run ended by the kill the harness injected.
bool KilledByHarness(const MomentRun& run) {
    return run.injection.kind == Injection::Kill && run.trace.signal == SIGKILL;
}

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// True when a line starts with a prefix.
bool StartsWith(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

// True for the acts the program must live with and finish: brief writes, locks, opens, maps.
bool LivedWith(const std::optional<Act>& act) {
    return act == Act::UnlockedWrite || act == Act::LockedChange || act == Act::Append ||
           act == Act::HeldOpen || act == Act::HeldReadOnly || act == Act::SharedMapping;
}

// The name a signal is told by.
std::string SignalName(int sig) {
    return sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : sig == SIGINT ? "SIGINT" : "SIG";
}

// True for the line that says why the log file was not written (the work goes on).
bool LogTrouble(const std::string& line) {
    return StartsWith(line, "quimbret: ") &&
           line.find("(audit log not written)") != std::string::npos;
}

// Checks the status and standard error against the ways out the README lists.
void CheckEnding(const MomentRun& run, std::vector<std::string>& out) {
    const TraceResult& t = run.trace;
    const bool signalAct = run.act == Act::Signal;
    if (t.hung) return out.push_back("the program hung and was killed");
    if (t.signal != 0) {
        if (KilledByHarness(run)) return;
        if (!(signalAct && run.operation->menu && t.signal == run.other.signalSent))
            out.push_back("the program died of signal " + std::to_string(t.signal) +
                          (t.crashedAt.empty() ? "" : " at " + t.crashedAt));
        return;
    }
    const auto lines = Lines(t.errors);
    if (t.exitStatus == 0) {
        for (const std::string& line : lines)
            if (!StartsWith(line, "quimbret: warning: ") && !LogTrouble(line))
                out.push_back("status 0 with a line on standard error: " + line);
        return;
    }
    if (t.errors.find("pid " + std::to_string(t.pid) + " ") != std::string::npos ||
        t.errors.find("pid " + std::to_string(t.pid) + ",") != std::string::npos)
        out.push_back("standard error names the program itself as a holder: " + t.errors);
    if (t.exitStatus == 255 && run.quiet) return;
    if (t.exitStatus == 255 && LivedWith(run.act)) {
        out.push_back("refused under another program's brief act: " + t.errors);
        return;
    }
    // Where holders are named, the other program is among them.
    if (t.exitStatus == 255 && run.act == Act::HeldPastTheWait &&
        t.errors.find("pid ") != std::string::npos &&
        t.errors.find("pid " + std::to_string(run.other.pid)) == std::string::npos)
        out.push_back("the refusal does not name the other program (pid " +
                      std::to_string(run.other.pid) + "): " + t.errors);
    if (t.exitStatus == 255) {
        const bool told = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return StartsWith(l, "quimbret: ") && !StartsWith(l, "quimbret: warning: ");
        });
        if (!told) out.push_back("status 255 without its line on standard error");
        if (run.operation->menu &&
            t.output.find(" in module QUIMBRET at address ") == std::string::npos)
            out.push_back("status 255 without the report on the screen");
        return;
    }
    // A command's output that could not be written: the work is done, the status is 1. With
    // standard error closed, the line that says so goes nowhere.
    if (t.exitStatus == 1 && t.errors.find("quimbret: standard output: ") != std::string::npos)
        return;
    if (t.exitStatus == 1 && run.quiet && run.injected &&
        (run.injected->number == SYS_write || run.injected->number == SYS_writev))
        return;
    if (signalAct && !run.operation->menu && t.exitStatus == 128 + run.other.signalSent) {
        if (t.errors.find(SignalName(run.other.signalSent)) == std::string::npos)
            out.push_back("status " + std::to_string(t.exitStatus) +
                          " without the signal named on standard error");
        return;
    }
    out.push_back("exit status " + std::to_string(t.exitStatus) + "; standard error: " + t.errors);
}

// Checks that a failure the harness injected into a call that must not fail quietly was told.
void CheckFailureTold(const MomentRun& run, std::vector<std::string>& out) {
    if (run.injection.kind != Injection::Fail || !run.injected) return;
    if (run.injection.error != EIO && run.injection.error != ENOSPC) return;
    static const std::set<long> mustTell = {SYS_fsync,    SYS_fdatasync,      SYS_write,
                                            SYS_pwrite64, SYS_rename,         SYS_renameat2,
                                            SYS_linkat,   SYS_copy_file_range};
    if (!mustTell.count(run.injected->number)) return;
    if (run.trace.signal == 0 && run.trace.exitStatus == 0 && run.trace.errors.empty() &&
        !run.quiet)
        out.push_back("the failure of " + Describe(*run.injected) + " went untold (status 0)");
}

// Checks KELVARO.USR: whole, and as the run's ending allows.
void CheckProfileFile(const MomentRun& run, std::vector<std::string>& out) {
    const std::string path = run.dir + "/KELVARO.USR";
    if (!Exists(path)) return out.push_back("KELVARO.USR is missing");
    bool regular = false;
    const std::string bytes = ReadRegular(path, &regular);
    if (!regular) return out.push_back("KELVARO.USR is not a regular file");
    if (bytes.size() % RecordSize != 0)
        return out.push_back("KELVARO.USR is not whole records: " + std::to_string(bytes.size()) +
                             " bytes");
    const OperationKind kind = run.operation->kind;
    bool appendsOk = true;
    const auto got = WithoutAppends(Split(bytes), run.other, kind, appendsOk);
    if (!appendsOk) out.push_back("an appended profile was changed");
    const auto finished = Finished(kind, Originals());
    const bool done = run.trace.signal == 0 &&
                      (run.trace.exitStatus == 0 || (run.trace.exitStatus == 1 && !run.quiet));
    std::vector<std::vector<ProfileRecord>> allowed{finished};
    // A second copy that finished rebuilt before or after the operation; one that was refused
    // changed nothing.
    const int copy = run.other.copyStatus;
    const bool copyDone = run.act == Act::SecondCopy && WIFEXITED(copy) && WEXITSTATUS(copy) == 0;
    if (copyDone) allowed.push_back(RebuiltFrom(finished));
    // Review changes nothing in a file another copy replaced since the profile was shown, and
    // says so: the second copy's rebuild alone stands then.
    if (copyDone && kind == OperationKind::Review &&
        run.trace.errors.find("the file was replaced by another copy since it was shown") !=
            std::string::npos)
        allowed.push_back(RebuiltFrom(Originals()));
    // A restore after the second copy's rebuild puts back that rebuild's backup.
    if (copyDone && kind == OperationKind::Restore) allowed.push_back(Originals());
    // The other program's copy, read before the restore put the backup in place (its read
    // waited on the restore's lease), renamed over it afterwards: its own doing.
    if (run.act == Act::SwappedFile && kind == OperationKind::Restore)
        allowed.push_back(Originals());
    if (run.act == Act::SwappedFile && kind != OperationKind::Restore) {
        // The copy put in place is the file rebuilt; marks written into the replaced file
        // stay with it.
        if (!AsBeforeOrChanged(got, Originals(), kind) && !SameRecords(got, finished) &&
            !SameRecords(got, RebuiltFrom(Originals())) && !RebuiltPartway(got, Originals(), kind))
            out.push_back("KELVARO.USR is damaged: " + Names(got));
        return;
    }
    const bool asFinished = std::any_of(allowed.begin(), allowed.end(),
                                        [&](const auto& want) { return SameRecords(got, want); });
    if (done) {
        if (!asFinished)
            out.push_back("status 0 but KELVARO.USR is not what the finished operation leaves: " +
                          Names(got));
        return;
    }
    const bool partial = kind == OperationKind::Restore ? SameRecords(got, Originals())
                                                        : AsBeforeOrChanged(got, Originals(), kind);
    if (!asFinished && !partial) out.push_back("KELVARO.USR is damaged: " + Names(got));
}

// Checks that every write and append of the other program is in the file (for a restore, in the
// file or in the backup it replaced).
void CheckOtherWrites(const MomentRun& run, std::vector<std::string>& out) {
    std::vector<ProfileRecord> records = Split(ReadRegular(run.dir + "/KELVARO.USR"));
    if (run.operation->kind == OperationKind::Restore) {
        const auto backup = Split(ReadRegular(run.dir + "/KELVARO.BAK"));
        records.insert(records.end(), backup.begin(), backup.end());
    }
    for (const OtherWrite& w : run.other.writes) {
        const bool found = std::any_of(records.begin(), records.end(), [&](const ProfileRecord& r) {
            return NameOf(r) == w.name &&
                   std::equal(w.bytes.begin(), w.bytes.end(), r.bytes.begin() + w.offset);
        });
        if (!found)
            out.push_back("a write of the other program is lost: \"" + w.bytes + "\" to " + w.name);
    }
    for (const ProfileRecord& a : run.other.appends) {
        const bool found = std::any_of(records.begin(), records.end(), [&](const ProfileRecord& r) {
            return NameOf(r) == NameOf(a);
        });
        if (!found) out.push_back("a profile the other program appended is lost: " + NameOf(a));
    }
    for (const std::string& trouble : run.other.troubles)
        out.push_back("the other program: " + trouble);
    if (!run.other.finished)
        out.push_back("the other program did not finish (wait status " +
                      std::to_string(run.other.waitStatus) + ")");
    if (run.other.copyStatus != -2) {
        const int s = run.other.copyStatus;
        if (WIFSIGNALED(s) || (WEXITSTATUS(s) != 0 && WEXITSTATUS(s) != 255))
            out.push_back("the second copy ended with wait status " + std::to_string(s));
    }
}

// Checks the log: whole lines, and the records named are exactly the records written.
void CheckLog(const MomentRun& run, std::vector<std::string>& out) {
    const std::string path = run.dir + "/" + LogName;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const std::string text = ReadRegular(path);
    if (!text.empty() && text.back() != '\n') out.push_back("the log ends in a cut line");
    const auto errors = Lines(run.trace.errors);
    const bool untold = std::any_of(errors.begin(), errors.end(), LogTrouble);
    // With standard error closed, a log the injected failure kept from being written cannot be
    // told of: the trouble line goes nowhere.
    const bool logFailedQuietly =
        run.quiet && run.injected && Describe(*run.injected).find(LogName) != std::string::npos;
    if (KilledByHarness(run) || !run.logEveryRecord || untold || logFailedQuietly) return;
    const std::regex ours("^\\S+ quimbret\\[" + std::to_string(run.trace.pid) + "\\]: (.*)$");
    const std::regex named(" record ([0-9]+) \"");
    std::set<long> logged;
    for (const std::string& line : Lines(text)) {
        std::smatch m, n;
        if (!std::regex_match(line, m, ours)) continue;
        const std::string message = m[1].str();
        if (message.find("refused") != std::string::npos || StartsWith(message, "fatal:")) continue;
        if (std::regex_search(message, n, named)) logged.insert(std::stol(n[1].str()));
    }
    const auto written = RecordsWritten(run);
    const std::set<long> wrote(written.begin(), written.end());
    for (long r : wrote)
        if (!logged.count(r)) out.push_back("record " + std::to_string(r) + " written, not logged");
    for (long r : logged)
        if (!wrote.count(r)) out.push_back("record " + std::to_string(r) + " logged, not written");
}

// True when the run changed the profile file: a write into it, or a new file put at its name.
bool ChangedSomething(const MomentRun& run) {
    if (!RecordsWritten(run).empty()) return true;
    // Names exchanged and put back leave the file the operation found at the name.
    struct stat st {};
    if (stat((run.dir + "/KELVARO.USR").c_str(), &st) == 0 &&
        static_cast<unsigned long>(st.st_ino) == run.originalInode)
        return false;
    return std::any_of(run.trace.calls.begin(), run.trace.calls.end(), [](const TracedCall& c) {
        return (c.number == SYS_renameat2 || c.number == SYS_rename || c.number == SYS_renameat) &&
               c.result == 0 && BaseName(c.path2) == "KELVARO.USR";
    });
}

// Checks the backup: the file before this run when it changed something, else the earlier one.
void CheckBackup(const MomentRun& run, std::vector<std::string>& out) {
    if (run.act == Act::SecondCopy || run.act == Act::SwappedFile) return;
    // What the other program put at TEMP after the exchange took the replaced file's place there;
    // a restore keeps what it finds there as the backup.
    const bool putAtTemp =
        run.act == Act::HeldFileAtTemp || run.act == Act::LinkAtTemp || run.act == Act::FifoAtTemp;
    if (putAtTemp && run.operation->kind == OperationKind::Restore) return;
    // A restore that could not move the replaced file on from TEMP says so and leaves it there.
    // With standard error closed the warning goes nowhere: the replaced file at TEMP tells it.
    if (run.operation->kind == OperationKind::Restore &&
        (run.trace.errors.find("quimbret: warning: TEMP") != std::string::npos ||
         run.trace.errors.find("left as TEMP") != std::string::npos ||
         (run.quiet && Exists(run.dir + "/TEMP"))))
        return;
    const std::string path = run.dir + "/KELVARO.BAK";
    struct stat st {};
    const bool regular = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const std::string bytes = regular ? ReadRegular(path) : "";
    const bool earlier = bytes == Concat(EarlierBackup());
    bool appendsOk = true;
    const auto records = WithoutAppends(Split(bytes), run.other, run.operation->kind, appendsOk);
    const bool before =
        regular && bytes.size() % RecordSize == 0 && appendsOk && SameRecords(records, Originals());
    // A link the other program put there after the backup was made is its own doing.
    const bool linkLeft =
        run.act == Act::LinkAtBackup && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (linkLeft) return;
    if (KilledByHarness(run)) {
        if (!earlier && !before && !linkLeft) out.push_back("KELVARO.BAK is damaged after a kill");
        return;
    }
    if (ChangedSomething(run)) {
        if (!before) out.push_back("KELVARO.BAK is not the file before this operation");
    } else if (!earlier && !linkLeft) {
        out.push_back(std::string("KELVARO.BAK was replaced by an operation that changed nothing") +
                      (before ? " (it holds the file as it was)" : ""));
    }
}

// Checks that nothing is left in the directory that nobody holds, and the victim is untouched.
void CheckLeftovers(const MomentRun& run, std::vector<std::string>& out) {
    std::set<std::string> allowed = {".",           "..",          "KELVARO.CFG",
                                     "KELVARO.DAT", "KELVARO.USR", "KELVARO.BAK",
                                     "PICS",        LogName,       VictimName};
    allowed.insert(run.other.putNames.begin(), run.other.putNames.end());
    const bool killed = KilledByHarness(run);
    if (killed) allowed.insert("KELVARO.BAK." + std::to_string(run.trace.pid));
    DIR* d = opendir(run.dir.c_str());
    if (!d) return out.push_back("the directory cannot be read");
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (allowed.count(name)) continue;
        if (name == "KELVARO.LCK") {
            // The writing turn's lock file stays, as a lock file does: empty, a file of its own.
            struct stat st {};
            if (lstat((run.dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                st.st_size != 0 || st.st_nlink != 1)
                out.push_back("KELVARO.LCK is not the empty lock file of the writing turn");
            continue;
        }
        // A file the program could not remove once the work was done is told as a warning.
        const bool warned = run.trace.errors.find("quimbret: warning: ") != std::string::npos &&
                            run.trace.errors.find(name) != std::string::npos;
        if (warned || (run.quiet && run.trace.exitStatus == 0 && name == "TEMP")) continue;
        // With standard error closed, the warning about a name the failed call left goes
        // nowhere: the backup's scratch name that could not be removed.
        if (run.quiet && run.injected && StartsWith(name, "KELVARO.BAK.") &&
            Describe(*run.injected).find("KELVARO.BAK.pid") != std::string::npos)
            continue;
        if (name == "TEMP") {
            struct stat st {};
            lstat((run.dir + "/TEMP").c_str(), &st);
            const bool held = std::count(run.other.held.begin(), run.other.held.end(),
                                         static_cast<unsigned long>(st.st_ino)) > 0;
            if (killed || held) continue;
        }
        out.push_back("left behind: " + name);
    }
    closedir(d);
    if (ReadRegular(run.dir + "/" + VictimName) != VictimBytes)
        out.push_back("the victim a link led to was written");
}

// A set of byte ranges [begin, end).
class Ranges {
  public:
    // Adds a range.
    void Add(long long begin, long long end) {
        Remove(begin, end);
        ranges_[begin] = end;
        Merge();
    }
    // Takes a range away.
    void Remove(long long begin, long long end) {
        std::map<long long, long long> kept;
        for (const auto& [b, e] : ranges_) {
            if (e <= begin || b >= end) {
                kept[b] = e;
                continue;
            }
            if (b < begin) kept[b] = begin;
            if (e > end) kept[end] = e;
        }
        ranges_ = kept;
    }
    // True when the range lies wholly inside one held range.
    bool Covers(long long begin, long long end) const {
        auto it = ranges_.upper_bound(begin);
        if (it == ranges_.begin()) return false;
        --it;
        return it->first <= begin && it->second >= end;
    }

  private:
    // Joins ranges that touch.
    void Merge() {
        std::map<long long, long long> joined;
        for (const auto& [b, e] : ranges_) {
            if (!joined.empty() && std::prev(joined.end())->second >= b)
                std::prev(joined.end())->second = std::max(std::prev(joined.end())->second, e);
            else
                joined[b] = e;
        }
        ranges_ = joined;
    }
    std::map<long long, long long> ranges_;
};

// True for a lock call of an open file description (not of the process).
bool OfdLock(const TracedCall& c) {
    return c.args[1] == F_OFD_SETLK || c.args[1] == F_OFD_SETLKW;
}

// The inode a byte-writing call writes to.
unsigned long WriteTarget(const TracedCall& c) {
    return c.number == SYS_copy_file_range || c.number == SYS_sendfile ? c.inode2 : c.inode;
}

// The open file descriptions the program opened at the name KELVARO.USR (not its scratch files,
// even once one of them is given that name).
std::set<long> ProfileDescriptions(const MomentRun& run) {
    std::set<long> out;
    for (const TracedCall& c : run.trace.calls)
        if ((c.number == SYS_openat || c.number == SYS_open || c.number == SYS_openat2) &&
            c.result >= 0 && BaseName(c.path) == "KELVARO.USR")
            out.insert(c.description);
    return out;
}

// True when a call writes bytes through a description of the profile file.
bool WritesProfile(const TracedCall& c, const std::set<long>& profile) {
    if (!WritesBytes(c.number) || c.result <= 0) return false;
    const bool toSecond = c.number == SYS_copy_file_range || c.number == SYS_sendfile;
    return profile.count(toSecond ? c.description2 : c.description) > 0;
}

// Checks each write into the profile file: a pwrite, inside one record's change spans, while a
// write lock of this process covers the whole record.
void CheckRecordWrites(const MomentRun& run, std::vector<std::string>& out) {
    const std::set<long> profile = ProfileDescriptions(run);
    std::map<long, Ranges> byDescription;
    std::map<unsigned long, Ranges> byInode;
    const auto spans = ChangeSpans(run.operation->kind);
    for (const TracedCall& c : run.trace.calls) {
        if (c.lockCall && c.result == 0) {
            Ranges& r = OfdLock(c) ? byDescription[c.description] : byInode[c.inode];
            long long begin = c.lockStart;
            long long end = c.lockLength == 0 ? LLONG_MAX : c.lockStart + c.lockLength;
            if (c.lockLength < 0) {
                begin = c.lockStart + c.lockLength;
                end = c.lockStart;
            }
            if (c.lockType == F_WRLCK)
                r.Add(begin, end);
            else
                r.Remove(begin, end);
        }
        if (c.number == SYS_close && c.result == 0) byInode.erase(c.inode);
        if (!WritesProfile(c, profile)) continue;
        if (c.number != SYS_pwrite64) {
            out.push_back(Describe(c) + " writes into KELVARO.USR other than by one pwrite");
            continue;
        }
        const long long offset = static_cast<long long>(c.args[3]);
        const long long length = static_cast<long long>(c.args[2]);
        const long long record = offset / static_cast<long long>(RecordSize);
        const size_t from = static_cast<size_t>(offset % static_cast<long long>(RecordSize));
        const size_t to = from + static_cast<size_t>(length);
        const bool inSpan = std::any_of(spans.begin(), spans.end(), [&](const auto& s) {
            return s.first <= from && to <= s.second;
        });
        if (!inSpan)
            out.push_back(Describe(c) + " writes bytes " + std::to_string(from) + " to " +
                          std::to_string(to) + " of record " + std::to_string(record + 1) +
                          ", outside the change's spans");
        const long long begin = record * static_cast<long long>(RecordSize);
        const long long end = begin + static_cast<long long>(RecordSize);
        if (!byDescription[c.description].Covers(begin, end) &&
            !byInode[c.inode].Covers(begin, end))
            out.push_back(Describe(c) + " writes record " + std::to_string(record + 1) +
                          " without a write lock over all of its bytes");
    }
}

// True for a call that gives a file one of the names the program keeps.
bool NamesKeptFile(const TracedCall& c) {
    const bool renames = c.number == SYS_rename || c.number == SYS_renameat ||
                         c.number == SYS_renameat2 || c.number == SYS_linkat ||
                         c.number == SYS_link;
    const std::string name = BaseName(c.path2);
    return renames && c.result == 0 && (name == "KELVARO.USR" || name == "KELVARO.BAK");
}

// Checks that a file is flushed before it is given a kept name, and the directory after.
void CheckFlushes(const MomentRun& run, bool injected, std::vector<std::string>& out) {
    std::set<unsigned long> unflushed;
    const auto& calls = run.trace.calls;
    for (size_t i = 0; i < calls.size(); ++i) {
        const TracedCall& c = calls[i];
        if (WritesBytes(c.number) && c.result >= 0) unflushed.insert(WriteTarget(c));
        if (c.number == SYS_ioctl && c.args[1] == FICLONE && c.result == 0)
            unflushed.insert(c.inode);
        if ((c.number == SYS_fsync || c.number == SYS_fdatasync) && c.result == 0)
            unflushed.erase(c.inode);
        if (!NamesKeptFile(c)) continue;
        // The names going back puts the file that stood there before at its name again.
        if (unflushed.count(c.inode) && c.inode != run.originalInode)
            out.push_back(Describe(c) + " names a file whose writes were not flushed");
        if (injected || run.trace.exitStatus != 0 || run.trace.signal != 0) continue;
        const std::string dir = DirName(c.path2);
        const bool dirFlushed = std::any_of(
            calls.begin() + static_cast<long>(i) + 1, calls.end(), [&](const TracedCall& f) {
                return f.number == SYS_fsync && f.result == 0 && f.path == dir;
            });
        if (!dirFlushed) out.push_back("the directory is not flushed after " + Describe(c));
    }
}

// Checks that each line of the log is written whole by one write.
void CheckLogWrites(const MomentRun& run, bool injected, std::vector<std::string>& out) {
    if (injected || run.act == Act::FifoAtLog) return;
    for (const TracedCall& c : run.trace.calls) {
        if (c.data.empty() || c.result < 0) continue;
        const auto ends = std::count(c.data.begin(), c.data.end(), '\n');
        if (c.data.back() != '\n' || ends != 1)
            out.push_back(Describe(c) + " is not one whole log line: " + c.data);
    }
}

// Checks that no standard descriptor writes into a file of the directory.
void CheckStandardDescriptors(const MomentRun& run, std::vector<std::string>& out) {
    for (const TracedCall& c : run.trace.calls) {
        if (!WritesBytes(c.number) || c.number == SYS_copy_file_range || c.number == SYS_sendfile)
            continue;
        const int fd = static_cast<int>(c.args[0]);
        const bool startedClosed =
            std::find(run.closed.begin(), run.closed.end(), fd) != run.closed.end();
        if (fd <= 2 &&
            (StartsWith(c.path, run.dir + "/") || (startedClosed && c.path != "/dev/null")))
            out.push_back("standard descriptor " + std::to_string(fd) + " writes into " + c.path);
        if (BaseName(c.path) == VictimName) out.push_back(Describe(c) + " writes into the victim");
    }
}

} // namespace

// The broken rules of the contract.
std::vector<std::string> CheckContract(const MomentRun& run) {
    std::vector<std::string> out;
    CheckEnding(run, out);
    CheckFailureTold(run, out);
    CheckProfileFile(run, out);
    CheckOtherWrites(run, out);
    CheckLog(run, out);
    CheckBackup(run, out);
    CheckLeftovers(run, out);
    return out;
}

// The broken rules of the protocol.
std::vector<std::string> CheckProtocol(const MomentRun& run) {
    std::vector<std::string> out;
    const bool injected = run.injection.kind != Injection::None;
    CheckRecordWrites(run, out);
    CheckFlushes(run, injected, out);
    CheckLogWrites(run, injected, out);
    CheckStandardDescriptors(run, out);
    return out;
}

// The record numbers the run wrote into the profile file it started on.
std::vector<long> RecordsWritten(const MomentRun& run) {
    const std::set<long> profile = ProfileDescriptions(run);
    std::set<long> records;
    for (const TracedCall& c : run.trace.calls)
        if (c.number == SYS_pwrite64 && WritesProfile(c, profile))
            records.insert(static_cast<long>(c.args[3] / RecordSize) + 1);
    return {records.begin(), records.end()};
}

// The name of a file as a report gives it, the same from run to run: an unnamed scratch file is
// "scratch", the directory under test "directory", the backup's scratch name ends in "pid".
std::string StableName(const std::string& path) {
    std::string base = BaseName(path);
    if (!base.empty() && base[0] == '#') return "scratch";
    if (StartsWith(base, "quimbret-test.")) return "directory";
    const std::string backup = "KELVARO.BAK.";
    if (StartsWith(base, backup) && base.size() > backup.size()) return backup + "pid";
    return base;
}

// Describes a call for a report.
std::string Describe(const TracedCall& call) {
    std::string out = SyscallName(call.number) + " " + StableName(call.path);
    if (!call.path2.empty()) out += " -> " + StableName(call.path2);
    return out;
}

} // namespace quimbret::test
