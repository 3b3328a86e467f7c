// Review and edit on a real terminal: the profile screen, the prompts of both modes, deleting
// with the rebuild, quitting, the picture prompt, and the scroll after an unknown answer.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ops_session.h"
#include "support/record_compare.h"

namespace quimbret::test {
namespace {

// Shown on row 24 from column 1 when the search was "!"; its 70 characters leave the cursor at
// column 71, which the checks below rely on.
const std::string AllUsersPrompt =
    "[ENTER] to Continue, (D)elete, (U)pdate Picture Field, (Q)uit to Menu ";
// Shown from column 10 when a name was searched for; at 61 characters it also ends with the cursor
// at column 71.
const std::string NamePrompt = "[ENTER] to Continue, (D)elete, (U)pdate Picture Field, (Q)uit";
// Drawn from column 5, so its 55 characters put the cursor at column 60.
const std::string PicturePrompt = "Enter Picture File name OR SPACEBAR to Remove Picture: ";

// The label of question i as the test catalogue names it, with the ": " after it.
std::string LabelText(int i) {
    // Padding to 18 and adding ": " makes every label 20 columns wide, which is why answers start
    // at columns 21 and 61; for example, LabelText(3) is "Label 3", eleven blanks, then ": ".
    std::string label = "Label " + std::to_string(i);
    label.resize(18, ' ');
    return label + ": ";
}

// Answer i of a record made by MakeProfile, as shown.
std::string AnswerText(int i, const std::string& name) {
    // For example, AnswerText(1, "ANN LEE") is "A1 ANN LEE" padded with blanks to 18; resize would
    // also cut a longer answer to 18.
    std::string answer = "A" + std::to_string(i) + " " + name;
    answer.resize(18, ' ');
    return answer;
}

// Opens Review from the menu and types the search text.
bool OpenReview(OpsSession& s, std::string_view search) {
    // Returns false only when the search prompt never appears; it does not wait for the search
    // result, so callers wait for the screen they expect.
    s.term().Send("1\r");
    if (!s.term().WaitForText(15, 1, "Enter FULL or PARTIAL User name (! = ALL Users): "))
        return false;
    s.term().Send(std::string(search) + "\r");
    return true;
}

// With 38 questions, question 2k-1 stands at column 1 and question 2k at column 41 of row 2+k, for
// k from 1 to 19; this fills rows 3 to 21 and leaves row 22 blank above the picture line.
TEST(ReviewTerminal, ProfileScreenOf38QuestionsWithTheAllUsersPrompt) {
    OpsSession s(38, {MakeProfile({.name = "ANN LEE", .picture = "ANN.PCX"})});
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(OpenReview(s, "!"));
    PtyTerminal& t = s.term();
    ASSERT_TRUE(t.WaitForText(24, 1, AllUsersPrompt));
    ASSERT_TRUE(t.WaitForKeyWait());

    // The name is drawn black on white between blanks and centred: " ANN LEE " is 9 characters
    // starting at column 36.
    EXPECT_TRUE(ShowsInColours(t, 1, 36, " ANN LEE ", 0, 7));
    EXPECT_EQ(t.Row(2), std::string(80, ' '));
    for (int k = 1; k <= 19; ++k) {
        SCOPED_TRACE("row " + std::to_string(2 + k));
        EXPECT_TRUE(ShowsInColours(t, 2 + k, 1, LabelText(2 * k - 1), 13, 0));
        EXPECT_TRUE(ShowsInColours(t, 2 + k, 21, AnswerText(2 * k - 1, "ANN LEE"), 14, 0));
        EXPECT_TRUE(ShowsInColours(t, 2 + k, 41, LabelText(2 * k), 13, 0));
        EXPECT_TRUE(ShowsInColours(t, 2 + k, 61, AnswerText(2 * k, "ANN LEE"), 14, 0));
        EXPECT_EQ(t.Text(2 + k, 39, 2), "  ");
    }
    EXPECT_EQ(t.Row(22), std::string(80, ' '));
    EXPECT_TRUE(ShowsInColours(t, 23, 25, "Picture File Name: ANN.PCX     ", 12, 0));
    EXPECT_TRUE(ShowsInColours(t, 24, 1, AllUsersPrompt, 11, 0));
    EXPECT_EQ(t.CursorRow(), 24);
    EXPECT_EQ(t.CursorCol(), 71);
    t.Send("q\r");
    EXPECT_TRUE(s.WaitForMenu());
    s.Exit();
}

// Five questions take rows 3 to 5, with the fifth alone on the left; the search "zed" in lower
// case still finds ZED.
TEST(ReviewTerminal, ProfileScreenOfAnOddCountWithTheNamePrompt) {
    OpsSession s(5, {MakeProfile({.name = "BOB"}), MakeProfile({.name = "ZED"})});
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(OpenReview(s, "zed"));
    PtyTerminal& t = s.term();
    ASSERT_TRUE(t.WaitForText(24, 10, NamePrompt));
    ASSERT_TRUE(t.WaitForKeyWait());

    EXPECT_TRUE(ShowsInColours(t, 1, 38, " ZED ", 0, 7));
    EXPECT_TRUE(ShowsInColours(t, 3, 1, LabelText(1), 13, 0));
    EXPECT_TRUE(ShowsInColours(t, 4, 61, AnswerText(4, "ZED"), 14, 0));
    EXPECT_TRUE(ShowsInColours(t, 5, 1, LabelText(5), 13, 0));
    EXPECT_TRUE(ShowsInColours(t, 5, 21, AnswerText(5, "ZED"), 14, 0));
    // Nothing is drawn in the right half of row 5 after the odd question.
    EXPECT_EQ(t.Text(5, 39, 42), std::string(42, ' '));
    EXPECT_EQ(t.Row(6), std::string(80, ' '));
    // The picture line stands two rows below the last question row, and its field is 12 blanks
    // wide when no picture is stored.
    EXPECT_TRUE(ShowsInColours(t, 7, 25, "Picture File Name:             ", 12, 0));
    for (int row = 8; row <= 23; ++row)
        EXPECT_EQ(t.Row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(t.Text(24, 1, 9), std::string(9, ' '));
    EXPECT_TRUE(ShowsInColours(t, 24, 10, NamePrompt, 11, 0));
    EXPECT_EQ(t.CursorRow(), 24);
    EXPECT_EQ(t.CursorCol(), 71);
    t.Send("\r");
    EXPECT_TRUE(s.WaitForMenu());
    EXPECT_TRUE(SameProfiles(s.File(), s.original()));
    s.Exit();
}

// The "partial" tail is bytes after the last whole record; the expected file after the rebuild
// holds only ONE and THREE, without the tail.
TEST(ReviewTerminal, DeleteThenRebuildDropsTheRecordAndTheMenuReturns) {
    const std::vector<ProfileRecord> records = {
        MakeProfile({.name = "ONE"}), MakeProfile({.name = "TWO"}), MakeProfile({.name = "THREE"})};
    OpsSession s(4, records, "partial");
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(OpenReview(s, "!"));
    PtyTerminal& t = s.term();
    ASSERT_TRUE(t.WaitForText(1, 38, " ONE "));
    t.Send("\r");
    ASSERT_TRUE(t.WaitForText(1, 38, " TWO "));
    t.Send("d\r");
    // Deleting moves on to the next record, and Enter on the last record returns to the menu.
    ASSERT_TRUE(t.WaitForText(1, 37, " THREE "));
    t.Send("\r");
    ASSERT_TRUE(s.WaitForMenu());
    EXPECT_TRUE(SameProfiles(s.File(), Concat({records[0], records[2]})));
    s.Exit();
}

// Q without any deletion leaves the file byte for byte as written, tail included.
TEST(ReviewTerminal, QuitEndsEarlyWithoutARebuild) {
    const std::vector<ProfileRecord> records = {MakeProfile({.name = "ONE"}),
                                                MakeProfile({.name = "TWO"})};
    OpsSession s(4, records, "partial");
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(OpenReview(s, "!"));
    ASSERT_TRUE(s.term().WaitForText(1, 38, " ONE "));
    s.term().Send("Q\r");
    ASSERT_TRUE(s.WaitForMenu());
    EXPECT_TRUE(SameProfiles(s.File(), s.original()));
    s.Exit();
}

// The typed "x" echoes on row 24, and Enter scrolls the whole drawing up one row; the prompt with
// its "x" moves to row 23, and the screen is then drawn one row higher with a fresh prompt on row
// 24.
TEST(ReviewTerminal, UnknownAnswerMovesTheDrawingUpOneRow) {
    OpsSession s(38, {MakeProfile({.name = "ANN"})});
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(OpenReview(s, "!"));
    PtyTerminal& t = s.term();
    ASSERT_TRUE(t.WaitForText(1, 38, " ANN "));
    t.Send("x\r");
    ASSERT_TRUE(t.WaitForText(23, 1, AllUsersPrompt + "x"));
    ASSERT_TRUE(t.WaitForKeyWait());
    // Row 1 is left blank, so the name line scrolled off the top.
    EXPECT_EQ(t.Text(1, 1, 80), std::string(80, ' '));
    EXPECT_TRUE(ShowsInColours(t, 2, 1, LabelText(1), 13, 0));
    EXPECT_TRUE(ShowsInColours(t, 20, 61, AnswerText(38, "ANN"), 14, 0));
    EXPECT_TRUE(ShowsInColours(t, 22, 25, "Picture File Name: ", 12, 0));
    EXPECT_TRUE(ShowsInColours(t, 24, 1, AllUsersPrompt, 11, 0));
    EXPECT_EQ(t.CursorRow(), 24);
    EXPECT_EQ(t.CursorCol(), 71);
    t.Send("\r");
    EXPECT_TRUE(s.WaitForMenu());
    s.Exit();
}

// One answer typed at the picture prompt, with the picture field the file must hold at the end.
struct PictureCase {
    const char* title;
    std::string typed;
    std::string stored;    // the field afterwards
    bool backToSameRecord; // the record and its action prompt are drawn again
};

// Names the case in test output.
void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.title;
}

class ReviewPictureTerminal : public ::testing::TestWithParam<PictureCase> {};

// The picture directory holds ALICE.PCX, a 13-character name, a subdirectory SUB and a directory
// HID holding only a dot file; the cases check which typed names replace OLD.GIF.
TEST_P(ReviewPictureTerminal, PicturePromptStoresOnlyAcceptedNames) {
    const PictureCase c = GetParam();
    ProfileRecord first = MakeProfile({.name = "ANN", .picture = "OLD.GIF"});
    const ProfileRecord second = MakeProfile({.name = "BEN"});
    OpsSession s(4, {first, second});
    s.AddPicture("ALICE.PCX");
    s.AddPicture("ABCDEFGHI.PCX");
    s.AddPicture("SUB/X.PCX");
    s.AddPicture("HID/.SECRET.GIF");
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(OpenReview(s, "!"));
    PtyTerminal& t = s.term();
    ASSERT_TRUE(t.WaitForText(1, 38, " ANN "));
    t.Send("u\r");
    ASSERT_TRUE(t.WaitForText(24, 5, PicturePrompt));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_TRUE(ShowsInColours(t, 24, 5, PicturePrompt, 11, 0));
    EXPECT_EQ(t.CursorRow(), 24);
    EXPECT_EQ(t.CursorCol(), 60);
    // Anything but Enter redraws ANN with the all-users prompt; Enter alone goes straight on to
    // BEN.
    t.Send(c.typed + "\r");

    std::string picture = c.stored;
    // The picture line shows the field as 12 columns, so the expected text is padded to match.
    picture.resize(12, ' ');
    if (c.backToSameRecord) {
        ASSERT_TRUE(t.WaitForText(24, 1, AllUsersPrompt));
        // With 4 questions the rows are 3 and 4, so the picture line is on row 6.
        EXPECT_TRUE(t.WaitForText(6, 25, "Picture File Name: " + picture)); // 4 questions
        EXPECT_EQ(t.Text(1, 38, 5), " ANN ");
        t.Send("\r");
    }
    ASSERT_TRUE(t.WaitForText(1, 38, " BEN "));
    t.Send("\r");
    ASSERT_TRUE(s.WaitForMenu());
    // Only the picture field of the first record may change; BEN stays as made.
    StoreText(first, fields::pictureFile, c.stored);
    EXPECT_TRUE(SameProfiles(s.File(), Concat({first, second})));
    s.Exit();
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReviewPictureTerminal,
    ::testing::Values(PictureCase{"LowerCaseNameOfAnUpperCaseFile", "alice.pcx", "alice.pcx", true},
                      PictureCase{"ThirteenCharacters", "ABCDEFGHI.PCX", "OLD.GIF", true},
                      PictureCase{"SubDirectoryName", "sub", "OLD.GIF", true},
                      PictureCase{"OnlyAHiddenFile", "HID\\*.*", "OLD.GIF", true},
                      PictureCase{"LeadingBlankClears", " x", "", true},
                      PictureCase{"EnterGoesOnToTheNextRecord", "", "OLD.GIF", false}),
    [](const auto& tc) { return tc.param.title; });

// Runs the shipped example files, named in lower case on the command line, through a walk: pass
// record 1, delete record 2, give record 3 a picture, then quit with Q.
TEST(ReviewTerminal, DemoSetWalkDeleteAndPicture) {
    TempDir dir;
    std::filesystem::copy(std::string(QUIMBRET_SOURCE_DIR) + "/examples", dir.path(),
                          std::filesystem::copy_options::recursive);
    const std::vector<ProfileRecord> demo = Split(ReadFile(dir / "KELVARO.USR"));
    ASSERT_GE(demo.size(), 3u);
    PtyTerminal t({.program = QUIMBRET_BINARY, .args = {"kelvaro.cfg"}, .workDir = dir.path()});
    ASSERT_TRUE(t.WaitForText(13, 34, ChoicePrompt));
    t.Send("1\r");
    ASSERT_TRUE(t.WaitForText(15, 1, "Enter FULL or PARTIAL User name (! = ALL Users): "));
    t.Send("!\r");
    ASSERT_TRUE(t.WaitForText(24, 1, AllUsersPrompt));
    t.Send("\r");
    // The name line is searched for rather than compared exactly, because the position of a name
    // depends on its length.
    ASSERT_TRUE(
        t.WaitUntil([&] { return t.Text(1, 1, 80).find("JEAN-PAUL") != std::string::npos; }));
    t.Send("d\r");
    ASSERT_TRUE(t.WaitUntil([&] { return t.Text(1, 1, 80).find("Arthur") != std::string::npos; }));
    t.Send("u\r");
    ASSERT_TRUE(t.WaitForText(24, 5, PicturePrompt));
    t.Send("bob.gif\r");
    ASSERT_TRUE(t.WaitForText(23, 25, "Picture File Name: bob.gif     "));
    t.Send("q\r");
    ASSERT_TRUE(t.WaitForText(13, 34, ChoicePrompt));
    t.Send("4\r");
    EXPECT_EQ(t.WaitExit(), 0);

    // Record 2 and the records marked deleted before are gone; record 3 has its picture.
    std::vector<ProfileRecord> expected;
    // The expected file drops index 1 and every record already marked deleted, even though the
    // walk ended with Q rather than by passing the last record.
    for (size_t i = 0; i < demo.size(); ++i) {
        if (i == 1 || demo[i].DeletedFlag() != 0) continue;
        expected.push_back(demo[i]);
        if (i == 2) StoreText(expected.back(), fields::pictureFile, "bob.gif");
    }
    EXPECT_TRUE(SameProfiles(ReadFile(dir / "KELVARO.USR"), Concat(expected)));
}

} // namespace
} // namespace quimbret::test
