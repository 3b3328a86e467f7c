// The real program on the terminals an operator is likely to sit at, each at 80x25 and 80x24:
// the menu's texts in their cells and colours (or, on a terminal without colour, readable
// through bold and reverse), a review showing a profile with its prompt on row 24, the way
// back to the menu, and the terminal's modes given back at the exit.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/profiles.h"
#include "support/pty_terminal.h"
#include "support/temp_dir.h"
#include "terminal/terminal_info.h"

namespace quimbret::test {
namespace {

// How a terminal shows the 16 colours of the palette.
enum class Colours {
    Sixteen, // every colour as it is
    Eight,   // the dark eight, the bright ones as bold
    None,    // no colour: bright foregrounds bold, coloured backgrounds reversed
};

struct TerminalKind {
    const char* term;
    Colours colours;
};

// Shows a terminal kind in failure messages by its name.
void PrintTo(const TerminalKind& kind, std::ostream* out) {
    *out << kind.term;
}

const TerminalKind Kinds[] = {
    {"xterm-256color", Colours::Sixteen},
    {"xterm", Colours::Eight},
    {"screen-256color", Colours::Sixteen},
    {"linux", Colours::Eight},
    {"vt100", Colours::None},
};

// A stretch of text the screen should show in a colour pair.
struct Span {
    int row, col;
    std::string text;
    int fg, bg;
};

// Checks that a span stands in its cells and reads as its colours on this kind of terminal.
::testing::AssertionResult Shows(const PtyTerminal& t, Colours colours, const Span& s) {
    const std::string shown = t.Text(s.row, s.col, static_cast<int>(s.text.size()));
    if (shown != s.text)
        return ::testing::AssertionFailure()
               << "row " << s.row << " column " << s.col << " shows \"" << shown
               << "\", expected \"" << s.text << "\"\n"
               << t.Dump();
    for (int c = s.col; c < s.col + static_cast<int>(s.text.size()); ++c) {
        int fg = t.Fg(s.row, c), bg = t.Bg(s.row, c);
        bool bold = t.Bold(s.row, c), reverse = t.Reverse(s.row, c);
        int wantFg = s.fg, wantBg = s.bg;
        bool wantBold = false, wantReverse = false;
        switch (colours) {
        case Colours::Sixteen:
            break;
        case Colours::Eight:
            wantFg = s.fg & 7;
            wantBold = s.fg >= 8;
            break;
        case Colours::None:
            wantFg = wantBg = -1;
            wantBold = s.fg >= 8;
            wantReverse = s.bg != 0;
            break;
        }
        if (fg != wantFg || bg != wantBg || bold != wantBold || reverse != wantReverse)
            return ::testing::AssertionFailure()
                   << "row " << s.row << " column " << c << " reads " << fg << " on " << bg
                   << (bold ? ", bold" : "") << (reverse ? ", reversed" : "") << "; expected "
                   << wantFg << " on " << wantBg << (wantBold ? ", bold" : "")
                   << (wantReverse ? ", reversed" : "");
    }
    return ::testing::AssertionSuccess();
}

const std::string ChoicePrompt = " Your Choice: ";
const std::string AllUsersPrompt =
    "[ENTER] to Continue, (D)elete, (U)pdate Picture Field, (Q)uit to Menu ";

// The menu as it stands while the choice is awaited.
const std::vector<Span> MenuSpans = {
    {1, 28, " USER PROFILE MAINTENANCE ", 15, 1},
    {3, 32, " 1.9     09/16/99 ", 14, 0},
    {7, 29, "(", 15, 0},
    {7, 30, "1", 14, 0},
    {7, 31, ") Review User Profiles", 15, 0},
    {8, 29, "(", 15, 0},
    {8, 30, "2", 14, 0},
    {8, 31, ") Purge Profiles      ", 15, 0},
    {9, 29, "(", 15, 0},
    {9, 30, "3", 14, 0},
    {9, 31, ") Reset Questions     ", 15, 0},
    {10, 29, "(", 15, 0},
    {10, 30, "4", 14, 0},
    {10, 31, ") Exit                ", 15, 0},
    {13, 34, ChoicePrompt, 11, 0},
};

// The first profile's screen with its prompt: three questions on rows 3 and 4, the picture
// line on row 6, the all-users prompt on row 24.
const std::vector<Span> ProfileSpans = {
    {1, 36, " ANN LEE ", 0, 7},           {3, 1, "Label 1           : ", 13, 0},
    {3, 21, "A1 ANN LEE        ", 14, 0}, {3, 41, "Label 2           : ", 13, 0},
    {3, 61, "A2 ANN LEE        ", 14, 0}, {4, 1, "Label 3           : ", 13, 0},
    {4, 21, "A3 ANN LEE        ", 14, 0}, {6, 25, "Picture File Name: ANN.PCX     ", 12, 0},
    {24, 1, AllUsersPrompt, 11, 0},
};

using MatrixCase = std::tuple<TerminalKind, int>;

class TerminalMatrix : public testing::TestWithParam<MatrixCase> {};

TEST_P(TerminalMatrix, MenuReviewAndExit) {
    const auto& [kind, rows] = GetParam();
    if (!LoadTerminfo(-1, kind.term))
        GTEST_SKIP() << "no terminfo entry for " << kind.term << " on this machine";
    TempDir dir;
    WriteSetup(dir.path(), 3, "PICS");
    WriteFile(dir / "KELVARO.USR", Concat({MakeProfile({.name = "ANN LEE", .picture = "ANN.PCX"}),
                                           MakeProfile({.name = "BOB"})}));
    PtyTerminal t({.program = QUIMBRET_BINARY,
                   .args = {"KELVARO.CFG"},
                   .workDir = dir.path(),
                   .term = kind.term,
                   .rows = rows});

    ASSERT_TRUE(t.WaitForText(13, 34, ChoicePrompt));
    ASSERT_TRUE(t.WaitForKeyWait());
    for (const Span& s : MenuSpans)
        EXPECT_TRUE(Shows(t, kind.colours, s));
    EXPECT_EQ(t.Row(2), std::string(80, ' '));
    EXPECT_EQ(t.CursorRow(), 13);
    EXPECT_EQ(t.CursorCol(), 48);

    t.Send("1\r");
    ASSERT_TRUE(t.WaitForText(15, 1, "Enter FULL or PARTIAL User name (! = ALL Users): "));
    t.Send("!\r");
    ASSERT_TRUE(t.WaitForText(24, 1, AllUsersPrompt));
    ASSERT_TRUE(t.WaitForKeyWait());
    for (const Span& s : ProfileSpans)
        EXPECT_TRUE(Shows(t, kind.colours, s));
    EXPECT_EQ(t.CursorRow(), 24);
    EXPECT_EQ(t.CursorCol(), 71);

    t.Send("q\r");
    ASSERT_TRUE(t.WaitForText(13, 34, ChoicePrompt));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_TRUE(Shows(t, kind.colours, MenuSpans.front()));
    EXPECT_EQ(t.Row(24), std::string(80, ' ')); // the profile screen is gone

    t.Send("4\r");
    EXPECT_EQ(t.WaitExit(), 0);
    EXPECT_EQ(t.ModesNow(), t.ModesAtStart());
    EXPECT_TRUE(t.CursorVisible());
}

// A readable name for each case, e.g. xterm_256color_25_rows.
std::string MatrixName(const testing::TestParamInfo<MatrixCase>& info) {
    std::string name = std::get<0>(info.param).term;
    for (char& c : name)
        if (c == '-') c = '_';
    return name + "_" + std::to_string(std::get<1>(info.param)) + "_rows";
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalMatrix,
                         testing::Combine(testing::ValuesIn(Kinds), testing::Values(25, 24)),
                         MatrixName);

} // namespace
} // namespace quimbret::test
