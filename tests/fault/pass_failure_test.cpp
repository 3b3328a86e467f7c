// A pass that fails part way through a run of records: the changes written before the failure
// stay, and the audit log names each of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

TEST(PassFailure, ChangesWrittenBeforeADiskFullAreKeptAndLogged) {
    TempDir dir;
    WriteSetup(dir.path());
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
    EXPECT_TRUE(ReadFile(dir / "KELVARO.USR") == Concat(expected));
    const std::string log = ReadFile(dir / "run.log");
    EXPECT_NE(log.find(R"(purged record 1 "FIRST")"), std::string::npos) << log;
    EXPECT_EQ(log.find("SECOND"), std::string::npos) << log;
}

} // namespace
} // namespace quimbret::test
