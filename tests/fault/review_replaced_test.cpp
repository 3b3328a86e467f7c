// Review's change belongs to the file and the record it was read from. While a profile is on
// screen another copy purges and rebuilds the file; the operator's D then writes nothing to
// the new file (where the record number now holds another profile of the same name), says so
// in the log and, once the terminal is given back, as a warning on stderr, whether the menu
// ends by its Exit choice or by a signal.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "data/write_turn.h"
#include "files/byte_range_locks.h"
#include "files/files.h"
#include "support/fed_run.h"
#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

// True once a copy of the program holds the writing turn in a directory.
bool TurnHeld(const TempDir& dir) {
    const std::optional<FileIdentity> lock = IdentityAt(dir / std::string(TurnFileName));
    return lock && ByteLockedInTable(*lock, 0) == true;
}

TEST(ReviewReplaced, ADeletionAfterAnotherCopyRebuiltChangesNothingAndSaysSo) {
    const Date today = SystemClock().Today();
    const ProfileRecord old = MakeProfile({"OLD", DateText(DaysBefore(today, 400))});
    const ProfileRecord shown = MakeProfile({"ANN", DateText(today), 1, 0, "SHOWN.GIF"});
    const ProfileRecord other = MakeProfile({"ANN", DateText(today), 1, 0, "OTHER.GIF"});
    const std::string warning = "quimbret: warning: KELVARO.USR: Permission denied: review: "
                                "delete of record 2 not made: the file was replaced by another "
                                "copy since it was shown; nothing was changed\n";
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "the menu ended by SIGTERM" : "the menu ended by Exit");
        TempDir dir;
        WriteSetup(dir.path());
        WriteFile(dir / "KELVARO.USR", Concat({old, shown, other}));
        const std::string log = "QUIMBRET_LOG=" + (dir / "audit.log");

        // The second profile is on screen.
        FedRun review(dir.path(), {"KELVARO.CFG"}, {log});
        review.Type("1\r!\r\r");
        // Another copy purges: it takes the turn, marks record 1, and its rebuild waits for the
        // review to let the file go.
        RunOptions purge{dir.path(), {"--purge=30", "KELVARO.CFG"}, ""};
        purge.env = {log};
        purge.limit = std::chrono::seconds(20);
        ScriptedRun purging(purge);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!TurnHeld(dir) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(TurnHeld(dir));
        review.Type("d\r");
        const RunResult purged = purging.Wait();
        EXPECT_EQ(purged.exitStatus, 0) << purged.errors;

        if (bySignal) {
            review.Kill(SIGTERM);
        } else {
            review.Type("4\r");
        }
        const RunResult ended = review.Wait();
        EXPECT_EQ(ended.exitStatus, bySignal ? -1 : 0) << ended.errors;
        EXPECT_EQ(ended.signal, bySignal ? SIGTERM : 0);
        EXPECT_EQ(ended.errors, warning);
        EXPECT_TRUE(ReadFile(dir / "KELVARO.USR") == Concat({shown, other}))
            << "a record of the new file was written";
        const std::string said = ReadFile(dir / "audit.log");
        EXPECT_NE(said.find(R"(review: refused for record 2 "ANN": delete: KELVARO.USR was )"
                            "replaced by another copy since the record was shown"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("review: deleted"), std::string::npos) << said;
    }
}

} // namespace
} // namespace quimbret::test
