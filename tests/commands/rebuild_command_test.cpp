// quimbret --rebuild: the deleted profiles dropped now, with the backup and the log line, and
// the refusals a maintenance window is for told plainly on standard error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <string>
#include <vector>

#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

// A file of two live profiles with a deleted one between them.
std::string FileWithADeletedProfile() {
    // Three profiles in order; the middle one, built with the extra values, is the deleted one, so
    // a rebuild should leave only the first and third.
    return Concat({MakeProfile({"KEEP ONE", "09-10-99"}), MakeProfile({"GONE", "09-10-99", 1, 1}),
                   MakeProfile({"KEEP TWO", "09-10-99"})});
}

TEST(RebuildCommand, DropsTheDeletedProfilesWithBackupAndLogLine) {
    TempDir dir;
    WriteSetup(dir.path());
    const std::string before = FileWithADeletedProfile();
    WriteFile(dir / "KELVARO.USR", before);
    const std::string log = dir / "run.log";
    RunOptions rebuild{dir.path(), {"--rebuild", "KELVARO.CFG"}, ""};
    // QUIMBRET_LOG sends the program's log to a file inside the test directory, so the log line
    // can be read back after the run.
    rebuild.env = {"QUIMBRET_LOG=" + log};
    const RunResult r = RunScripted(rebuild);
    EXPECT_EQ(r.exitStatus, 0) << r.errors;
    // kept=2 counts the two live profiles that remain after the deleted middle one is dropped.
    EXPECT_EQ(r.output, "rebuilt\tkept=2\n");
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(ReadFile(dir / "KELVARO.USR"), Concat({MakeProfile({"KEEP ONE", "09-10-99"}),
                                                     MakeProfile({"KEEP TWO", "09-10-99"})}));
    // The backup must hold the exact bytes from before the rebuild, deleted profile included, so
    // it can undo the rebuild.
    EXPECT_EQ(ReadFile(dir / "KELVARO.BAK"), before);
    // The log is searched for a substring, so other lines the run writes there do not matter.
    EXPECT_NE(ReadFile(log).find("rebuild: KELVARO.USR rewritten, 2 kept, backup KELVARO.BAK"),
              std::string::npos)
        << ReadFile(log);
}

// A backup is the before-state of a change: a rebuild that would drop nothing writes nothing,
// and last night's KELVARO.BAK stays the one that undoes last night's purge.
TEST(RebuildCommand, NothingToDropLeavesTheFileAndTheLastBackupAlone) {
    TempDir dir;
    WriteSetup(dir.path());
    const std::string live =
        Concat({MakeProfile({"KEEP ONE", "09-10-99"}), MakeProfile({"KEEP TWO", "09-10-99"})});
    WriteFile(dir / "KELVARO.USR", live);
    const std::string lastBackup = FileWithADeletedProfile();
    WriteFile(dir / "KELVARO.BAK", lastBackup);
    // The inode is recorded before the run. Equal contents alone would not show whether the file
    // had been replaced by a rewritten copy of the same bytes.
    struct stat before {};
    ASSERT_EQ(stat((dir / "KELVARO.USR").c_str(), &before), 0);
    const std::string log = dir / "run.log";
    RunOptions rebuild{dir.path(), {"--rebuild", "KELVARO.CFG"}, ""};
    rebuild.env = {"QUIMBRET_LOG=" + log};
    const RunResult r = RunScripted(rebuild);
    EXPECT_EQ(r.exitStatus, 0) << r.errors;
    EXPECT_EQ(r.output, "rebuilt\tkept=2\n");
    EXPECT_EQ(ReadFile(dir / "KELVARO.BAK"), lastBackup);
    EXPECT_EQ(ReadFile(dir / "KELVARO.USR"), live);
    struct stat after {};
    ASSERT_EQ(stat((dir / "KELVARO.USR").c_str(), &after), 0);
    // The same inode shows the file was left in place rather than rewritten and renamed over.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_NE(ReadFile(log).find("rebuild: nothing to drop"), std::string::npos) << ReadFile(log);
}

TEST(RebuildCommand, AFileHeldOpenIsRefusedNamingTheHolderAndWhatToDo) {
    TempDir dir;
    WriteSetup(dir.path());
    const std::string before = FileWithADeletedProfile();
    WriteFile(dir / "KELVARO.USR", before);
    // A pipe lets the child report that it holds KELVARO.USR open before the rebuild starts.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string usr = dir / "KELVARO.USR";
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open(usr.c_str(), O_RDWR);
        if (fd < 0 || write(ready[1], "r", 1) != 1) _exit(1);
        // The child sleeps so it still holds the file while the rebuild runs.
        sleep(6);
        _exit(0);
    }
    char byte = 0;
    // Blocking on the child's byte keeps the rebuild from running before the hold begins.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const RunResult r = RunScripted({dir.path(), {"--rebuild", "KELVARO.CFG"}, ""});
    // The holder is killed and reaped right after the run, before any expectation, so no sleeping
    // child outlives the test.
    kill(holder, SIGTERM);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(r.exitStatus, 255);
    // The pid in the message is the forked holder's own, matched through std::to_string(holder).
    EXPECT_NE(r.errors.find("quimbret: KELVARO.USR: Path/File access error: held open by pid " +
                            std::to_string(holder)),
              std::string::npos)
        << r.errors;
    EXPECT_NE(r.errors.find("the deleted profiles stay marked"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("quimbret --rebuild"), std::string::npos) << r.errors;
    // The refused rebuild leaves the file byte for byte as it was, deleted profile included.
    EXPECT_EQ(ReadFile(dir / "KELVARO.USR"), before);
    close(ready[0]);
    close(ready[1]);
}

TEST(RebuildCommand, WithoutAFileNameIsAUsageError) {
    TempDir dir;
    const RunResult r = RunScripted({dir.path(), {"--rebuild"}, ""});
    // A missing file name exits with 2, unlike the refusal's 255.
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.errors, "quimbret: missing configuration file name (e.g. KELVARO.CFG)\n");
}

} // namespace
} // namespace quimbret::test
