// A Review on screen in one copy of the program while another copy deletes a profile and
// rebuilds: the second copy may not replace the file under the first, whose deletion must
// reach the file and be dropped by its own rebuild.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "ops_session.h"
#include "support/record_compare.h"
#include "support/run_program.h"

namespace quimbret::test {
namespace {

TEST(SharedReview, ARebuildWaitsForAReviewOnScreenAndTheReviewsDeletionIsKept) {
    OpsSession s(4, {MakeProfile({.name = "ANN"}), MakeProfile({.name = "BOB"}),
                     MakeProfile({.name = "CAT"})});
    ASSERT_TRUE(s.Start());
    PtyTerminal& t = s.term();
    t.Send("1\r");
    ASSERT_TRUE(t.WaitForText(15, 1, "Enter FULL or PARTIAL User name (! = ALL Users): "));
    t.Send("bob\r");
    ASSERT_TRUE(t.WaitForText(1, 38, " BOB "));

    // The other copy deletes ANN and rebuilds while BOB is on screen here.
    const RunResult other = RunScripted({s.dir().path(), {"KELVARO.CFG"}, "1\rann\rd\r4\r"});
    EXPECT_EQ(other.exitStatus, 255) << other.output;
    EXPECT_TRUE(std::regex_search(
        other.output, std::regex("Path/File access error in module QUIMBRET at address")))
        << other.output;

    t.Send("d\r");
    EXPECT_TRUE(s.WaitForMenu());
    s.Exit();
    EXPECT_TRUE(SameProfiles(s.File(), Concat({MakeProfile({.name = "CAT"})})))
        << "ANN's mark was kept and BOB's deletion reached the file; both were dropped";
}

} // namespace
} // namespace quimbret::test
