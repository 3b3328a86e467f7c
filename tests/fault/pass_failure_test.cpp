// A pass that fails part way: the changes written before the failure stay, and the audit log
// names each of them and counts them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

// The purge runs under a file size limit that makes it fail while writing, so it exits with status
// 255 and reports the disk as full. The test then checks that the record written before the
// failure is kept and logged, and that nothing after it was touched.
TEST(PassFailure, ChangesWrittenBeforeADiskFullAreKeptAndLogged) {
    TempDir dir;
    WriteSetup(dir.path());
    // All three records carry the same date, so the purge would treat each of them alike; only the
    // size limit separates the first from the rest.
    const std::vector<ProfileRecord> old = {MakeProfile({.name = "FIRST", .date = "01-02-98"}),
                                            MakeProfile({.name = "SECOND", .date = "01-02-98"}),
                                            MakeProfile({.name = "THIRD", .date = "01-02-98"})};
    WriteFile(dir / "KELVARO.USR", Concat(old));
    RunOptions purge{dir.path(), {"--purge=30", "KELVARO.CFG"}, ""};
    purge.env = {"QUIMBRET_LOG=" + (dir / "run.log"), "QUIMBRET_BACKUP=0"};
    // The limit lets record 1's deleted word be written, not record 2's.
    purge.fileSizeLimit = static_cast<long long>(RecordSize) + 100;
    const RunResult result = RunScripted(purge);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.errors, "quimbret: KELVARO.USR: File too large (Disk full)\n");

    std::vector<ProfileRecord> expected = old;
    expected[0].SetDeletedFlag(1);
    // The file must equal the old three records with only record 1's deleted flag set to 1, so
    // records 2 and 3 stay byte for byte as they were.
    EXPECT_TRUE(ReadFile(dir / "KELVARO.USR") == Concat(expected));
    const std::string log = ReadFile(dir / "run.log");
    EXPECT_NE(log.find(R"(purged record 1 "FIRST")"), std::string::npos) << log;
    // SECOND must not appear anywhere in the log, neither as a purged line nor in any other line.
    EXPECT_EQ(log.find("SECOND"), std::string::npos) << log;
}

TEST(PassFailure, AResetStoppedByAnotherProgramsRecordLockLogsEachRecordItReset) {
    TempDir dir;
    WriteSetup(dir.path());
    // Record 200 is the one locked, so the reset can only get through records 1 to 199 before it
    // stops there.
    constexpr int Total = 300;
    constexpr int Locked = 200;
    std::vector<ProfileRecord> records;
    for (int n = 1; n <= Total; ++n)
        records.push_back(MakeProfile({.name = "USER " + std::to_string(n)}));
    WriteFile(dir / "KELVARO.USR", Concat(records));
    // Another program holds record 200's lock for the whole run.
    const int other = open((dir / "KELVARO.USR").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // Record n starts at (n - 1) * RecordSize, so record 200 starts at 199 * RecordSize and the
    // lock covers exactly that one record.
    lock.l_start = static_cast<off_t>((Locked - 1) * RecordSize);
    lock.l_len = static_cast<off_t>(RecordSize);
    // F_OFD_SETLK does not wait, and the lock stays on this descriptor until close(other) runs
    // after the program ends.
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &lock), 0);
    RunOptions reset{dir.path(), {"KELVARO.CFG"}, "3\r\r4\r"};
    reset.env = {"QUIMBRET_LOG=" + (dir / "run.log"), "QUIMBRET_BACKUP=0"};
    const RunResult result = RunScripted(reset);
    close(other);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_NE(result.errors.find("KELVARO.USR record 200 (locked by another program)"),
              std::string::npos)
        << result.errors;

    // The records reset are those the log names, one line each, and the count says how many.
    const std::vector<ProfileRecord> now = Split(ReadFile(dir / "KELVARO.USR"));
    ASSERT_EQ(now.size(), records.size());
    std::string resetLines;
    int resetCount = 0;
    // Index i is record i + 1. Every record that changed must equal its reset form, and each one
    // adds the log line the program is expected to write, in file order.
    for (size_t i = 0; i < now.size(); ++i) {
        if (now[i] == records[i]) continue;
        EXPECT_TRUE(now[i] == AfterReset(records[i])) << "record " << i + 1;
        ++resetCount;
        resetLines += "reset: reset record " + std::to_string(i + 1) + " \"USER " +
                      std::to_string(i + 1) + "\"\n";
    }
    EXPECT_GT(resetCount, 0);
    // The count only has to fall between 1 and 199, so the test does not fix which record the pass
    // stopped at.
    EXPECT_LT(resetCount, Locked);
    const std::string log = ReadFile(dir / "run.log");
    std::string logged;
    // This loop gathers every "reset: reset record" line, newline included, in the order the lines
    // appear in the log.
    for (size_t at = log.find("reset: reset record"); at != std::string::npos;
         at = log.find("reset: reset record", at + 1))
        logged += log.substr(at, log.find('\n', at) + 1 - at);
    // Comparing whole strings requires the same records, in the same order, with no extra lines.
    EXPECT_TRUE(logged == resetLines) << "the log does not name the records reset";
    EXPECT_NE(log.find("reset: " + std::to_string(resetCount) + " read, " +
                       std::to_string(resetCount) + " reset"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("(stopped there: the records after it were not read)"), std::string::npos)
        << log;
}

} // namespace
} // namespace quimbret::test
