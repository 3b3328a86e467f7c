// --purge runs the pass of menu choice 2: on the same file and clock it leaves KELVARO.USR byte
// for byte as the interactive purge does, and prints each purged profile and the counts;
// --dry-run prints the same lines after a "dry-run" field and changes nothing at all.

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "operations/operations.h"
#include "support/record_compare.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

struct PurgeFileCase {
    const char* title;
    std::string bytes; // KELVARO.USR before
    std::string days;  // as typed at the menu, and as --purge=DAYS
};

// Names the case in test output.
void PrintTo(const PurgeFileCase& c, std::ostream* os) {
    *os << c.title;
}

// A file of every kind of record the purge decides on (today 16 September 1999).
std::string MixedFile() {
    return Concat({MakeProfile({"RECENT", "09-10-99"}), MakeProfile({"OLD", "01-02-98"}),
                   MakeProfile({"INACTIVE", "09-15-99", 0}),
                   MakeProfile({"DELETED RECENT", "09-15-99", 1, 1}),
                   MakeProfile({"DELETED OLD", "01-01-90", 1, 3}), MakeProfile({"BLANK DATE", ""}),
                   MakeProfile({"IMPOSSIBLE", "02-30-99"}), MakeProfile({"FUTURE", "12-01-99"})});
}

class PurgeFaces : public ::testing::TestWithParam<PurgeFileCase> {};

TEST_P(PurgeFaces, CommandLeavesTheSameBytesAsTheMenu) {
    const PurgeFileCase c = GetParam();
    std::string interactive;
    {
        OperationBench menu;
        WriteFile("KELVARO.USR", c.bytes);
        menu.keys.Line(c.days).Line("y");
        PurgeProfiles(menu.context);
        interactive = ReadFile("KELVARO.USR");
    }
    CommandBench command;
    WriteFile("KELVARO.USR", c.bytes);
    const CommandOutcome result = command.Run(PurgeCommandLine(std::stod(c.days)));
    EXPECT_EQ(result.status, ExitSuccess);
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), interactive));
    EXPECT_FALSE(Exists(command.directory / "TEMP"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PurgeFaces,
    ::testing::Values(PurgeFileCase{"Mixed", MixedFile(), "30"},
                      PurgeFileCase{"MixedWithPartialRecord", MixedFile() + "TAIL", "30"},
                      PurgeFileCase{"NothingPurged", Concat({MakeProfile({"NEW", "09-16-99"})}),
                                    "30"},
                      PurgeFileCase{"EverythingPurged", MixedFile(), "0"},
                      PurgeFileCase{"Empty", "", "30"}),
    [](const auto& tc) { return tc.param.title; });

TEST(PurgeCommand, PrintsEachPurgedProfileAndTheCounts) {
    CommandBench bench;
    WriteFile("KELVARO.USR", MixedFile());
    const CommandOutcome result = bench.Run(PurgeCommandLine(30));
    EXPECT_EQ(result.status, ExitSuccess);
    EXPECT_EQ(result.out, "purged\t2\tOLD\t01-02-98\n"
                          "purged\t3\tINACTIVE\t09-15-99\n"
                          "purged\t5\tDELETED OLD\t01-01-90\n"
                          "purged\t6\tBLANK DATE\t\n"
                          "purged\t7\tIMPOSSIBLE\t02-30-99\n"
                          "total\tread=8\tpurged=5\tkept=2\n");
    // The rebuild dropped the purged records and the one already marked deleted.
    const std::vector<ProfileRecord> kept = Split(ReadFile("KELVARO.USR"));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(TrimmedFieldText(kept[0], fields::userName), "RECENT");
    EXPECT_EQ(TrimmedFieldText(kept[1], fields::userName), "FUTURE");
}

TEST(PurgeCommand, DryRunPrintsTheSameLinesAndChangesNothing) {
    CommandBench bench;
    const std::string before = MixedFile() + "TAIL";
    WriteFile("KELVARO.USR", before);
    const CommandOutcome dry = bench.Run(PurgeCommandLine(30, true));
    EXPECT_EQ(dry.status, ExitSuccess);
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), before));
    EXPECT_FALSE(Exists(bench.directory / "TEMP"));

    const CommandOutcome real = bench.Run(PurgeCommandLine(30));
    // Every line of the real run, after "dry-run\t"; the dry run has no rebuild, so no kept count.
    std::string expected;
    std::istringstream lines(real.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("total\t")) line.erase(line.find("\tkept="));
        expected += "dry-run\t" + line + "\n";
    }
    EXPECT_EQ(dry.out, expected);
    EXPECT_NE(ReadFile("KELVARO.USR"), before);
}

} // namespace
} // namespace quimbret::test
