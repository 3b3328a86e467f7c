// The profile screen: banner, labels and answers in two columns, picture line, colours, cursor.

#include <gtest/gtest.h>

#include <string>

#include "operations/operations.h"
#include "ops_fixture.h"

namespace quimbret::test {
namespace {

// Attributes hold the background colour in the high four bits and the foreground in the low four,
// so 0x70 is 0 on 7.
constexpr uint8_t Banner = 0x70;  // 0 on 7
constexpr uint8_t Label = 0x0D;   // 13 on 0
constexpr uint8_t Answer = 0x0E;  // 14 on 0
constexpr uint8_t Picture = 0x0C; // 12 on 0
constexpr uint8_t Cleared = 0x0F; // the caller's 15 on 0

// Draws the record of the bench the way Review does: 15 on 0 in force, then both routines.
void Draw(OperationBench& bench) {
    // Set first because the screen is cleared in the colours in force when drawing starts, so a
    // cell still in Cleared afterwards was only cleared, never drawn.
    bench.console.SetColours(15, 0);
    ShowProfile(bench.context);
    ShowAnswers(bench.context);
}

// Cuts or pads text with blanks to a fixed width, to match a field as the screen shows it.
std::string Padded(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

// A catalogue size and the row the picture line must land on, two below the last question row.
struct CountCase {
    int questionCount;
    int pictureRow;
};

// Names the case in test output.
void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.questionCount << " questions";
}

class ProfileLayout : public ::testing::TestWithParam<CountCase> {};

TEST_P(ProfileLayout, QuestionsFillTwoColumnsAndThePictureLineFollowsOneRowBelow) {
    const CountCase c = GetParam();
    OperationBench bench(c.questionCount);
    bench.context.currentRecord = MakeRecord("MARY LOU");
    StoreText(bench.context.currentRecord, fields::pictureFile, "MARY.PCX");
    Draw(bench);
    const Screen& s = bench.screen();

    for (int i = 1; i <= c.questionCount; ++i) {
        SCOPED_TRACE("question " + std::to_string(i));
        // Questions pair up from row 3, odd ones on the left with label at column 1 and answer at
        // 21, even ones on the right at 41 and 61; question 5 lands on row 2 + 6/2 = 5, on the
        // left.
        const int row = 2 + (i + 1) / 2;
        const int labelCol = i % 2 == 1 ? 1 : 41;
        const int answerCol = i % 2 == 1 ? 21 : 61;
        // Each label is padded to 18 characters and followed by a colon and a blank, filling the
        // 20 columns up to its answer.
        EXPECT_EQ(RowText(s, row, labelCol, 20),
                  Padded("Question " + std::to_string(i), 18) + ": ");
        EXPECT_TRUE(RunHasAttr(s, row, labelCol, 20, Label));
        EXPECT_EQ(RowText(s, row, answerCol, 18),
                  Padded("ans" + std::to_string(i) + "-MARY LOU", 18));
        EXPECT_TRUE(RunHasAttr(s, row, answerCol, 18, Answer));
        // Columns 39, 40, 79 and 80 stay as the clear left them.
        EXPECT_EQ(RowText(s, row, answerCol + 18, 2), "  ");
        EXPECT_TRUE(RunHasAttr(s, row, answerCol + 18, 2, Cleared));
    }
    // With an odd count the last row has no right-hand question, so columns 39 to 80 (42 cells)
    // stay as cleared.
    if (c.questionCount % 2 == 1) {
        const int lastRow = 2 + (c.questionCount + 1) / 2;
        EXPECT_EQ(RowText(s, lastRow, 39), std::string(42, ' '));
        EXPECT_TRUE(RunHasAttr(s, lastRow, 39, 42, Cleared));
    }

    EXPECT_TRUE(RowIsBlank(s, 2));
    EXPECT_TRUE(RowIsBlank(s, c.pictureRow - 1));
    // The 19-character caption and a 12-character name field span columns 25 to 55, so MARY.PCX is
    // followed by four blanks.
    EXPECT_EQ(RowText(s, c.pictureRow, 25, 31), "Picture File Name: MARY.PCX    ");
    EXPECT_TRUE(RunHasAttr(s, c.pictureRow, 25, 31, Picture));
    EXPECT_EQ(RowText(s, c.pictureRow, 1, 24), std::string(24, ' '));
    EXPECT_EQ(RowText(s, c.pictureRow, 56), std::string(25, ' '));
    for (int row = c.pictureRow + 1; row <= ScreenRows; ++row)
        EXPECT_TRUE(RowIsBlank(s, row)) << row;

    // ShowAnswers leaves the cursor below the last answer's row, in 14 on 0 (12 on 0 with no
    // question, from the picture line).
    if (c.questionCount == 0) {
        EXPECT_EQ(s.Attr(), Picture);
        EXPECT_EQ(s.Row(), c.pictureRow);
        EXPECT_EQ(s.Col(), 56);
    } else {
        EXPECT_EQ(s.Attr(), Answer);
        EXPECT_EQ(s.Row(), c.pictureRow - 1);
        EXPECT_EQ(s.Col(), 1);
    }
}

// The picture row is 2 plus half the count rounded up plus 2: 38 and 37 questions both end on row
// 21 and give 23, and no question gives 4.
INSTANTIATE_TEST_SUITE_P(Counts, ProfileLayout,
                         ::testing::Values(CountCase{38, 23}, CountCase{37, 23}, CountCase{5, 7},
                                           CountCase{2, 5}, CountCase{1, 5}, CountCase{0, 4}));

TEST(ProfileScreen, ShowProfileAloneLeavesPictureColoursAndCursorAfterThePictureLine) {
    OperationBench bench(38);
    bench.context.currentRecord = MakeRecord("A");
    bench.console.SetColours(15, 0);
    ShowProfile(bench.context);
    EXPECT_EQ(bench.screen().Attr(), Picture);
    EXPECT_EQ(bench.screen().Row(), 23);
    EXPECT_EQ(bench.screen().Col(), 56);
    // Only the labels: the answer columns are still as cleared.
    EXPECT_EQ(RowText(bench.screen(), 3, 21, 18), std::string(18, ' '));
    EXPECT_TRUE(RunHasAttr(bench.screen(), 3, 21, 18, Cleared));
}

// A case title, the stored name, the banner expected on row 1 with one blank either side of the
// trimmed name, and the column it must start at.
struct BannerCase {
    const char* title;
    std::string name;
    std::string banner;
    int firstColumn;
};

// Names the case in test output.
void PrintTo(const BannerCase& c, std::ostream* os) {
    *os << c.title;
}

class ProfileBanner : public ::testing::TestWithParam<BannerCase> {};

// The start column is (80 - banner length) / 2 + 1 with integer division: for BOB the 5-character
// banner gives 75 / 2 + 1 = 38, and all blanks trim to an empty name whose 2-blank banner starts
// at 40.
TEST_P(ProfileBanner, NameLosesTrailingBlanksAndIsCentredOnRowOne) {
    const BannerCase c = GetParam();
    OperationBench bench(4);
    bench.context.currentRecord = MakeRecord("");
    StoreText(bench.context.currentRecord, fields::userName, c.name);
    Draw(bench);
    const Screen& s = bench.screen();
    const int length = static_cast<int>(c.banner.size());
    EXPECT_EQ(RowText(s, 1, c.firstColumn, length), c.banner);
    EXPECT_TRUE(RunHasAttr(s, 1, c.firstColumn, length, Banner));
    EXPECT_EQ(RowText(s, 1, 1, c.firstColumn - 1), std::string(c.firstColumn - 1, ' '));
    EXPECT_TRUE(RunHasAttr(s, 1, 1, c.firstColumn - 1, Cleared));
    // The cells after the banner, through column 80, number 81 minus its first column minus its
    // length.
    EXPECT_TRUE(RunHasAttr(s, 1, c.firstColumn + length, 81 - c.firstColumn - length, Cleared));
}

INSTANTIATE_TEST_SUITE_P(Names, ProfileBanner,
                         ::testing::Values(BannerCase{"AllBlanks", std::string(30, ' '), "  ", 40},
                                           BannerCase{"FullWidth", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123",
                                                      " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 ", 25},
                                           BannerCase{"LeadingBlanksKept", "  JO", "   JO ", 38},
                                           BannerCase{"InnerBlanksKept", "ANN  MARIE",
                                                      " ANN  MARIE ", 35},
                                           BannerCase{"OddLength", "BOB", " BOB ", 38}),
                         [](const auto& tc) { return tc.param.title; });

// With 5 questions, an all-blank answer is still drawn as 18 cells in the answer colour, answers 6
// and 38 appear nowhere, and an empty picture name leaves the caption followed by blanks on row 7.
TEST(ProfileScreen, ShowsStoredFieldsAsTheyAreAndOnlyTheCatalogueAnswers) {
    OperationBench bench(5);
    ProfileRecord& record = bench.context.currentRecord;
    record = MakeRecord("ZED");
    StoreText(record, fields::Answer(1), "");            // all blanks
    StoreText(record, fields::Answer(2), "  indented");  // leading blanks kept
    StoreText(record, fields::Answer(6), "NOT SHOWN 6"); // beyond the catalogue
    StoreText(record, fields::Answer(38), "NOT SHOWN 38");
    StoreText(record, fields::pictureFile, "");
    Draw(bench);
    const Screen& s = bench.screen();
    EXPECT_EQ(RowText(s, 3, 21, 18), std::string(18, ' '));
    EXPECT_TRUE(RunHasAttr(s, 3, 21, 18, Answer));
    EXPECT_EQ(RowText(s, 3, 61, 18), Padded("  indented", 18));
    EXPECT_EQ(Find(s, "NOT SHOWN"), std::make_pair(0, 0));
    EXPECT_EQ(RowText(s, 7, 25, 31), "Picture File Name:             ");
    EXPECT_TRUE(RunHasAttr(s, 7, 25, 31, Picture));
}

// Rows 24 and 25 lie past the 38-question map, which ends on row 23, yet their earlier text is
// gone and row 24 carries 15 on 0 rather than the 7 on 0 it was printed in.
TEST(ProfileScreen, ClearsInTheCallersColoursAndDrawsNothingBeyondTheMap) {
    OperationBench bench(38);
    bench.console.SetColours(7, 0);
    bench.console.MoveCursor(24, 1);
    bench.console.PrintText("left over from before", false);
    bench.console.MoveCursor(25, 1);
    bench.console.PrintText("row 25", false);
    bench.context.currentRecord = MakeRecord("KIM");
    Draw(bench);
    EXPECT_TRUE(RowIsBlank(bench.screen(), 24));
    EXPECT_TRUE(RowIsBlank(bench.screen(), 25));
    EXPECT_TRUE(RunHasAttr(bench.screen(), 24, 1, 80, Cleared));
    // Row 22 is the blank row between the last question row, 21, and the picture line.
    EXPECT_TRUE(RunHasAttr(bench.screen(), 22, 1, 80, Cleared));
}

} // namespace
} // namespace quimbret::test
