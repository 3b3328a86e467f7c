/*
 * Tests Screen, an 80 by 25 grid of cells with a character and an attribute, a cursor and a
 * past-end flag. The colour and cursor checks raise Failure outside their ranges. Printing follows
 * a fit rule: a text that cannot fit the rest of the row starts on the next row, then characters
 * wrap. Ending a line normally scrolls rows 1 to 24 and keeps row 25, while EndLineFullScreen
 * moves all 25 rows. Rows that scroll in take the current colours.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "system/errors.h"
#include "terminal/screen.h"

namespace quimbret {
namespace {

// The characters of a row from a column on.
std::string RowText(const Screen& s, int row, int col = 1, int len = 80) {
    std::string out;
    for (int c = col; c < col + len && c <= 80; ++c)
        out += static_cast<char>(s.At(row, c).ch);
    return out;
}

// Fills rows 1..25 with their row letter so scrolls can be seen.
Screen LetteredScreen() {
    // Each row is filled with its own letter (A on row 1 to Y on row 25), so a "B" in row 1 shows
    // exactly one scroll.
    Screen s;
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c)
            s.SetCell(r, c, static_cast<uint8_t>('A' + r - 1));
    return s;
}

TEST(Screen, ColoursAcceptTheirRangesOnly) {
    Screen s;
    s.SetColours(15, 4);
    // The background goes in the high nibble and the foreground in the low one: 15 on 4 gives
    // 0x4F.
    EXPECT_EQ(s.Attr(), 0x4F);
    s.SetColours(17, 9); // blinking blue on blue: background 9 folds onto 1
    // Foreground 17 is 16 + 1, where 16 sets the blink bit 0x80 and 1 is blue. Background 9 folds
    // to 1, giving 0x10.
    EXPECT_EQ(s.Attr(), 0x80 | 0x10 | 1);
    // A foreground outside 0 to 31 or a background outside 0 to 15 must raise IllegalFunctionCall.
    for (auto [fg, bg] : {std::pair{32, 0}, {-1, 0}, {0, 16}, {0, -1}}) {
        try {
            s.SetColours(fg, bg);
            ADD_FAILURE() << fg << "," << bg;
        } catch (const Failure& f) {
            EXPECT_EQ(f.code, ErrorCode::IllegalFunctionCall);
        }
    }
}

TEST(Screen, MoveCursorChecksBounds) {
    Screen s;
    s.MoveCursor(25, 80);
    EXPECT_EQ(s.Row(), 25);
    for (auto [r, c] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}})
        EXPECT_THROW(s.MoveCursor(r, c), Failure);
}

TEST(Screen, PrintCenteredUsesTheCentringRule) {
    struct Case {
        size_t length;
        int column;
    } cases[] = {{14, 34}, {26, 28}, {61, 10}, {0, 41}, {1, 40}, {80, 1}, {31, 25}};
    for (auto c : cases) {
        Screen s;
        s.PrintCentered(13, std::string(c.length, 'x'));
        // A full 80-character row leaves the cursor in column 80 rather than 81.
        EXPECT_EQ(s.Col(), c.length == 80 ? 80 : c.column + static_cast<int>(c.length)) << c.length;
        if (c.length) {
            EXPECT_EQ(s.At(13, c.column).ch, 'x') << c.length;
        }
        if (c.length && c.column > 1) {
            EXPECT_EQ(s.At(13, c.column - 1).ch, ' ') << c.length;
        }
    }
    Screen s;
    EXPECT_THROW(s.PrintCentered(1, std::string(81, 'x')), Failure);
}

TEST(Screen, YourChoiceLandsInColumns34To47) {
    Screen s;
    // Fourteen characters start at column 34, so the text ends in column 47 and the cursor sits at
    // column 48.
    s.PrintCentered(13, " Your Choice: ");
    EXPECT_EQ(RowText(s, 13, 34, 14), " Your Choice: ");
    EXPECT_EQ(s.Row(), 13);
    EXPECT_EQ(s.Col(), 48);
}

TEST(Screen, EightyCharactersOnRow24ScrollOnlyWhenTheLineEnds) {
    Screen s = LetteredScreen();
    s.MoveCursor(24, 1);
    // Filling row 24 sets PastEnd and keeps the cursor in column 80; only the following EndLine
    // scrolls.
    s.PrintText(std::string(80, '*'), false);
    EXPECT_EQ(RowText(s, 1, 1, 1), "A");
    EXPECT_TRUE(s.PastEnd());
    EXPECT_EQ(s.Row(), 24);
    EXPECT_EQ(s.Col(), 80);
    s.EndLine();
    EXPECT_EQ(RowText(s, 1, 1, 1), "B"); // one scroll
    EXPECT_EQ(RowText(s, 23), std::string(80, '*'));
    EXPECT_EQ(RowText(s, 24), std::string(80, ' '));
    EXPECT_EQ(RowText(s, 25, 1, 1), "Y"); // row 25 never moves
    EXPECT_EQ(s.Row(), 24);
    EXPECT_EQ(s.Col(), 1);
}

// After "y" fills column 80, "z" wraps to column 1 of the next row.
TEST(Screen, CharacterAfterColumn80WrapsToTheNextRow) {
    Screen s;
    s.MoveCursor(3, 79);
    for (char c : std::string("xyz"))
        s.PutChar(static_cast<uint8_t>(c));
    EXPECT_EQ(RowText(s, 3, 79, 2), "xy");
    EXPECT_EQ(RowText(s, 4, 1, 1), "z");
    EXPECT_EQ(s.Row(), 4);
    EXPECT_EQ(s.Col(), 2);
}

TEST(Screen, FitRuleMovesALongTextToTheNextRow) {
    Screen s;
    s.MoveCursor(5, 75);
    // Column 75 leaves 81 - 75 = 6 cells, so seven characters end the line first and start on row
    // 6.
    s.PrintText("abcdefg", false); // 7 > 81 - 75
    EXPECT_EQ(RowText(s, 6, 1, 7), "abcdefg");
    EXPECT_EQ(RowText(s, 5, 75, 6), "      ");
    s.MoveCursor(7, 75);
    s.PrintText("abcdef", false); // fits exactly
    EXPECT_EQ(RowText(s, 7, 75, 6), "abcdef");
    EXPECT_TRUE(s.PastEnd());
    s.MoveCursor(8, 1);
    s.PrintText(std::string(85, 'q'), false); // from column 1 no line is ended first
    EXPECT_EQ(RowText(s, 8), std::string(80, 'q'));
    EXPECT_EQ(RowText(s, 9, 1, 6), "qqqqq ");
}

// A text printed whole leaves the cells, colours and cursor that the fit rule followed by
// its characters written one at a time leaves, wherever the cursor stands.
TEST(Screen, PrintTextMatchesTheFitRuleAndOneCharacterAtATime) {
    struct Case {
        int row, col;
        bool pastEnd;
        int length;
    } cases[] = {{3, 1, false, 0},   {3, 1, false, 1},   {3, 1, false, 80}, {3, 1, false, 81},
                 {3, 10, false, 7},  {3, 74, false, 7},  {3, 75, false, 6}, {3, 75, false, 7},
                 {3, 80, false, 1},  {3, 80, false, 2},  {3, 80, true, 1},  {3, 80, true, 0},
                 {24, 75, false, 6}, {24, 75, false, 7}, {24, 80, true, 3}, {25, 76, false, 5},
                 {25, 76, false, 6}};
    for (const Case& c : cases) {
        const std::string text(static_cast<size_t>(c.length), 'x');
        Screen whole = LetteredScreen(), single = LetteredScreen();
        for (Screen* s : {&whole, &single}) {
            s->SetColours(14, 1);
            // SetCursor lets a case start with the past-end flag already set.
            s->SetCursor(c.row, c.col, c.pastEnd);
        }
        whole.PrintText(text, false);
        // The fit rule: a text longer than the rest of the row starts on the next row, unless
        // the cursor stands in column 1.
        const int left = c.pastEnd ? 0 : 81 - c.col;
        if ((c.col != 1 || c.pastEnd) && c.length > left) single.EndLine();
        for (char ch : text)
            single.PutChar(static_cast<uint8_t>(ch));
        // The comparison covers the cells, colours and cursor of both screens.
        EXPECT_TRUE(whole == single)
            << "row " << c.row << ", column " << c.col << (c.pastEnd ? " past the end" : "") << ", "
            << c.length << " characters";
    }
}

TEST(Screen, EndingTheLineOnRow25ScrollsRows1To24) {
    Screen s = LetteredScreen();
    s.MoveCursor(25, 10);
    // On row 25, EndLine scrolls rows 1 to 24, blanks row 24, leaves row 25 alone and puts the
    // cursor on row 24.
    s.EndLine();
    EXPECT_EQ(RowText(s, 1, 1, 1), "B");
    EXPECT_EQ(RowText(s, 24, 1, 1), " ");
    EXPECT_EQ(RowText(s, 25, 1, 1), "Y");
    EXPECT_EQ(s.Row(), 24);
}

TEST(Screen, FullScreenLineEndMovesAll25Rows) {
    Screen s = LetteredScreen();
    s.MoveCursor(24, 1);
    // From row 24 the cursor only steps to row 25; the second call, made from row 25, scrolls all
    // 25 rows.
    s.EndLineFullScreen();
    EXPECT_EQ(s.Row(), 25);
    EXPECT_EQ(RowText(s, 1, 1, 1), "A");
    s.EndLineFullScreen();
    EXPECT_EQ(RowText(s, 1, 1, 1), "B");
    EXPECT_EQ(RowText(s, 24, 1, 1), "Y");
    EXPECT_EQ(RowText(s, 25, 1, 1), " ");
}

TEST(Screen, PrintNumberFormat) {
    struct Case {
        long long value;
        const char* text;
    } cases[] = {{5, " 5 "},
                 {-12, "-12 "},
                 {32767, " 32767 "},
                 {0, " 0 "},
                 {40000, " 40000 "},
                 {-32768, "-32768 "},
                 {LLONG_MAX, " 9223372036854775807 "},
                 {LLONG_MIN, "-9223372036854775808 "}};
    for (auto c : cases) {
        Screen s;
        s.MoveCursor(2, 10);
        s.PrintNumber(c.value, false);
        const std::string text = c.text;
        EXPECT_EQ(RowText(s, 2, 10, static_cast<int>(text.size())), text);
        EXPECT_EQ(s.Col(), 10 + static_cast<int>(text.size()));
    }
    Screen s;
    s.MoveCursor(2, 76);
    s.PrintNumber(32767, false); // 7 characters do not fit in 5: the fit rule counts the blank
    // Column 76 leaves 5 cells and " 32767 " needs 7, so the number starts on row 3.
    EXPECT_EQ(RowText(s, 3, 1, 7), " 32767 ");
}

TEST(Screen, ClearRowKeepsColumn80AndDoesNotScroll) {
    Screen s = LetteredScreen();
    s.SetColours(15, 4);
    // Columns 1 to 79 are blanked in 0x4F, while column 80 keeps its "X" and attribute 0x07. The
    // cursor moves to column 80 without setting PastEnd, and nothing scrolls.
    s.ClearRow(24);
    EXPECT_EQ(RowText(s, 24), std::string(79, ' ') + "X");
    EXPECT_EQ(s.At(24, 1).attr, 0x4F);
    EXPECT_EQ(s.At(24, 80).attr, 0x07);
    EXPECT_EQ(RowText(s, 1, 1, 1), "A");
    EXPECT_EQ(s.Row(), 24);
    EXPECT_EQ(s.Col(), 80);
    EXPECT_FALSE(s.PastEnd());
}

TEST(Screen, ClearScreenTakesTheCurrentColours) {
    Screen s = LetteredScreen();
    s.SetColours(7, 1);
    s.MoveCursor(9, 9);
    // Every cell becomes a blank in 0x17 (7 on 1) and the cursor goes to row 1, column 1.
    s.ClearScreen();
    for (int r : {1, 13, 25})
        for (int c : {1, 40, 80})
            EXPECT_EQ(s.At(r, c), (Cell{' ', 0x17}));
    EXPECT_EQ(s.Row(), 1);
    EXPECT_EQ(s.Col(), 1);
}

TEST(Screen, ScrolledInRowTakesTheCurrentColours) {
    Screen s;
    s.SetColours(14, 1);
    s.MoveCursor(24, 1);
    // The new row 24 takes the current 0x1E. Row 23 is the old row 24, which was never written, so
    // it keeps the default 0x07.
    s.EndLine();
    EXPECT_EQ(s.At(24, 5).attr, 0x1E);
    EXPECT_EQ(s.At(23, 5).attr, 0x07);
}

} // namespace
} // namespace quimbret
