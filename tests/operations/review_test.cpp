// Review and edit over a scratch KELVARO.USR: the search, the prompts, the answers, the picture
// update, the rebuild at the end, and changes by other programs kept.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "operations/operations.h"
#include "ops_fixture.h"
#include "support/record_compare.h"

namespace quimbret::test {
namespace {

// Drives ReviewProfiles with queued key lines over a KELVARO.USR written beforehand. A search line
// picks the live records shown, and each shown record takes an answer at a prompt on row 24; a
// deletion during the pass leads to a rebuild at its end. The search tests delete every shown
// record and read back the file to learn which records were shown. Other tests pin the prompts and
// their columns, how an unknown answer scrolls the drawing and which picture names are stored.
// They also check that another program's changes made while a record is on screen are kept, and
// that nothing is written over a different record.
constexpr uint8_t PromptColours = 0x0B; // 11 on 0
constexpr std::string_view Tail = "PARTIAL";

// The prompt used with the "!" search is 70 columns long, so the answer starts at column 71.
std::string AllUsersPrompt() {
    return "[ENTER] to Continue, (D)elete, (U)pdate Picture Field, (Q)uit to Menu ";
}
// The name-search prompt is 61 columns long and is drawn from column 10, so it too ends at column
// 70.
std::string NamePrompt() {
    return "[ENTER] to Continue, (D)elete, (U)pdate Picture Field, (Q)uit";
}

// The records of the name-search table; 6 and 8 are marked deleted.
std::vector<ProfileRecord> SearchRecords() {
    // Record 4's 30-character name has no blank, and the cases expect no padding after it; record
    // 5 holds a byte above 127, and record 7 has "!" inside its name.
    return {MakeRecord("ALICE SMITH"),   MakeRecord("alice jones"),
            MakeRecord("Bob Alison"),    MakeRecord("ABCDEFGHIJKLMNOPQRSTUVWXYSMITH"),
            MakeRecord("caf\x82 owner"), MakeRecord("DELETED ALICE", "01-01-99", 1, 1),
            MakeRecord("HEY! YOU"),      MakeRecord("ALICE GONE", "01-01-99", 1, -1)};
}

struct SearchCase {
    const char* title;
    std::string searchText;
    // The 1-based numbers of the records expected on screen.
    std::vector<int> shown;
};

// Names the case in test output.
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.title;
}

class ReviewSearch : public ::testing::TestWithParam<SearchCase> {};

// Each shown record is deleted, so the file afterwards tells exactly which records were shown.
TEST_P(ReviewSearch, ShowsExactlyTheLiveRecordsWhoseNameHoldsTheText) {
    const SearchCase c = GetParam();
    OperationBench bench;
    const std::vector<ProfileRecord> records = SearchRecords();
    const std::string original = FileBytes(records, Tail);
    WriteFile("KELVARO.USR", original);
    // One "D" is queued per expected record; if fewer records are shown, keys stay queued and the
    // first check fails.
    bench.keys.Line(c.searchText);
    for (size_t i = 0; i < c.shown.size(); ++i)
        bench.keys.Line("D");

    ReviewProfiles(bench.context);

    EXPECT_TRUE(bench.keys.keys.empty()) << "fewer records shown than expected";
    if (c.shown.empty()) {
        EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), original))
            << "nothing deleted, so nothing rebuilt";
    } else {
        std::vector<ProfileRecord> kept;
        // The expected file keeps every record that was neither shown nor already deleted, since
        // the rebuild drops both kinds as well as the partial tail.
        for (int n = 1; n <= static_cast<int>(records.size()); ++n) {
            const bool shown = std::find(c.shown.begin(), c.shown.end(), n) != c.shown.end();
            if (!shown && records[n - 1].DeletedFlag() == 0) kept.push_back(records[n - 1]);
        }
        EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), FileBytes(kept)));
    }
    EXPECT_FALSE(std::filesystem::exists("TEMP"));
}

// The search ignores case for letters and matches the text anywhere in the name, the trailing
// padding included, so "SMITH " finds only record 1, whose name ends before the field does. "!"
// alone shows every live record, but combined with anything else it is plain text. A byte above
// 127 matches only itself.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReviewSearch,
    ::testing::Values(
        SearchCase{"LowerCaseText", "alice", {1, 2}}, SearchCase{"UpperCaseText", "ALICE", {1, 2}},
        SearchCase{"Partial", "ali", {1, 2, 3}},
        SearchCase{"TrailingBlankMatchesThePadding", "SMITH ", {1}},
        SearchCase{"WithoutTheBlank", "SMITH", {1, 4}},
        SearchCase{"OneBlankFindsEveryShortName", " ", {1, 2, 3, 5, 7}},
        SearchCase{"LongerThanTheName", "ABCDEFGHIJKLMNOPQRSTUVWXYSMITH ", {}},
        SearchCase{"BangAloneIsEveryone", "!", {1, 2, 3, 4, 5, 7}},
        SearchCase{"BangWithABlankIsAName", "! ", {7}}, SearchCase{"BlankThenBang", " !", {}},
        SearchCase{"TwoBangs", "!!", {}}, SearchCase{"AccentedByteMatchesExactly", "CAF\x82", {5}},
        SearchCase{"AccentedCapitalIsAnotherByte", "CAF\x90", {}},
        SearchCase{"DeletedNeverShown", "DELETED", {}}, SearchCase{"NoMatch", "NOBODY", {}}),
    [](const auto& tc) { return tc.param.title; });

struct AnswerCase {
    const char* title;
    // The keys are typed raw, with Enter as "\r"; kept lists the records expected in the file when
    // rebuilt is true.
    std::string keys; // typed after "!" at the search prompt
    std::vector<int> kept;
    bool rebuilt;
};

// Names the case in test output.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.title;
}

class ReviewAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ReviewAnswers, ActsOnTheWholeAnswer) {
    const AnswerCase c = GetParam();
    OperationBench bench;
    const std::vector<ProfileRecord> records = {MakeRecord("ANN"), MakeRecord("BEN")};
    const std::string original = FileBytes(records, Tail);
    WriteFile("KELVARO.USR", original);
    // "!" shows every record; the raw keys then answer ANN's prompt and then BEN's.
    bench.keys.Line("!").Type(c.keys);

    ReviewProfiles(bench.context);

    EXPECT_TRUE(bench.keys.keys.empty());
    if (!c.rebuilt) {
        EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), original));
    } else {
        std::vector<ProfileRecord> kept;
        for (int n : c.kept)
            kept.push_back(records[n - 1]);
        EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), FileBytes(kept)));
    }
}

// An answer counts only when the whole line is empty, D or Q in either case; " D", "D ", "DD", "x"
// and "Q " each bring the prompt back for the same record. "q" ends the pass at once, and when
// nothing was deleted no rebuild runs and the partial tail stays.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReviewAnswers,
    ::testing::Values(AnswerCase{"EnterThroughAll", "\r\r", {1, 2}, false},
                      AnswerCase{"LowerDThenEnter", "d\r\r", {2}, true},
                      AnswerCase{"DeleteThenQuit", "D\rQ\r", {2}, true},
                      AnswerCase{"EnterThenDelete", "\rD\r", {1}, true},
                      AnswerCase{"DeleteBoth", "D\rd\r", {}, true},
                      AnswerCase{"QuitAtOnceShowsNoMore", "q\r", {1, 2}, false},
                      AnswerCase{"UnknownAnswersAskAgain", " D\rD \rDD\rx\rd\r\r", {2}, true},
                      AnswerCase{"QuitWithABlankIsUnknown", "Q \r\r\r", {1, 2}, false}),
    [](const auto& tc) { return tc.param.title; });

// An empty search line ends the operation before the file is opened, so none is created.
TEST(Review, EmptySearchTextReturnsWithoutOpeningTheFile) {
    OperationBench bench;
    bench.keys.Line("");
    ReviewProfiles(bench.context);
    EXPECT_FALSE(std::filesystem::exists("KELVARO.USR"));
    EXPECT_TRUE(bench.keys.keys.empty());
}

// With "!", a missing file is created empty; no record is drawn, so the search prompt and its
// answer stay on row 15.
TEST(Review, MissingFileIsCreatedEmptyAndNothingIsShown) {
    OperationBench bench;
    bench.keys.Line("!");
    ReviewProfiles(bench.context);
    ASSERT_TRUE(std::filesystem::exists("KELVARO.USR"));
    EXPECT_EQ(std::filesystem::file_size("KELVARO.USR"), 0u);
    // The prompt still stands below where the menu was: no profile was drawn.
    EXPECT_EQ(RowText(bench.screen(), 15, 1, 50),
              "Enter FULL or PARTIAL User name (! = ALL Users): !");
}

TEST(Review, SearchPromptStandsBelowTheMenuWithoutClearingIt) {
    OperationBench bench;
    WriteFile("KELVARO.USR", "");
    bench.console.SetColours(15, 1);
    bench.console.PrintCentered(1, " MENU STAYS ");
    Screen atPrompt;
    bench.keyboard.Before(0, [&] { atPrompt = bench.screen(); });
    bench.keys.Line("x");
    ReviewProfiles(bench.context);
    EXPECT_EQ(RowText(atPrompt, 1, 35, 12), " MENU STAYS ");
    // The search prompt is drawn on row 15 without clearing the menu on row 1, and the cursor
    // waits after its 49 columns in attribute 0x0F.
    EXPECT_EQ(RowText(atPrompt, 15, 1, 49), "Enter FULL or PARTIAL User name (! = ALL Users): ");
    EXPECT_TRUE(RunHasAttr(atPrompt, 15, 1, 49, 0x0D));
    EXPECT_EQ(atPrompt.Row(), 15);
    EXPECT_EQ(atPrompt.Col(), 50);
    EXPECT_EQ(atPrompt.Attr(), 0x0F);
}

struct PromptCase {
    const char* title;
    std::string searchText;
    std::string prompt;
    // The column where the prompt starts on row 24.
    int column;
};

// Names the case in test output.
void PrintTo(const PromptCase& c, std::ostream* os) {
    *os << c.title;
}

class ReviewPrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(ReviewPrompt, EachModeHasItsPromptAndTheAnswerIsTypedFromColumn71) {
    const PromptCase c = GetParam();
    OperationBench bench;
    WriteFile("KELVARO.USR", FileBytes({MakeRecord("ANN")}));
    Screen atPrompt;
    // The probe runs before the first key after the search line and its Enter: key 2 for "!" and
    // key 3 for "an".
    bench.keyboard.Before(c.searchText.size() + 1, [&] { atPrompt = bench.screen(); });
    bench.keys.Line(c.searchText).Line("");
    ReviewProfiles(bench.context);
    ASSERT_TRUE(bench.keyboard.AllProbesRan());

    const int length = static_cast<int>(c.prompt.size());
    EXPECT_EQ(RowText(atPrompt, 24, c.column, length), c.prompt);
    EXPECT_TRUE(RunHasAttr(atPrompt, 24, c.column, length, PromptColours));
    // Row 24 was cleared in the answers' colours before the prompt's colours were set.
    EXPECT_EQ(RowText(atPrompt, 24, 1, c.column - 1), std::string(c.column - 1, ' '));
    EXPECT_TRUE(RunHasAttr(atPrompt, 24, 1, c.column - 1, 0x0E));
    EXPECT_TRUE(RunHasAttr(atPrompt, 24, 71, 9, 0x0E));
    // Both prompts end at column 70 (1 + 70 - 1 and 10 + 61 - 1), so the answer is typed from
    // column 71.
    EXPECT_EQ(atPrompt.Row(), 24);
    EXPECT_EQ(atPrompt.Col(), 71);
    EXPECT_EQ(atPrompt.Attr(), 0x0F);
    // The record is drawn above the prompt, with its banner on row 1 and the picture line on row
    // 23.
    EXPECT_EQ(RowText(atPrompt, 1, 38, 5), " ANN ");
    EXPECT_EQ(RowText(atPrompt, 23, 25, 19), "Picture File Name: ");
}

INSTANTIATE_TEST_SUITE_P(Modes, ReviewPrompt,
                         ::testing::Values(PromptCase{"AllUsers", "!", AllUsersPrompt(), 1},
                                           PromptCase{"Name", "an", NamePrompt(), 10}),
                         [](const auto& tc) { return tc.param.title; });

TEST(Review, UnknownAnswerMovesTheDrawingUpOneRowEachTime) {
    OperationBench bench;
    WriteFile("KELVARO.USR", FileBytes({MakeRecord("ANN")}));
    Screen first, second;
    // Keys 0-1 are "!" and Enter, and keys 2-3 are "X" and Enter, so key 4 is read after one
    // unknown answer; "YZ" and Enter are keys 4-6, so key 7 comes after two.
    bench.keyboard.Before(4, [&] { first = bench.screen(); });
    bench.keyboard.Before(7, [&] { second = bench.screen(); });
    bench.keys.Line("!").Line("X").Line("YZ").Line("");
    ReviewProfiles(bench.context);
    ASSERT_TRUE(bench.keyboard.AllProbesRan());

    // After one unknown answer: the banner is gone, the labels start on row 2, the picture
    // line is on row 22, the rejected answer on row 23 and a fresh prompt on row 24.
    EXPECT_EQ(Find(first, " ANN "), std::make_pair(0, 0));
    EXPECT_EQ(RowText(first, 2, 1, 12), "Question 1  ");
    EXPECT_EQ(RowText(first, 22, 25, 19), "Picture File Name: ");
    EXPECT_EQ(RowText(first, 23, 1, 71), AllUsersPrompt() + "X");
    EXPECT_EQ(RowText(first, 24, 1, 70), AllUsersPrompt());
    EXPECT_EQ(first.Row(), 24);
    EXPECT_EQ(first.Col(), 71);

    // After a second unknown answer everything has moved up once more: the labels are on row 1,
    // the picture line on row 21 and the two rejected lines on rows 22 and 23.
    EXPECT_EQ(RowText(second, 1, 1, 12), "Question 1  ");
    EXPECT_EQ(RowText(second, 21, 25, 19), "Picture File Name: ");
    EXPECT_EQ(RowText(second, 22, 1, 71), AllUsersPrompt() + "X");
    EXPECT_EQ(RowText(second, 23, 1, 72), AllUsersPrompt() + "YZ");
    EXPECT_EQ(RowText(second, 24, 1, 70), AllUsersPrompt());
}

// The picture directory of the picture tests: two files, a twelve-character name, a
// thirteen-character name, a sub-directory holding one file and one holding a hidden file.
void MakePictures() {
    namespace fs = std::filesystem;
    fs::create_directories("PICTURES/SUB");
    // HID holds nothing but a file whose name starts with a dot.
    fs::create_directories("PICTURES/HID");
    for (const char* name :
         {"PICTURES/ALICE.PCX", "PICTURES/BOB.GIF", "PICTURES/ABCDEFGH.PCX",
          "PICTURES/ABCDEFGHI.PCX", "PICTURES/SUB/X.PCX", "PICTURES/HID/.SECRET.GIF"})
        WriteFile(name, "picture");
}

struct PictureCase {
    const char* title;
    std::string typed;
    std::string stored; // the picture field afterwards; "OLD.GIF" when unchanged
    // Whether record 1's action prompt comes back after the typed name, which happens for every
    // name except the empty one, accepted or refused.
    bool backToSameRecord;
};

// Names the case in test output.
void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.title;
}

class ReviewPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(ReviewPicture, NameIsStoredAsTypedOnlyWhenAccepted) {
    const PictureCase c = GetParam();
    OperationBench bench;
    MakePictures();
    std::vector<ProfileRecord> records = {MakeRecord("ANN"), MakeRecord("BEN")};
    StoreText(records[0], fields::pictureFile, "OLD.GIF");
    const std::string original = FileBytes(records);
    WriteFile("KELVARO.USR", original);
    // "U" asks for a picture name for ANN, the first record.
    bench.keys.Line("!").Line("U").Line(c.typed);
    if (c.backToSameRecord) bench.keys.Line(""); // record 1's prompt again
    bench.keys.Line("");                         // record 2

    ReviewProfiles(bench.context);

    EXPECT_TRUE(bench.keys.keys.empty());
    std::vector<ProfileRecord> expected = records;
    // Only record 1's picture field may change; BEN stays as written.
    StoreText(expected[0], fields::pictureFile, c.stored);
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), FileBytes(expected)));
}

// A name longer than 12 characters is refused before anything else, even with a leading blank;
// otherwise a leading blank removes the picture. Any other name, wildcards and path separators
// included, is stored as typed with its case kept when it finds a visible file in PICTURES. It is
// refused when it finds nothing, only a directory or only a hidden file.
INSTANTIATE_TEST_SUITE_P(
    Names, ReviewPicture,
    ::testing::Values(
        PictureCase{"EmptyGoesOnToTheNextRecord", "", "OLD.GIF", false},
        PictureCase{"BlankRemoves", " ", "", true},
        PictureCase{"BlankFirstRemovesWhateverFollows", " ALICE.PCX", "", true},
        PictureCase{"LowerCaseMatchesAndIsStoredAsTyped", "alice.pcx", "alice.pcx", true},
        PictureCase{"TwelveCharacters", "ABCDEFGH.PCX", "ABCDEFGH.PCX", true},
        PictureCase{"ThirteenCharactersRefusedBeforeAnySearch", "ABCDEFGHI.PCX", "OLD.GIF", true},
        PictureCase{"ThirteenWithLeadingBlankRefused", " ABCDEFGH.PCX", "OLD.GIF", true},
        PictureCase{"NoSuchFile", "NOPE.GIF", "OLD.GIF", true},
        PictureCase{"WildcardStoredAsPattern", "*.GIF", "*.GIF", true},
        PictureCase{"QuestionMarks", "b?b.gif", "b?b.gif", true},
        PictureCase{"SubDirectoryNameRefused", "SUB", "OLD.GIF", true},
        PictureCase{"OnlyAHiddenFileMatches", "hid\\*.*", "OLD.GIF", true},
        PictureCase{"FileBelowTheDirectory", "sub\\x.pcx", "sub\\x.pcx", true},
        PictureCase{"DirectoryWithAFileInIt", "SUB/", "SUB/", true},
        PictureCase{"ParentOfASubDirectory", "SUB\\..\\*.GIF", "SUB\\..\\*.GIF", true}),
    [](const auto& tc) { return tc.param.title; });

TEST(Review, PictureScreensShowThePromptAndThenTheNewName) {
    OperationBench bench;
    MakePictures();
    WriteFile("KELVARO.USR", FileBytes({MakeRecord("ANN")}));
    Screen atPicturePrompt, afterStore;
    // Keys: "!\r" (0-1), "U\r" (2-3), "alice.pcx\r" (4-13), then the action prompt again (14).
    bench.keyboard.Before(4, [&] { atPicturePrompt = bench.screen(); });
    bench.keyboard.Before(14, [&] { afterStore = bench.screen(); });
    bench.keys.Line("!").Line("U").Line("alice.pcx").Line("");
    ReviewProfiles(bench.context);
    ASSERT_TRUE(bench.keyboard.AllProbesRan());

    // The record is drawn afresh (no trace of the action prompt) with the picture prompt.
    EXPECT_EQ(RowText(atPicturePrompt, 1, 38, 5), " ANN ");
    // The picture prompt starts at column 5 after four blanks and is 55 wide, so the cursor waits
    // at column 60.
    EXPECT_EQ(RowText(atPicturePrompt, 24, 1, 4), "    ");
    EXPECT_EQ(RowText(atPicturePrompt, 24, 5, 55),
              "Enter Picture File name OR SPACEBAR to Remove Picture: ");
    EXPECT_TRUE(RunHasAttr(atPicturePrompt, 24, 5, 55, PromptColours));
    EXPECT_EQ(atPicturePrompt.Row(), 24);
    EXPECT_EQ(atPicturePrompt.Col(), 60);
    EXPECT_EQ(atPicturePrompt.Attr(), 0x0F);

    EXPECT_EQ(RowText(afterStore, 1, 38, 5), " ANN ");
    // The stored name appears as typed on the picture line, followed by blanks.
    EXPECT_EQ(RowText(afterStore, 23, 25, 31), "Picture File Name: alice.pcx   ");
    EXPECT_EQ(RowText(afterStore, 24, 1, 70), AllUsersPrompt());
}

// Deleting rereads the record and writes only its deleted word, so an answer that another program
// changed while ANN was on screen survives until the rebuild drops the record.
TEST(Review, DeletionKeepsWhatAnotherProgramWroteMeanwhile) {
    OperationBench bench;
    const std::vector<ProfileRecord> records = {MakeRecord("ANN"), MakeRecord("BEN")};
    WriteFile("KELVARO.USR", FileBytes(records));
    std::string beforeRebuild;
    // While record 1 is on the screen another program changes one of its answers.
    bench.keyboard.Before(2, [] { OtherProgramWrites(1, fields::Answer(3), "CHANGED ELSEWHERE"); });
    // Key 4 belongs to BEN's Enter line, which is read after the deletion and before the rebuild.
    bench.keyboard.Before(4, [&] { beforeRebuild = ReadFile("KELVARO.USR"); });
    bench.keys.Line("!").Line("D").Line("");
    ReviewProfiles(bench.context);
    ASSERT_TRUE(bench.keyboard.AllProbesRan());

    ProfileRecord expected = records[0];
    StoreText(expected, fields::Answer(3), "CHANGED ELSEWHERE");
    expected.SetDeletedFlag(1);
    EXPECT_EQ(beforeRebuild, FileBytes({expected, records[1]}));
    // The rebuild at the end then leaves only BEN.
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), FileBytes({records[1]})));
}

TEST(Review, PictureChangeKeepsWhatAnotherProgramWroteMeanwhile) {
    OperationBench bench;
    MakePictures();
    const ProfileRecord original = MakeRecord("ANN");
    WriteFile("KELVARO.USR", FileBytes({original}));
    Screen redrawn;
    // The other program writes while the picture prompt waits; keys: "!\r" "U\r" "BOB.GIF\r".
    bench.keyboard.Before(4, [] { OtherProgramWrites(1, fields::Answer(2), "NEW ANSWER"); });
    bench.keyboard.Before(12, [&] { redrawn = bench.screen(); });
    bench.keys.Line("!").Line("U").Line("BOB.GIF").Line("");
    ReviewProfiles(bench.context);
    ASSERT_TRUE(bench.keyboard.AllProbesRan());

    ProfileRecord expected = original;
    StoreText(expected, fields::Answer(2), "NEW ANSWER");
    StoreText(expected, fields::pictureFile, "BOB.GIF");
    // The stored record carries both the other program's answer and the new picture name.
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), FileBytes({expected})));
    // The record drawn again is the fresh copy.
    EXPECT_EQ(RowText(redrawn, 3, 61, 18), "NEW ANSWER        ");
}

// After another program empties the file, removing the picture with " " writes nothing, so the
// file is expected to stay at zero bytes rather than regain the record.
TEST(Review, RecordRemovedMeanwhileIsNotWrittenBack) {
    OperationBench bench;
    WriteFile("KELVARO.USR", FileBytes({MakeRecord("ANN")}));
    // Another program empties the file while the picture prompt waits.
    bench.keyboard.Before(4, [] { WriteFile("KELVARO.USR", ""); });
    bench.keys.Line("!").Line("U").Line(" ").Line("");
    ReviewProfiles(bench.context);
    EXPECT_EQ(std::filesystem::file_size("KELVARO.USR"), 0u);
}

TEST(Review, WritesNothingWhenTheRecordIsNoLongerTheProfileOnScreen) {
    // Another program compacts the file while BOB is on screen: record 2 is then CAT.
    struct Case {
        const char* what;
        std::vector<std::string> lines; // after "!" and the Enter that passes ANN
    };
    const Case cases[] = {
        {"delete", {"D"}},
        {"picture removed", {"U", " ", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OperationBench bench;
        WriteFile("KELVARO.USR", FileBytes({MakeRecord("ANN"), MakeRecord("BOB"), MakeRecord("CAT"),
                                            MakeRecord("DAN")}));
        const std::string compacted =
            FileBytes({MakeRecord("ANN"), MakeRecord("CAT"), MakeRecord("DAN")});
        // Key 3 is the first key after "!", its Enter and ANN's Enter, so the file is compacted
        // while BOB's prompt waits.
        bench.keyboard.Before(3, [&] { WriteFile("KELVARO.USR", compacted); });
        bench.keys.Line("!").Line("");
        for (const std::string& line : c.lines)
            bench.keys.Line(line);
        // Spare empty lines answer whatever prompts follow, and they need not all be read.
        for (int i = 0; i < 4; ++i)
            bench.keys.Line("");
        ReviewProfiles(bench.context);
        // The file must still equal the compacted bytes: the change meant for BOB is dropped
        // rather than applied to record 2.
        EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), compacted))
            << "CAT was changed in BOB's place";
    }
}

} // namespace
} // namespace quimbret::test
