// The audit log: each operation's lines in the file QUIMBRET_LOG names, one line each with an
// ISO 8601 time; a log that cannot be written does not stop the work; the program logs a fatal
// report and a --purge run with the environment's log.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "command_fixture.h"
#include "files/files.h"
#include "operations/operations.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "system/audit_log.h"

namespace quimbret::test {
namespace {

namespace fs = std::filesystem;

// The messages of a log file's lines, each checked for its time and program prefix.
std::vector<std::string> LogMessages(const std::string& path) {
    // Each line must be a full date-time with a numeric UTC offset, then "quimbret[pid]: ", and
    // group 1 captures the rest as the message. The pattern is static, so it is compiled once for
    // every call.
    static const std::regex line(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d quimbret\[\d+\]: (.*))");
    std::vector<std::string> messages;
    std::istringstream text(ReadFile(path));
    for (std::string l; std::getline(text, l);) {
        std::smatch m;
        // A line that does not match is recorded as a non-fatal failure and left out, so the
        // returned list holds only the messages of lines that matched.
        if (!std::regex_match(l, m, line)) {
            ADD_FAILURE() << "not a log line: " << l;
            continue;
        }
        messages.push_back(m[1]);
    }
    return messages;
}

// An operation bench whose log goes to a file in a directory of its own.
struct LoggedBench : OperationBench {
    // Members start in declaration order, so logDirectory must stay above logPath, which is built
    // from it.
    TempDir logDirectory;
    std::string logPath = logDirectory / "audit.log";
    LoggedBench() : OperationBench(MaxQuestions, {1999, 9, 16}) {
        // The bench's log is replaced, so every operation run on this bench writes to logPath.
        context.log = AuditLog(false, logPath, OpenLogFile);
    }
};

TEST(AuditLog, ReviewLogsDeletionsPicturesRefusalsAndTheRebuild) {
    LoggedBench bench;
    fs::create_directories("PICTURES");
    WriteFile("PICTURES/BOB.GIF", "gif");
    WriteFile("KELVARO.USR", Concat({MakeProfile({"ANN \"A\"", "09-01-99", 1, 0, "OLD.GIF"}),
                                     MakeProfile({"M\x9ALLER", "09-01-99"})}));
    bench.keys.Line("!")
        .Line("U")
        .Line("BOB.GIF") // set
        .Line("U")
        .Line(" ") // removed
        .Line("U")
        .Line("NOPE.GIF") // refused: no such file
        .Line("")         // next record
        .Line("D");       // deleted
    ReviewProfiles(bench.context);
    // An empty queue means the review asked for exactly the scripted lines; an extra or missing
    // prompt would leave keys over or run out.
    EXPECT_TRUE(bench.keys.keys.empty());

    // Quotes inside a name are logged escaped with a backslash. The second record's byte 0x9A is
    // logged as the two-byte UTF-8 sequence shown. The deletion is noted as dropped by the
    // rebuild, and the rebuild's line comes last with 1 record kept.
    EXPECT_EQ(
        LogMessages(bench.logPath),
        (std::vector<std::string>{
            R"(review: picture set for record 1 "ANN \"A\"": "OLD.GIF" -> "BOB.GIF")",
            R"(review: picture removed for record 1 "ANN \"A\"": "BOB.GIF" -> "")",
            R"(review: refused for record 1 "ANN \"A\"": picture "NOPE.GIF": no such file in the picture directory)",
            "review: deleted record 2 \"M\xC3\x9CLLER\" (dropped by the rebuild)",
            "rebuild: KELVARO.USR rewritten, 1 kept, backup KELVARO.BAK"}));
}

TEST(AuditLog, PurgeLogsEachPurgedProfileTheCountsAndTheRebuild) {
    LoggedBench bench;
    WriteFile("KELVARO.USR",
              Concat({MakeProfile({"KEEP", "09-10-99"}), MakeProfile({"OLD", "01-02-98"}),
                      MakeProfile({"IDLE", "09-15-99", 0})}));
    // The answers are 30 days and a confirmation. With today 1999-09-16, KEEP (09-10-99, 6 days
    // old) stays and OLD (01-02-98) goes. IDLE, dated only a day earlier, goes as well, counted
    // under "inactive" in the summary.
    bench.keys.Line("30").Line("y");
    PurgeProfiles(bench.context);

    EXPECT_EQ(
        LogMessages(bench.logPath),
        (std::vector<std::string>{R"(purge: purged record 2 "OLD" dated "01-02-98")",
                                  R"(purge: purged record 3 "IDLE" dated "09-15-99")",
                                  "purge: more than 30 days old or inactive: 3 read, 2 purged",
                                  "rebuild: KELVARO.USR rewritten, 1 kept, backup KELVARO.BAK"}));
}

TEST(AuditLog, ResetLogsEachProfileItResetItsCountsAndThatThePurgeWillFollow) {
    LoggedBench bench;
    WriteFile("KELVARO.USR",
              Concat({MakeProfile({"A"}), MakeProfile({"B", "", 1, 1}), MakeProfile({"C"})}));
    // B is made with a fourth value of 1, which the check test reports as deleted-waiting, and it
    // is not among the records reset; A and C are.
    bench.keys.Line("");
    ResetQuestions(bench.context);

    EXPECT_EQ(
        LogMessages(bench.logPath),
        (std::vector<std::string>{R"(reset: reset record 1 "A")", R"(reset: reset record 3 "C")",
                                  "reset: 3 read, 2 reset (answers blanked, marked "
                                  "inactive: the next purge removes them)"}));
}

TEST(AuditLog, DryRunAndNothingToRebuildLogOnlyWhatChanged) {
    LoggedBench bench;
    WriteSetup(bench.directory.path());
    WriteFile("KELVARO.USR", Concat({MakeProfile({"OLD", "01-02-98"})}));
    CommandLine dry = PurgeCommandLine(30, true);
    dry.configurationFile = "KELVARO.CFG";
    std::ostringstream out;
    RunCommand(dry, bench.context, out);
    // A dry run writes nothing to the log, not even its counts.
    EXPECT_EQ(ReadFile(bench.logPath), "");

    WriteFile("KELVARO.USR", Concat({MakeProfile({"NEW", "09-16-99"})}));
    bench.keys.Line("30").Line("y");
    // Nothing qualifies here, so only the count line is logged and no rebuild line follows.
    PurgeProfiles(bench.context);
    EXPECT_EQ(
        LogMessages(bench.logPath),
        (std::vector<std::string>{"purge: more than 30 days old or inactive: 1 read, 0 purged"}));
}

TEST(AuditLog, AnUnwritableLogDoesNotStopThePurge) {
    OperationBench bench;
    // The intermediate directories do not exist, so opening the log fails with ENOENT.
    const std::string missingDirectory = bench.directory / "NO/SUCH/DIR/audit.log";
    bench.context.log = AuditLog(false, missingDirectory, OpenLogFile);
    WriteFile("KELVARO.USR",
              Concat({MakeProfile({"KEEP", "09-10-99"}), MakeProfile({"OLD", "01-02-98"})}));
    bench.keys.Line("30").Line("y");
    PurgeProfiles(bench.context);

    // The purge still finished: one record kept. The log's trouble is one message made of the
    // program name, the path, the system error text and a note.
    EXPECT_EQ(Split(ReadFile("KELVARO.USR")).size(), 1u);
    EXPECT_EQ(bench.context.log.Trouble(),
              "quimbret: " + missingDirectory +
                  ": No such file or directory (audit log not written)");
}

TEST(AuditLog, AFifoWithoutAReaderIsRefusedNotWaitedFor) {
    TempDir dir;
    const std::string fifo = dir / "log.fifo";
    // The FIFO has no reader. The expected error text is the one ENXIO gives, and the test would
    // hang if the open waited for a reader instead.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    AuditLog log(false, fifo, OpenLogFile);
    log.Write(AuditLevel::Change, "a change");
    EXPECT_NE(log.Trouble().find("No such device or address"), std::string::npos) << log.Trouble();
}

// Both runs append to the same log: three lines from the purge, then one "fatal: " line from the
// failed run.
TEST(AuditLog, TheProgramLogsAPurgeAndAFatalReportFromTheEnvironment) {
    TempDir dir;
    WriteSetup(dir.path());
    WriteFile(dir / "KELVARO.USR", Concat({MakeProfile({"OLD", "01-02-98"})}));
    const std::string log = dir / "run.log";
    RunOptions purge{dir.path(), {"--purge=30", "KELVARO.CFG"}, ""};
    purge.env = {"QUIMBRET_LOG=" + log};
    EXPECT_EQ(RunScripted(purge).exitStatus, 0);

    RunOptions missing{dir.path(), {"NOSUCH.CFG"}, ""};
    missing.env = {"QUIMBRET_LOG=" + log};
    EXPECT_EQ(RunScripted(missing).exitStatus, 255);

    const std::vector<std::string> messages = LogMessages(log);
    // ASSERT stops the test before the messages are indexed when the count is off.
    ASSERT_EQ(messages.size(), 4u) << ReadFile(log);
    EXPECT_EQ(messages[0], R"(purge: purged record 1 "OLD" dated "01-02-98")");
    EXPECT_EQ(messages[1], "purge: more than 30 days old or inactive: 1 read, 1 purged");
    EXPECT_EQ(messages[2], "rebuild: KELVARO.USR rewritten, 0 kept, backup KELVARO.BAK");
    EXPECT_EQ(messages[3],
              "fatal: quimbret: NOSUCH.CFG: No such file or directory (File not found)");
}

// When the log cannot be written, the failure is reported once on standard error. Standard output
// and the purge itself are not affected.
TEST(AuditLog, TheProgramSaysOnceAtTheEndWhyTheLogFileWasNotWritten) {
    TempDir dir;
    WriteSetup(dir.path());
    WriteFile(dir / "KELVARO.USR", Concat({MakeProfile({"OLD", "01-02-98"})}));
    const std::string log = dir / "NO/SUCH/DIR/run.log";
    RunOptions purge{dir.path(), {"--purge=30", "KELVARO.CFG"}, ""};
    purge.env = {"QUIMBRET_LOG=" + log};
    const RunResult r = RunScripted(purge);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.output, "purged\t1\tOLD\t01-02-98\ntotal\tread=1\tpurged=1\tkept=0\n");
    EXPECT_EQ(r.errors,
              "quimbret: " + log + ": No such file or directory (audit log not written)\n");
    // The only record was purged, so the rewritten file is empty.
    EXPECT_EQ(ReadFile(dir / "KELVARO.USR"), "");
}

} // namespace
} // namespace quimbret::test
