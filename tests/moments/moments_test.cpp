// Every moment of every writing operation: the real program stopped at each of its calls on the
// files while another program acts, or with that call failing, cut short or killed, and the
// whole contract and protocol checked once it ends. CI runs a fixed sample of the moments;
// QUIMBRET_MOMENTS=all runs every one (QUIMBRET_MOMENTS=N: N per operation and kind);
// QUIMBRET_MOMENT_KINDS=held-open,EIO keeps to the acts and faults named.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "moments/moment_runner.h"

namespace quimbret::test {
namespace {

// How many moments of each operation a sampled run covers for each act and each fault.
constexpr int ActSample = 4;
constexpr int FaultSample = 10;
constexpr int ClosedSample = 4;

// A fault of the program the harness found and that is not mended yet, told apart in a sampled
// run so that the run stays green; each has its own disabled case below, which shows it.
struct KnownFault {
    const char* kind;      // the act or fault ("" for any)
    const char* where;     // in the call's description ("" for any)
    const char* violation; // in the broken rule
};
// None now: each fault the harness found was mended, and its case below is its test.
constexpr std::array<KnownFault, 0> KnownFaults{};

// True when a broken rule of a case is one of the known faults.
bool Known(const std::string& kind, const std::string& where, const std::string& violation) {
    for (const KnownFault& k : KnownFaults)
        if ((*k.kind == '\0' || kind == k.kind) && where.find(k.where) != std::string::npos &&
            violation.find(k.violation) != std::string::npos)
            return true;
    return false;
}

// Runs the moments of one kind and reports every broken rule with its case; the known faults
// are printed and counted, not failed.
void RunKind(const MomentOperation& op, const MomentKind& kind, int sample,
             const MomentOptions& options = {}, int stride = 1) {
    const char* kinds = getenv("QUIMBRET_MOMENT_KINDS");
    if (kinds && *kinds &&
        ("," + std::string(kinds) + ",").find("," + kind.Name() + ",") == std::string::npos)
        return;
    const MomentResult& clean = CleanRun(op);
    std::vector<int> fitting;
    for (const TracedCall& c : clean.run.trace.calls)
        if ((!kind.fault || FaultFits(*kind.fault, c)) && c.moment % stride == 0)
            fitting.push_back(c.moment);
    auto moments = MomentsToRun(fitting, std::string(op.name) + "/" + kind.Name(), sample);
    // The narrowest window is the one before the file is replaced: the sample always holds the
    // call just before each rename onto KELVARO.USR.
    for (const TracedCall& c : clean.run.trace.calls)
        if (Describe(c).find("-> KELVARO.USR") != std::string::npos && c.moment > 0 &&
            std::count(fitting.begin(), fitting.end(), c.moment - 1) > 0 &&
            std::count(moments.begin(), moments.end(), c.moment - 1) == 0)
            moments.push_back(c.moment - 1);
    for (int moment : moments) {
        const MomentResult r = RunMoment(op, kind, moment, options);
        for (const std::string& v : r.violations) {
            if (Known(kind.Name(), r.where, v))
                std::printf("known fault: %s: %s\n", r.where.c_str(), v.c_str());
            else
                ADD_FAILURE() << r.where << ": " << v;
        }
    }
}

// The options of an operation's runs: every operation logs each record it writes.
MomentOptions OptionsFor(const MomentOperation&) {
    return MomentOptions{};
}

// The operation of a name.
const MomentOperation& Operation(const std::string& name) {
    for (const MomentOperation& op : MomentOperations())
        if (name == op.name) return op;
    throw std::runtime_error("no operation " + name);
}

// Runs one case of the harness, the moment found by its call in the clean run, and expects
// every rule to hold.
void ExpectCaseHolds(const std::string& opName, const MomentKind& kind, const std::string& call,
                     int occurrence, MomentOptions options = {}) {
    const MomentOperation& op = Operation(opName);
    const int moment = FindMoment(op, call, occurrence);
    ASSERT_GE(moment, 0) << "no call '" << call << "' in the clean run of " << opName;
    const MomentResult r = RunMoment(op, kind, moment, options);
    for (const std::string& v : r.violations)
        ADD_FAILURE() << r.where << ": " << v;
}

} // namespace

// Names an operation in a test's parameters.
void PrintTo(const MomentOperation& op, std::ostream* os) {
    *os << op.name;
}

namespace {

class OperationMoments : public ::testing::TestWithParam<MomentOperation> {};

// Run with nothing done to it, the operation finishes, keeps the contract and the protocol.
TEST_P(OperationMoments, CleanRunKeepsContractAndProtocol) {
    const MomentOperation& op = GetParam();
    const MomentResult r = RunMoment(op, MomentKind{}, -1, OptionsFor(op));
    EXPECT_EQ(r.run.trace.exitStatus, 0) << r.run.trace.errors;
    EXPECT_GT(r.run.trace.calls.size(), 20u) << "the tracer saw too few calls on the files";
    for (const std::string& v : r.violations)
        ADD_FAILURE() << r.where << ": " << v;
    std::printf("%s: %zu calls on the files\n", op.name, r.run.trace.calls.size());
}

// Another program writes, locks, appends, holds, maps, swaps names or signals at the moments.
TEST_P(OperationMoments, AnotherProgramActsAtEachMoment) {
    for (Act act : AllActs()) {
        // A hold past the program's waits lasts 3.4 s: one moment per operation in the sample,
        // every tenth with QUIMBRET_MOMENTS=all.
        const bool longHold = act == Act::HeldPastTheWait;
        RunKind(GetParam(), {act, std::nullopt}, longHold ? 1 : ActSample, OptionsFor(GetParam()),
                longHold ? 10 : 1);
    }
}

// Each call fails (EIO, ENOSPC, EINTR), writes short, or the program is killed in it.
TEST_P(OperationMoments, EachCallFailsOrIsKilled) {
    for (Fault fault : AllFaults())
        RunKind(GetParam(), {std::nullopt, fault}, FaultSample, OptionsFor(GetParam()));
}

// Started with standard error (and output) closed, a failure's line never lands in a file.
TEST_P(OperationMoments, ClosedStandardDescriptorsStayOutOfTheFiles) {
    MomentOptions options = OptionsFor(GetParam());
    options.closed = {1, 2};
    RunKind(GetParam(), {std::nullopt, Fault::Eio}, ClosedSample, options);
}

INSTANTIATE_TEST_SUITE_P(Operations, OperationMoments, ::testing::ValuesIn(MomentOperations()),
                         [](const auto& param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The tracer itself: it sees the calls of the protocol in a clean purge (the record locks, the
// exchange, the directory's flush) and a failure it injects reaches the program.
TEST(MomentHarness, SeesTheProtocolAndAnInjectedFailure) {
    const MomentOperation& purge = Operation("purge-command");
    const auto& calls = CleanRun(purge).run.trace.calls;
    const auto has = [&](auto&& pred) { return std::any_of(calls.begin(), calls.end(), pred); };
    EXPECT_TRUE(has([](const TracedCall& c) { return c.lockCall && c.lockType == F_WRLCK; }));
    EXPECT_GE(FindMoment(purge, "renameat2 TEMP -> KELVARO.USR", 1), 0);
    EXPECT_GE(FindMoment(purge, "fsync directory", 0),
              FindMoment(purge, "renameat2 TEMP -> KELVARO.USR", 1));
    const int pwrite = FindMoment(purge, "pwrite64 KELVARO.USR", 1);
    ASSERT_GE(pwrite, 0) << "no pwrite into KELVARO.USR in the clean purge";
    const MomentResult failed = RunMoment(purge, {std::nullopt, Fault::Eio}, pwrite);
    ASSERT_TRUE(failed.run.injected.has_value());
    EXPECT_EQ(failed.run.trace.exitStatus, 255) << failed.run.trace.errors;
    EXPECT_TRUE(RecordsWritten(failed.run).empty());
}

// Faults the harness found, each as the case that shows it.

// The warnings kept for the end were written from a list already destroyed at exit: a failure to
// flush the directory after the exchange ended the program with SIGSEGV instead of a warning.
TEST(MomentFaults, DirectoryFlushFailingAfterTheExchangeIsAWarning) {
    ExpectCaseHolds("menu-purge", {std::nullopt, Fault::Enospc}, "openat directory", 0);
}

// The backup stood at KELVARO.BAK before the operation's first write, which then failed: the
// operation changed nothing, so the earlier backup must be KELVARO.BAK again.
TEST(MomentFaults, BackupOnlyWhenAChangeIsWritten) {
    ExpectCaseHolds("purge-command", {std::nullopt, Fault::Enospc}, "pwrite64 KELVARO.USR", 1);
}

// A regular file another process holds at TEMP is never unlinked to make room for the scratch
// file's name: the rebuild refuses and names its holder.
TEST(MomentFaults, HeldTempIsNeverRemoved) {
    ExpectCaseHolds("purge-command", {Act::HeldFileAtTemp, std::nullopt}, "openat KELVARO.USR", 1);
}

// After the exchange the names never go back: another program's file put at TEMP then must not
// become KELVARO.USR, nor the restored copy be unlinked.
TEST(MomentFaults, NamesGoBackOnlyWhenTempIsTheOldFile) {
    ExpectCaseHolds("restore-command", {Act::HeldFileAtTemp, std::nullopt},
                    "renameat2 TEMP -> KELVARO.USR", 1);
}

// A symbolic link put at TEMP between the scratch file's naming and the exchange: the exchange
// takes whatever stands at TEMP, so the names are put back when the name does not hold the copy
// (never the link at KELVARO.USR, the profiles never lost, the victim never written).
TEST(MomentFaults, ExchangeTakesOnlyTheScratchFile) {
    ExpectCaseHolds("menu-purge", {Act::LinkAtTemp, std::nullopt}, "linkat scratch -> TEMP", 1);
}

// A short write of a change is continued, or the record it was writing is told and logged.
TEST(MomentFaults, ShortWriteOfAChangeIsContinued) {
    ExpectCaseHolds("menu-reset", {std::nullopt, Fault::ShortWrite}, "pwrite64 KELVARO.USR", 2,
                    {{}, false});
}

// SIGTERM before --purge's pass ends it after its first run of records; the records marked in
// that run are logged.
TEST(MomentFaults, InterruptedPassLogsTheRecordsItWrote) {
    ExpectCaseHolds("purge-command", {Act::Signal, std::nullopt}, "fsync directory", 1);
}

// The backup's copy is linked at KELVARO.BAK.<pid>; a link another program puts at that name
// before it moves to KELVARO.BAK must never become the backup, nor the earlier backup be lost.
TEST(MomentFaults, BackupScratchNameIsTheCopyWhenRenamed) {
    ExpectCaseHolds("rebuild-command", {Act::LinkAtScratch, std::nullopt},
                    "linkat scratch -> KELVARO.BAK.pid", 1);
}

// When the replaced file cannot be looked at on TEMP after the exchange, the warning names the
// file and says the replaced file may be left as TEMP.
TEST(MomentFaults, WarningNamesTheFileLeftAtTemp) {
    ExpectCaseHolds("menu-purge", {std::nullopt, Fault::Eio}, "newfstatat TEMP", 4);
}

// Reset logs every record it writes, as the other writing operations log theirs. Runs the clean
// Reset with that rule on.
TEST(MomentFaults, ResetLogsEachRecordItWrites) {
    const MomentResult r = RunMoment(Operation("menu-reset"), MomentKind{}, -1);
    for (const std::string& v : r.violations)
        ADD_FAILURE() << r.where << ": " << v;
}

// EIO while searching the picture directory is a failure reported as such, never taken for "no
// such file" (the picture silently not set, status 0): on a file's look and on the directory's
// read.
TEST(MomentFaults, PictureSearchErrorIsReported) {
    ExpectCaseHolds("menu-review", {std::nullopt, Fault::Eio}, "newfstatat PIC.GIF", 1);
    ExpectCaseHolds("menu-review", {std::nullopt, Fault::Eio}, "getdents64 PICS", 1);
}

// One case again, with all the harness saw: QUIMBRET_MOMENT_CASE=operation/kind/moment, e.g.
// "menu-purge/ENOSPC/132" or "menu-purge/held-file-at-temp/21", as a failure names it.
TEST(MomentHarness, OneCaseInDetail) {
    const char* wanted = getenv("QUIMBRET_MOMENT_CASE");
    if (!wanted) GTEST_SKIP() << "set QUIMBRET_MOMENT_CASE=operation/kind/moment";
    const std::string text = wanted;
    const size_t a = text.find('/'), b = text.rfind('/');
    ASSERT_TRUE(a != std::string::npos && b > a) << text;
    const std::string opName = text.substr(0, a), kindName = text.substr(a + 1, b - a - 1);
    const int moment = std::stoi(text.substr(b + 1));
    const auto& ops = MomentOperations();
    const auto op = std::find_if(ops.begin(), ops.end(),
                                 [&](const MomentOperation& o) { return o.name == opName; });
    ASSERT_NE(op, ops.end()) << opName;
    MomentKind kind;
    for (Act act : AllActs())
        if (kindName == ActName(act)) kind.act = act;
    for (Fault fault : AllFaults())
        if (kindName == FaultName(fault)) kind.fault = fault;
    const MomentResult r = RunMoment(*op, kind, moment, OptionsFor(*op));
    for (const TracedCall& c : r.run.trace.calls)
        std::printf("%4d %s = %ld%s\n", c.moment, Describe(c).c_str(), c.result,
                    c.injected ? "  <- injected" : "");
    std::printf("status %d signal %d\nstderr: %s\n", r.run.trace.exitStatus, r.run.trace.signal,
                r.run.trace.errors.c_str());
    for (const std::string& v : r.violations)
        ADD_FAILURE() << r.where << ": " << v;
}

} // namespace
} // namespace quimbret::test
