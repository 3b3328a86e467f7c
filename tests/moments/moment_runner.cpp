// One moment from a fresh directory to its checks, and the choice of moments a run covers.

#include "moments/moment_runner.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <random>

#include "support/temp_dir.h"

namespace quimbret::test {

namespace {

// The directory as the kernel names it, links resolved.
std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? real : path;
}

// What the harness does to a call for a fault.
Injection InjectionFor(Fault fault) {
    switch (fault) {
    case Fault::Eio:
        return {Injection::Fail, EIO};
    case Fault::Enospc:
        return {Injection::Fail, ENOSPC};
    case Fault::Eintr:
        return {Injection::Fail, EINTR};
    case Fault::ShortWrite:
        return {Injection::Shorten, 0};
    case Fault::Kill:
        return {Injection::Kill, 0};
    }
    return {};
}

// The sanitizer's options for a traced program: the leak check stops the whole process with
// ptrace at exit, which a process already traced cannot have; the other checks stay on.
std::string SanitizerOptions() {
    const char* given = getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (given && *given ? std::string(given) + ":" : "") +
           "detect_leaks=0";
}

// A stable hash of a text, so that a sample is the same on every machine.
unsigned long long Fnv1a(const std::string& text) {
    unsigned long long h = 1469598103934665603ull;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

} // namespace

// Every fault, in a fixed order.
const std::vector<Fault>& AllFaults() {
    static const std::vector<Fault> faults = {Fault::Eio, Fault::Enospc, Fault::Eintr,
                                              Fault::ShortWrite, Fault::Kill};
    return faults;
}

// The name of a fault.
const char* FaultName(Fault fault) {
    switch (fault) {
    case Fault::Eio:
        return "EIO";
    case Fault::Enospc:
        return "ENOSPC";
    case Fault::Eintr:
        return "EINTR";
    case Fault::ShortWrite:
        return "short-write";
    case Fault::Kill:
        return "SIGKILL";
    }
    return "?";
}

// The name of a kind of moment.
std::string MomentKind::Name() const {
    if (act) return ActName(*act);
    if (fault) return FaultName(*fault);
    return "nothing";
}

// True when the fault can be put at the call.
bool FaultFits(Fault fault, const TracedCall& c) {
    const long n = c.number;
    switch (fault) {
    case Fault::Eio:
    case Fault::Kill:
        return true;
    case Fault::ShortWrite:
        return (n == SYS_write || n == SYS_pwrite64) && c.args[2] > 1;
    case Fault::Eintr:
        return n == SYS_read || n == SYS_write || n == SYS_pread64 || n == SYS_pwrite64 ||
               n == SYS_openat || n == SYS_copy_file_range ||
               (n == SYS_fcntl && (c.args[1] == F_SETLKW || c.args[1] == F_OFD_SETLKW));
    case Fault::Enospc:
        return WritesBytes(n) || n == SYS_fsync || n == SYS_fdatasync || n == SYS_linkat ||
               n == SYS_rename || n == SYS_renameat2 || n == SYS_mkdir || n == SYS_symlink ||
               n == SYS_fsetxattr || (n == SYS_openat && (c.args[2] & (O_CREAT | __O_TMPFILE)));
    }
    return false;
}

// Runs the operation with the kind of moment at one call and checks it.
MomentResult RunMoment(const MomentOperation& operation, const MomentKind& kind, int moment,
                       const MomentOptions& options) {
    TempDir scratch;
    WriteMomentFiles(scratch.path());
    MomentResult result;
    MomentRun& run = result.run;
    run.operation = &operation;
    run.dir = RealPath(scratch.path());
    run.logEveryRecord = options.logEveryRecord;
    run.quiet = !options.closed.empty();
    run.closed = options.closed;
    struct stat st {};
    stat((run.dir + "/KELVARO.USR").c_str(), &st);
    run.originalInode = static_cast<unsigned long>(st.st_ino);
    if (kind.fault) run.injection = InjectionFor(*kind.fault);

    std::unique_ptr<OtherProgram> other;
    TraceOptions trace;
    trace.dir = run.dir;
    trace.args = operation.args;
    trace.input = operation.input;
    trace.env = {"QUIMBRET_LOG=" + run.dir + "/" + LogName, SanitizerOptions()};
    trace.closed = options.closed;
    trace.logPath = run.dir + "/" + LogName;
    trace.onEntry = [&](const TracedCall& c) {
        if (!kind.fault || c.moment != moment || !FaultFits(*kind.fault, c)) return Injection{};
        run.injected = c;
        return run.injection;
    };
    trace.onExit = [&](const TracedCall& c, pid_t pid) {
        if (kind.act && c.moment == moment)
            other = std::make_unique<OtherProgram>(*kind.act, run.dir, pid, moment);
    };
    run.trace = TraceProgram(trace);
    if (!run.injected) run.injection = {};
    if (kind.act) run.act = kind.act;
    if (other)
        run.other = other->Finish();
    else
        run.other.finished = true;
    result.where =
        std::string(operation.name) + ", " + kind.Name() + " at moment " + std::to_string(moment);
    if (moment >= 0) result.where += " (" + MomentName(operation, moment) + ")";
    result.violations = CheckContract(run);
    const auto protocol = CheckProtocol(run);
    result.violations.insert(result.violations.end(), protocol.begin(), protocol.end());
    return result;
}

// The run of an operation with nothing done to it, made once.
const MomentResult& CleanRun(const MomentOperation& operation) {
    static std::map<std::string, MomentResult> runs;
    const auto it = runs.find(operation.name);
    if (it != runs.end()) return it->second;
    return runs[operation.name] = RunMoment(operation, MomentKind{}, -1);
}

// The moments a run covers for a kind.
std::vector<int> MomentsToRun(const std::vector<int>& fitting, const std::string& key, int sample) {
    const char* setting = getenv("QUIMBRET_MOMENTS");
    const std::string wanted = setting ? setting : "";
    if (wanted == "all") return fitting;
    if (!wanted.empty() && std::all_of(wanted.begin(), wanted.end(), ::isdigit))
        sample = std::stoi(wanted);
    std::vector<int> chosen = fitting;
    std::mt19937_64 random(Fnv1a(key));
    std::shuffle(chosen.begin(), chosen.end(), random);
    if (chosen.size() > static_cast<size_t>(sample)) chosen.resize(static_cast<size_t>(sample));
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

// The moment of the clean run that is the occurrence-th call so described.
int FindMoment(const MomentOperation& operation, const std::string& description, int occurrence) {
    const auto& calls = CleanRun(operation).run.trace.calls;
    int seen = 0, last = -1;
    for (const TracedCall& c : calls) {
        if (Describe(c) != description) continue;
        last = c.moment;
        if (++seen == occurrence) return c.moment;
    }
    return occurrence <= 0 ? last : -1;
}

// The description of a moment of the clean run with its occurrence.
std::string MomentName(const MomentOperation& operation, int moment) {
    const auto& calls = CleanRun(operation).run.trace.calls;
    if (moment < 0 || moment >= static_cast<int>(calls.size())) return "past the clean run";
    const std::string d = Describe(calls[static_cast<size_t>(moment)]);
    int seen = 0;
    for (int i = 0; i <= moment; ++i)
        if (Describe(calls[static_cast<size_t>(i)]) == d) ++seen;
    return d + " #" + std::to_string(seen);
}

} // namespace quimbret::test
