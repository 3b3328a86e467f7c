// Reset questions over a scratch KELVARO.USR: only the answers, the active word and the reset
// mark of live records change; the counters and the prompt stand below the menu.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/data_fixture.h"
#include "data/profile_file.h"
#include "operations/operations.h"
#include "ops_fixture.h"
#include "support/profiles.h"
#include "support/record_compare.h"

namespace quimbret::test {
namespace {

// Runs ResetQuestions over KELVARO.USR records followed by the bytes of Tail as a partial record.
// It checks that changed records come out as AfterReset gives them, that the partial record stays,
// and where the counters and the prompt are drawn on rows 15 and 18. One test calls
// ProfileFile::ChangeRecord with the reset's RecordChange directly, to show that a deletion
// written by another program between the read and the write survives. Only records whose deleted
// word is 0 are reset, whatever their active word.
constexpr std::string_view Tail = "TAIL\x01\x02";

TEST(Reset, ChangesOnlyAnswersActiveWordAndMarkOfLiveRecords) {
    OperationBench bench(5); // answers beyond the catalogue are cleared too
    // resetBefore already went through a reset and has answer 7 typed since; it is expected to be
    // reset again, so an earlier reset does not exempt a record.
    ProfileRecord resetBefore = AfterReset(MakeRecord("AGAIN"));
    StoreText(resetBefore, fields::Answer(7), "typed since");
    const std::vector<ProfileRecord> records = {
        MakeRecord("LIVE"),
        MakeRecord("DELETED ONE", "01-01-99", 1, 1),
        MakeRecord("INACTIVE", "01-01-99", 0),
        MakeRecord("DELETED MINUS", "01-01-99", 1, -1),
        resetBefore,
    };
    WriteFile("KELVARO.USR", FileBytes(records, Tail));
    bench.keys.Line("whatever");

    ResetQuestions(bench.context);

    // Only the records with deleted word 0 (the first, third and fifth) are reset; the ones with
    // deleted words 1 and -1 stay as written, and the partial tail is kept.
    const std::vector<ProfileRecord> expected = {AfterReset(records[0]), records[1],
                                                 AfterReset(records[2]), records[3],
                                                 AfterReset(records[4])};
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), FileBytes(expected, Tail)));
    EXPECT_TRUE(bench.keys.keys.empty()) << "the typed line is read and discarded";

    const Screen& s = bench.screen();
    // "Records Read:" is 13 wide from column 20, its count sits at 33, then four blanks, "Records
    // Reset:" from 40 and its count at 54: 13 + 3 + 4 + 14 + 3 = 37.
    EXPECT_EQ(RowText(s, 15, 20, 37),
              "Records Read:" + std::string(" 5 ") + std::string(4, ' ') + "Records Reset: 3 ");
    EXPECT_TRUE(RunHasAttr(s, 15, 20, 13, 0x0D));
    EXPECT_TRUE(RunHasAttr(s, 15, 40, 14, 0x0D));
    EXPECT_TRUE(RunHasAttr(s, 15, 33, 3, 0x0F));
    EXPECT_TRUE(RunHasAttr(s, 15, 54, 3, 0x0F));
    EXPECT_EQ(RowText(s, 18, 28, 25), " Press ENTER to Continue ");
    EXPECT_TRUE(RunHasAttr(s, 18, 28, 25, 0x4F));
    // The typed line is echoed right after the prompt, which covers columns 28 to 52.
    EXPECT_EQ(RowText(s, 18, 53, 8), "whatever");
}

// Another program that takes no locks deletes the record between the reset's read under the
// lock and its write: the deletion stays, since the deleted word and the gaps are never written.
TEST(Reset, ADeletionWrittenBetweenItsReadAndItsWriteStays) {
    InFreshDirectory here;
    const std::vector<ProfileRecord> records = {MakeRecord("ANN"), MakeRecord("BOB")};
    WriteFile("KELVARO.USR", FileBytes(records));
    // ResetChange supplies the decide step, which is wrapped so that the other program's write
    // lands after ChangeRecord's fresh read of record r and before its write.
    RecordChange reset = ResetChange();
    const auto decide = reset.decide;
    reset.decide = [&](int64_t r, ProfileRecord& record) {
        const bool wanted = decide(r, record);
        // The other program's write lands now, after the fresh read.
        std::fstream file("KELVARO.USR", std::ios::binary | std::ios::in | std::ios::out);
        // Record r starts at (r - 1) * RecordSize, so for r = 2 the write goes to RecordSize plus
        // the deleted word's offset.
        file.seekp(static_cast<std::streamoff>((r - 1) * static_cast<int64_t>(RecordSize) +
                                               static_cast<int64_t>(fields::deletedFlag.offset)));
        file.write("\x01\x00", 2);
        return wanted;
    };
    ChangeSettings settings;
    settings.keepBackup = false;
    ProfileFile file = ProfileFile::OpenShared(settings);
    ASSERT_EQ(file.ChangeRecord(2, reset), ChangeOutcome::Changed);

    // Record 2 is expected reset, and it carries the deleted word that the other program wrote.
    ProfileRecord expected = AfterReset(records[1]);
    expected.SetDeletedFlag(1);
    EXPECT_TRUE(ReadFile("KELVARO.USR") == FileBytes({records[0], expected}))
        << "the deletion was undone or a field was not reset";
}

TEST(Reset, PromptWaitsAfterTheCountersBelowTheMenu) {
    OperationBench bench;
    WriteFile("KELVARO.USR", FileBytes({MakeRecord("A"), MakeRecord("B")}));
    bench.console.SetColours(15, 1);
    bench.console.PrintCentered(1, " MENU STAYS ");
    Screen atPrompt;
    bench.keyboard.Before(0, [&] { atPrompt = bench.screen(); });
    bench.keys.Line("");
    ResetQuestions(bench.context);
    ASSERT_TRUE(bench.keyboard.AllProbesRan());
    EXPECT_EQ(RowText(atPrompt, 1, 35, 12), " MENU STAYS ");
    EXPECT_EQ(RowText(atPrompt, 15, 54, 3), " 2 ");
    EXPECT_TRUE(RowIsBlank(atPrompt, 16)); // the last count ended its line
    EXPECT_EQ(atPrompt.Row(), 18);
    // The cursor waits after " Press ENTER to Continue ", which is 25 wide from column 28: 28 + 25
    // = 53, in the prompt's attribute.
    EXPECT_EQ(atPrompt.Col(), 53);
    EXPECT_EQ(atPrompt.Attr(), 0x4F);
}

struct QuietCase {
    const char* title;
    // The records and present build the file, and readCounter is the text expected in the read
    // counter's three columns.
    std::vector<ProfileRecord> records;
    bool present;
    std::string readCounter; // columns 33 to 35 of row 15
};

// Names the case in test output.
void PrintTo(const QuietCase& c, std::ostream* os) {
    *os << c.title;
}

class ResetNothing : public ::testing::TestWithParam<QuietCase> {};

TEST_P(ResetNothing, LeavesTheFileAndShowsNoResetCount) {
    const QuietCase c = GetParam();
    OperationBench bench;
    // The partial tail is added only when the file exists.
    const std::string original = FileBytes(c.records, c.present ? Tail : "");
    if (c.present) WriteFile("KELVARO.USR", original);
    bench.keys.Line("");
    ResetQuestions(bench.context);
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), original));
    EXPECT_EQ(RowText(bench.screen(), 15, 20, 13), "Records Read:");
    EXPECT_EQ(RowText(bench.screen(), 15, 33, 3), c.readCounter);
    // The reset counter stays blank in every case, since no record is reset.
    EXPECT_EQ(RowText(bench.screen(), 15, 40), "Records Reset:" + std::string(27, ' '));
}

INSTANTIATE_TEST_SUITE_P(Files, ResetNothing,
                         ::testing::Values(QuietCase{"Missing", {}, false, "   "},
                                           QuietCase{"OnlyAPartialRecord", {}, true, "   "},
                                           QuietCase{"EveryRecordDeleted",
                                                     {MakeRecord("A", "01-01-99", 1, 1),
                                                      MakeRecord("B", "01-01-99", 0, 2)},
                                                     true,
                                                     " 2 "}),
                         [](const auto& tc) { return tc.param.title; });

} // namespace
} // namespace quimbret::test
