// Purge over a scratch KELVARO.USR with a fixed date: the entry screen, the confirmation, the
// rule of age in calendar days, the counters, the rebuild and the key left for the menu.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "operations/operations.h"
#include "ops_fixture.h"
#include "support/record_compare.h"

namespace quimbret::test {
namespace {

// Drives PurgeProfiles through an OperationBench that feeds queued key lines and captures the
// screen, over a KELVARO.USR written just before each call. The age table checks whether one
// record goes for a given today, record date, typed threshold and active word. The other tests pin
// where the entry screen, the confirmation, the counters and the end prompt are drawn, and what
// the rebuilt file holds. They also cover when the entry screen comes back or the call returns
// without touching the file, and that the key ending the last wait stays queued. DaysQuestion is
// row 10 from column 12, with the gap where the days are typed.
constexpr std::string_view DaysQuestion =
    " Purge Profiles that are more than      days old or older ";
constexpr std::string_view Tail = "PARTIAL RECORD";

// One row of the age table: the bench's today, the record's MM-DD-YY date text, the days line
// typed, the record's active word and whether the record is expected to be gone.
struct AgeCase {
    const char* title;
    Date today;
    std::string date;
    std::string days;
    int16_t active;
    bool purged;
};

// Names the case in test output.
void PrintTo(const AgeCase& c, std::ostream* os) {
    *os << c.title;
}

class PurgeAge : public ::testing::TestWithParam<AgeCase> {};

TEST_P(PurgeAge, PurgesByRealAgeInDays) {
    const AgeCase c = GetParam();
    OperationBench bench(MaxQuestions, c.today);
    // The file holds one record and nothing after it, so a purge leaves it empty and a keep leaves
    // the original bytes.
    const std::string original = FileBytes({MakeRecord("ANN", c.date, c.active)});
    WriteFile("KELVARO.USR", original);
    // The days line comes first, then "y" to confirm; the pass runs only after the confirmation.
    bench.keys.Line(c.days).Line("y");

    PurgeProfiles(bench.context);

    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), c.purged ? std::string() : original));
    // Columns 61 to 63 of row 15 hold the purged count, which is drawn only when something was
    // purged, so a kept record leaves three blanks.
    EXPECT_EQ(RowText(bench.screen(), 15, 61, 3), c.purged ? " 1 " : "   ");
}

// A record goes when its age in calendar days is above the threshold: from 16 September 1999,
// 08-16-99 is 31 days old and goes under "30", while 08-17-99, at 30, stays. From 2024, year 44 is
// expected to read as still to come and 45 as long past; dates that are no real day, and inactive
// records, go whatever the threshold. The threshold is a number, so "30.5" and ".5" work and
// blanks or text count as 0; 09-20-99 has age -4, so it goes under "-5" but not under "-3".
INSTANTIATE_TEST_SUITE_P(
    Dates, PurgeAge,
    ::testing::Values(
        AgeCase{"Today", {1999, 9, 16}, "09-16-99", "30", 1, false},
        AgeCase{"TwentySevenDays", {1999, 9, 16}, "08-20-99", "30", 1, false},
        AgeCase{"ThirtyDays", {1999, 9, 16}, "08-17-99", "30", 1, false},
        AgeCase{"ThirtyOneDays", {1999, 9, 16}, "08-16-99", "30", 1, true},
        AgeCase{"LastYear", {1999, 9, 16}, "12-31-98", "30", 1, true},
        AgeCase{"OneDayAcrossAMonth", {1999, 10, 1}, "09-30-99", "30", 1, false},
        AgeCase{"OneDayAcrossAYearOverZero", {1999, 1, 1}, "12-31-98", "0", 1, true},
        AgeCase{"OneDayAcrossAYearNotOverOne", {1999, 1, 1}, "12-31-98", "1", 1, false},
        AgeCase{"FiveDaysAcross2000", {2000, 1, 5}, "12-31-99", "4", 1, true},
        AgeCase{"FiveDaysAcross2000NotOverFive", {2000, 1, 5}, "12-31-99", "5", 1, false},
        AgeCase{"NewCenturyDate", {2000, 1, 5}, "01-01-00", "30", 1, false},
        AgeCase{"NinetiesDateSeenFrom2024", {2024, 6, 15}, "06-15-99", "30", 1, true},
        AgeCase{"WindowTopIsTheFuture", {2024, 6, 15}, "01-01-44", "30", 1, false},
        AgeCase{"WindowBottomIsLongAgo", {2024, 6, 15}, "01-01-45", "30", 1, true},
        AgeCase{"LeapDayOneDayOld", {2000, 3, 1}, "02-29-00", "1", 1, false},
        AgeCase{"LeapDayOverHalfADay", {2000, 3, 1}, "02-29-00", ".5", 1, true},
        AgeCase{"LeapDayOfACommonYear", {1999, 9, 16}, "02-29-99", "1E9", 1, true},
        AgeCase{"BlankDate", {1999, 9, 16}, "", "1E300", 1, true},
        AgeCase{"MonthThirteen", {1999, 9, 16}, "13-01-99", "1E9", 1, true},
        AgeCase{"ThirtyFirstOfApril", {1999, 9, 16}, "04-31-99", "1E9", 1, true},
        AgeCase{"NotDigits", {1999, 9, 16}, "AB-CD-EF", "1E9", 1, true},
        AgeCase{"FractionBelowTheAge", {1999, 9, 16}, "08-16-99", "30.5", 1, true},
        AgeCase{"FractionAboveTheAge", {1999, 9, 16}, "08-17-99", "30.5", 1, false},
        AgeCase{"NegativeThresholdPurgesToday", {1999, 9, 16}, "09-16-99", "-1", 1, true},
        AgeCase{"FutureBeyondNegativeThreshold", {1999, 9, 16}, "09-20-99", "-5", 1, true},
        AgeCase{"FutureWithinNegativeThreshold", {1999, 9, 16}, "09-20-99", "-3", 1, false},
        AgeCase{"BlanksAreZeroDays", {1999, 9, 16}, "09-15-99", "   ", 1, true},
        AgeCase{"BlanksKeepToday", {1999, 9, 16}, "09-16-99", "   ", 1, false},
        AgeCase{"TextIsZeroDays", {1999, 9, 16}, "09-15-99", "abc", 1, true},
        AgeCase{"InactiveToday", {1999, 9, 16}, "09-16-99", "30", 0, true},
        AgeCase{"InactiveInTheFuture", {1999, 9, 16}, "12-01-99", "1E9", 0, true}),
    [](const auto& tc) { return tc.param.title; });

// The probes snapshot the screen before key 0, the first key of the days line, and before key 4,
// the first key after "123" and its Enter, which belongs to the confirmation.
TEST(Purge, EntryScreenAndConfirmationStandWhereTheyShould) {
    OperationBench bench;
    WriteFile("KELVARO.USR", "");
    bench.console.SetColours(14, 0); // as the menu's choice prompt leaves it
    Screen atDays, atConfirm;
    bench.keyboard.Before(0, [&] { atDays = bench.screen(); });
    bench.keyboard.Before(4, [&] { atConfirm = bench.screen(); });
    bench.keys.Line("123").Line("y");
    PurgeProfiles(bench.context);
    ASSERT_TRUE(bench.keyboard.AllProbesRan());

    EXPECT_EQ(RowText(atDays, 1, 29, 24), " PURGE PROFILE DATABASE ");
    EXPECT_TRUE(RunHasAttr(atDays, 1, 29, 24, 0x1F));
    EXPECT_TRUE(RunHasAttr(atDays, 1, 1, 28, 0x0E)); // cleared in the colours left by the menu
    EXPECT_EQ(RowText(atDays, 10, 12, 58), DaysQuestion);
    EXPECT_TRUE(RunHasAttr(atDays, 10, 12, 58, 0x07));
    // The cursor waits at column 47, inside the question's blank gap, in attribute 0x0D, the
    // attribute the typed days keep on the next screen.
    EXPECT_EQ(atDays.Row(), 10);
    EXPECT_EQ(atDays.Col(), 47);
    EXPECT_EQ(atDays.Attr(), 0x0D);

    // The typed days stay in the gap, and the question's trailing blanks are left intact.
    EXPECT_EQ(RowText(atConfirm, 10, 12, 58),
              " Purge Profiles that are more than 123  days old or older ");
    EXPECT_TRUE(RunHasAttr(atConfirm, 10, 47, 3, 0x0D));
    EXPECT_EQ(RowText(atConfirm, 12, 29, 24), "Is this Correct? <Y/N>: ");
    EXPECT_TRUE(RunHasAttr(atConfirm, 12, 29, 24, 0x0E));
    // The cursor stands just after the 24-character question: 29 + 24 = 53.
    EXPECT_EQ(atConfirm.Row(), 12);
    EXPECT_EQ(atConfirm.Col(), 53);
}

TEST(Purge, PassShowsTheCountersAndTheEndPrompt) {
    OperationBench bench; // today 16 September 1999
    // Against 30 days, RECENT (15 days old) stays, INACTIVE goes for its active word 0 and OLD
    // goes for its age; the third and fourth records carry the nonzero deleted words 1 and 2.
    const std::vector<ProfileRecord> records = {
        MakeRecord("RECENT", "09-01-99"),
        MakeRecord("INACTIVE", "09-10-99", 0),
        MakeRecord("OLD AND DELETED", "01-01-98", 1, 1),
        MakeRecord("RECENT AND DELETED", "09-10-99", 1, 2),
        MakeRecord("OLD", "01-01-98"),
    };
    // A partial record follows the five whole ones.
    WriteFile("KELVARO.USR", FileBytes(records, Tail));
    bench.keys.Line("30").Line("y");

    PurgeProfiles(bench.context);

    // Purged: inactive, old and deleted (counted again), old; the recent deleted one is not
    // counted but the rebuild drops it, and the partial record with it.
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), FileBytes({records[0]})));
    const Screen& s = bench.screen();
    // Row 15 from column 20 holds "Profiles Read:" (14 wide), the count at 35, seven blanks, then
    // "Profiles Purged:" from column 45 and its count at 61: 14 + 4 + 7 + 16 + 3 = 44 columns.
    EXPECT_EQ(RowText(s, 15, 20, 44),
              "Profiles Read:" + std::string("  5 ") + std::string(7, ' ') + "Profiles Purged: 3 ");
    EXPECT_TRUE(RunHasAttr(s, 15, 20, 14, 0x0D));
    EXPECT_TRUE(RunHasAttr(s, 15, 45, 16, 0x0D));
    EXPECT_TRUE(RunHasAttr(s, 15, 35, 3, 0x0F));
    EXPECT_TRUE(RunHasAttr(s, 15, 61, 3, 0x0F));
    // The question and its answer are gone from row 12; the typed days stay on row 10.
    EXPECT_TRUE(RowIsBlank(s, 12));
    EXPECT_TRUE(RunHasAttr(s, 12, 1, 79, 0x07));
    EXPECT_EQ(RowText(s, 10, 47, 5), "30   ");
    // The end prompt replaces the rebuild's notice.
    EXPECT_EQ(RowText(s, 23),
              std::string(26, ' ') + " Press ENTER for Main Menu " + std::string(27, ' '));
    EXPECT_TRUE(RunHasAttr(s, 23, 1, 26, 0x07));
    EXPECT_TRUE(RunHasAttr(s, 23, 27, 27, 0x4F));
    // The cursor waits just after the 27-character prompt: 27 + 27 = 54.
    EXPECT_EQ(s.Row(), 23);
    EXPECT_EQ(s.Col(), 54);
}

// Two records 6 and 5 days old under "30": the read counter shows 2, the purged counter stays
// blank and the file, partial record included, is expected to match the original.
TEST(Purge, NothingPurgedLeavesTheFileAsItWasAndThePurgedCounterEmpty) {
    OperationBench bench;
    const std::string original =
        FileBytes({MakeRecord("A", "09-10-99"), MakeRecord("B", "09-11-99")}, Tail);
    WriteFile("KELVARO.USR", original);
    // An upper-case Y confirms as well as y.
    bench.keys.Line("30").Line("Y");
    PurgeProfiles(bench.context);
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), original));
    EXPECT_EQ(RowText(bench.screen(), 15, 35, 3), " 2 ");
    EXPECT_EQ(RowText(bench.screen(), 15, 61), std::string(20, ' '));
}

// All three records go: A by age, B for its active word 0 although its date is blank, and C by age
// with its deleted word 1.
TEST(Purge, EveryRecordPurgedLeavesAnEmptyFile) {
    OperationBench bench;
    WriteFile("KELVARO.USR", FileBytes({MakeRecord("A", "01-01-90"), MakeRecord("B", "", 0),
                                        MakeRecord("C", "01-01-90", 1, 1)}));
    bench.keys.Line("30").Line("y");
    PurgeProfiles(bench.context);
    // The rebuild leaves a zero-length file and no TEMP file behind.
    EXPECT_EQ(std::filesystem::file_size("KELVARO.USR"), 0u);
    EXPECT_EQ(RowText(bench.screen(), 15, 61, 3), " 3 ");
    EXPECT_FALSE(std::filesystem::exists("TEMP"));
}

struct EmptyFileCase {
    const char* title;
    // Chooses between an empty KELVARO.USR and no file at all.
    bool present;
};

// Names the case in test output.
void PrintTo(const EmptyFileCase& c, std::ostream* os) {
    *os << c.title;
}

class PurgeEmptyFile : public ::testing::TestWithParam<EmptyFileCase> {};

TEST_P(PurgeEmptyFile, ShowsTheHeaderWithNoNumbers) {
    OperationBench bench;
    if (GetParam().present) WriteFile("KELVARO.USR", "");
    bench.keys.Line("30").Line("y");
    PurgeProfiles(bench.context);
    // A missing file is expected to be created, and both cases end with zero bytes.
    ASSERT_TRUE(std::filesystem::exists("KELVARO.USR"));
    EXPECT_EQ(std::filesystem::file_size("KELVARO.USR"), 0u);
    // Both labels are drawn with no numbers after them when there is nothing to read.
    EXPECT_EQ(RowText(bench.screen(), 15, 20),
              "Profiles Read:           Profiles Purged:" + std::string(20, ' '));
    EXPECT_EQ(RowText(bench.screen(), 23, 27, 27), " Press ENTER for Main Menu ");
}

INSTANTIATE_TEST_SUITE_P(Files, PurgeEmptyFile,
                         ::testing::Values(EmptyFileCase{"Empty", true},
                                           EmptyFileCase{"Missing", false}),
                         [](const auto& tc) { return tc.param.title; });

struct RestartCase {
    const char* title;
    std::string days;
    std::string answer; // empty with days that cannot be confirmed
};

// Names the case in test output.
void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.title;
}

class PurgeRestart : public ::testing::TestWithParam<RestartCase> {};

// Anything but Y or y, and a number beyond any double, bring back a cleared entry screen;
// an empty days text then returns without opening (or creating) KELVARO.USR.
TEST_P(PurgeRestart, StartsTheEntryScreenAgainWithNothingOpened) {
    const RestartCase c = GetParam();
    OperationBench bench;
    Screen again;
    // "1E400" overflows a double, so no confirmation is asked and no answer is queued.
    const bool asks = c.days != "1E400";
    // The index of the first key of the second days line: "30" with "yes" gives 2 + 1 + 3 + 1 = 7,
    // and "1E400" gives 5 + 1 = 6.
    const size_t secondDaysKey = c.days.size() + 1 + (asks ? c.answer.size() + 1 : 0);
    bench.keyboard.Before(secondDaysKey, [&] { again = bench.screen(); });
    bench.keys.Line(c.days);
    if (asks) bench.keys.Line(c.answer);
    // The empty line at the second days question ends the operation.
    bench.keys.Line("");

    PurgeProfiles(bench.context);

    ASSERT_TRUE(bench.keyboard.AllProbesRan());
    // Every queued key was read, the final empty line included.
    EXPECT_TRUE(bench.keys.keys.empty());
    EXPECT_FALSE(std::filesystem::exists("KELVARO.USR"));
    EXPECT_EQ(RowText(again, 10, 12, 58), DaysQuestion);
    EXPECT_TRUE(RowIsBlank(again, 12));
    EXPECT_EQ(again.Row(), 10);
    EXPECT_EQ(again.Col(), 47);
}

INSTANTIATE_TEST_SUITE_P(Answers, PurgeRestart,
                         ::testing::Values(RestartCase{"Yes", "30", "yes"},
                                           RestartCase{"LowerN", "30", "n"},
                                           RestartCase{"UpperN", "30", "N"},
                                           RestartCase{"Empty", "30", ""},
                                           RestartCase{"BlankBeforeY", "30", " y"},
                                           RestartCase{"BlankAfterY", "30", "Y "},
                                           RestartCase{"OverflowingDays", "1E400", ""}),
                         [](const auto& tc) { return tc.param.title; });

TEST(Purge, EmptyDaysTextReturnsAtOnce) {
    OperationBench bench;
    bench.keys.Line("").Line("y");
    PurgeProfiles(bench.context);
    EXPECT_FALSE(std::filesystem::exists("KELVARO.USR"));
    // The two keys of the "y" line are still queued, so the operation returned straight after the
    // empty days line.
    EXPECT_EQ(bench.keys.keys.size(), 2u) << "the confirmation is never asked";
}

// After the pass the end prompt waits for a key; "3" ends the wait yet stays queued with its Enter
// for the menu's own prompt, which is read here at row 13, column 48, in the menu's colours.
TEST(Purge, KeyThatEndsTheWaitIsLeftForTheMenuPrompt) {
    OperationBench bench;
    WriteFile("KELVARO.USR", FileBytes({MakeRecord("A", "09-16-99")}));
    bench.keys.Line("30").Line("y").Line("3");
    PurgeProfiles(bench.context);
    // "30" with Enter (3 keys) and "y" with Enter (2 keys) were read; "3" and its Enter remain.
    ASSERT_EQ(bench.keys.keys.size(), 2u);
    bench.console.SetColours(14, 0);
    bench.console.MoveCursor(13, 48);
    EXPECT_EQ(bench.console.ReadLine(), "3");
}

} // namespace
} // namespace quimbret::test
