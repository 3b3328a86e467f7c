// Purge and Reset questions on a real terminal: the entry screen and its confirmation, the
// counters, the end prompts, and the key that ends the purge's wait reaching the menu.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops_session.h"
#include "support/record_compare.h"

namespace quimbret::test {
namespace {

const std::string DaysQuestion = " Purge Profiles that are more than      days old or older ";

// A live profile dated a number of days before today.
ProfileRecord DatedProfile(const std::string& name, int daysOld, int16_t active = 1,
                           int16_t deleted = 0) {
    return MakeProfile({.name = name,
                        .date = DateText(DaysBefore(LocalToday(), daysOld)),
                        .active = active,
                        .deleted = deleted});
}

// Opens Purge from the menu; true once the days question waits for its answer.
bool OpenPurge(OpsSession& s) {
    s.term().Send("2\r");
    return s.term().WaitForText(10, 12, DaysQuestion);
}

TEST(PurgeTerminal, EntryScreenAndConfirmation) {
    OpsSession s(4, {DatedProfile("KEEP", 2)});
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(OpenPurge(s));
    PtyTerminal& t = s.term();
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_TRUE(ShowsInColours(t, 1, 29, " PURGE PROFILE DATABASE ", 15, 1));
    EXPECT_TRUE(ShowsInColours(t, 10, 12, DaysQuestion, 7, 0));
    for (int row : {2, 3, 9, 11, 12, 13, 23, 24})
        EXPECT_EQ(t.Row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(t.CursorRow(), 10);
    EXPECT_EQ(t.CursorCol(), 47);

    t.Send("30\r");
    ASSERT_TRUE(t.WaitForText(12, 29, "Is this Correct? <Y/N>: "));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_TRUE(ShowsInColours(t, 10, 47, "30", 13, 0));
    EXPECT_TRUE(ShowsInColours(t, 12, 29, "Is this Correct? <Y/N>: ", 14, 0));
    EXPECT_EQ(t.CursorRow(), 12);
    EXPECT_EQ(t.CursorCol(), 53);

    // Anything but Y starts again on a cleared screen.
    t.Send("n\r");
    ASSERT_TRUE(t.WaitUntil([&] { return t.Row(12) == std::string(80, ' '); }, DefaultTimeout,
                            "the confirmation cleared"));
    ASSERT_TRUE(t.WaitForText(10, 12, DaysQuestion));
    // An empty days text goes back to the menu.
    t.Send("\r");
    ASSERT_TRUE(s.WaitForMenu());
    EXPECT_TRUE(SameProfiles(s.File(), s.original()));
    s.Exit();
}

TEST(PurgeTerminal, CountersRebuildAndTheEndPromptWhoseKeyReachesTheMenu) {
    const std::vector<ProfileRecord> records = {
        DatedProfile("RECENT", 3),       DatedProfile("OLD", 400),
        DatedProfile("INACTIVE", 1, 0),  DatedProfile("RECENT DELETED", 2, 1, 1),
        DatedProfile("ALSO RECENT", 10),
    };
    OpsSession s(4, records);
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(OpenPurge(s));
    PtyTerminal& t = s.term();
    t.Send("30\r");
    ASSERT_TRUE(t.WaitForText(12, 29, "Is this Correct? <Y/N>: "));
    t.Send("y\r");
    ASSERT_TRUE(t.WaitForText(23, 27, " Press ENTER for Main Menu "));
    // Only a key pressed once the wait has begun ends it.
    ASSERT_TRUE(t.WaitForKeyWait());

    EXPECT_EQ(t.Row(12), std::string(80, ' '));
    EXPECT_TRUE(ShowsInColours(t, 15, 20, "Profiles Read:", 13, 0));
    EXPECT_TRUE(ShowsInColours(t, 15, 45, "Profiles Purged:", 13, 0));
    EXPECT_TRUE(ShowsInColours(t, 15, 35, " 5 ", 15, 0));
    EXPECT_TRUE(ShowsInColours(t, 15, 61, " 2 ", 15, 0));
    EXPECT_TRUE(ShowsInColours(t, 23, 27, " Press ENTER for Main Menu ", 15, 4));
    EXPECT_EQ(t.Text(23, 1, 26), std::string(26, ' '));
    EXPECT_TRUE(SameProfiles(s.File(), Concat({records[0], records[4]})));

    // The key that ends the wait is the first key of the menu's prompt.
    t.Send("4");
    ASSERT_TRUE(t.WaitForText(13, 48, "4"));
    EXPECT_TRUE(ShowsInColours(t, 13, 48, "4", 14, 0));
    t.Send("\r");
    EXPECT_EQ(t.WaitExit(), 0);
}

TEST(PurgeTerminal, EnterAtTheEndPromptReadsAsAnEmptyChoice) {
    OpsSession s(4, {DatedProfile("KEEP", 2)});
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(OpenPurge(s));
    PtyTerminal& t = s.term();
    t.Send("30\r");
    ASSERT_TRUE(t.WaitForText(12, 29, "Is this Correct? <Y/N>: "));
    t.Send("Y\r");
    ASSERT_TRUE(t.WaitForText(23, 27, " Press ENTER for Main Menu "));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(15, 61, 3), "   "); // nothing purged
    t.Send("\r");
    ASSERT_TRUE(s.WaitForMenu());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(13, 48, 5), "     ");
    EXPECT_EQ(t.CursorRow(), 13);
    EXPECT_EQ(t.CursorCol(), 48);
    EXPECT_TRUE(SameProfiles(s.File(), s.original()));
    s.Exit();
}

TEST(ResetTerminal, CountersBelowTheMenuAndThePrompt) {
    const std::vector<ProfileRecord> records = {MakeProfile({.name = "ONE"}),
                                                MakeProfile({.name = "GONE", .deleted = 1}),
                                                MakeProfile({.name = "TWO"})};
    OpsSession s(4, records, "tail");
    ASSERT_TRUE(s.Start());
    PtyTerminal& t = s.term();
    t.Send("3\r");
    ASSERT_TRUE(t.WaitForText(18, 28, " Press ENTER to Continue "));
    ASSERT_TRUE(t.WaitForKeyWait());

    EXPECT_EQ(t.Text(7, 29, 24), "(1) Review User Profiles"); // the menu stays
    EXPECT_TRUE(ShowsInColours(t, 15, 20, "Records Read:", 13, 0));
    EXPECT_TRUE(ShowsInColours(t, 15, 40, "Records Reset:", 13, 0));
    EXPECT_TRUE(ShowsInColours(t, 15, 33, " 3 ", 15, 0));
    EXPECT_TRUE(ShowsInColours(t, 15, 54, " 2 ", 15, 0));
    EXPECT_TRUE(ShowsInColours(t, 18, 28, " Press ENTER to Continue ", 15, 4));
    EXPECT_EQ(t.CursorRow(), 18);
    EXPECT_EQ(t.CursorCol(), 53);

    std::vector<ProfileRecord> expected = records;
    for (int n : {0, 2})
        expected[n] = AfterReset(expected[n]);
    EXPECT_TRUE(SameProfiles(s.File(), Concat(expected) + "tail"));

    t.Send("ignored\r");
    ASSERT_TRUE(s.WaitForMenu());
    s.Exit();
}

} // namespace
} // namespace quimbret::test
