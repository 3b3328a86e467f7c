/*
 * Checks the console front end with scripted keys and a display that draws nothing: how
 * command-line arguments become the upper-cased configuration name, which operation each typed
 * menu choice starts, and the exact cells and attributes of the menu and usage screens. Each test
 * builds its own keyboard, display and Console, and the screen is read back after MainMenu or
 * ShowUsage ends by throwing ProgramEnd.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/menu.h"
#include "support/scripted_keyboard.h"

namespace quimbret {
namespace {

using test::ScriptedKeyboard;

std::string RowText(const Screen& s, int row, int col, int len) {
    std::string out;
    for (int c = col; c < col + len; ++c)
        out += static_cast<char>(s.At(row, c).ch);
    return out;
}

// Arguments after the program name are joined with single spaces and upper-cased; leading spaces
// go while trailing ones stay, so "  my" and "file.cfg  " give "MY FILE.CFG  ", and bytes such as
// 0xE9 are left unchanged.
TEST(ArgumentText, FormsTheNameFromTheCommandLine) {
    struct Case {
        std::vector<const char*> args;
        const char* text;
    } cases[] = {
        {{"q"}, ""},
        {{"q", "   "}, ""},
        {{"q", "kelvaro.cfg"}, "KELVARO.CFG"},
        {{"q", "  my", "file.cfg  "}, "MY FILE.CFG  "},
        {{"q", "", "x"}, "X"},
        {{"q", "\xe9t\xe9"}, "\xe9T\xe9"},
        {{"q", "c:\\kelvaro\\Conf.cfg"}, "C:\\KELVARO\\CONF.CFG"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArgumentText(static_cast<int>(c.args.size()), c.args.data()), c.text);
}

// Runs the menu on one typed choice followed by "4"; returns which operation ran
// (1..3), 4 when the typed choice itself ended the program, 0 when the menu came back.
int Outcome(const std::string& choice) {
    ScriptedKeyboard keys;
    NullDisplay display;
    Console console(keys, display);
    // The second line is read only if the first choice brings the menu back; a first choice of 4
    // ends the program with it still queued.
    keys.Line(choice).Line("4");
    int ran = 0;
    std::array<std::function<void()>, 3> ops{[&] { ran = 1; }, [&] { ran = 2; }, [&] { ran = 3; }};
    try {
        MainMenu(console, ops);
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, 0);
        EXPECT_FALSE(end.keyWait);
    }
    if (ran) return ran;
    // A queued line left over means the typed choice itself ended the program; an empty queue
    // means the menu came back and the 4 was read.
    return keys.keys.empty() ? 0 : 4;
}

TEST(MainMenu, ChoiceTable) {
    struct Case {
        const char* text;
        int outcome;
    } cases[] = {
        {"1", 1},     {"2", 2},     {"3", 3},   {"4", 4},   {" 3", 3},     {"3abc", 3},
        {"1.5", 2},   {"2.5", 2},   {"0.5", 0}, {"3.5", 4}, {"4.4", 4},    {"", 0},
        {"0", 0},     {"-1", 0},    {"5", 0},   {"12", 0},  {"300", 0},    {"1 2", 0},
        {"70000", 0}, {"1E400", 0}, {"&H4", 4}, {"abc", 0}, {"-32769", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Outcome(c.text), c.outcome) << '"' << c.text << '"';
}

TEST(MainMenu, ScreenLayoutAndColours) {
    ScriptedKeyboard keys;
    NullDisplay display;
    Console console(keys, display);
    keys.Line("4");
    // The operations are empty, but the 4 ends the program before any would be called.
    EXPECT_THROW(MainMenu(console, {}), ProgramEnd);
    const Screen& s = console.screen();
    struct Item {
        int row, col;
        const char* text;
        uint8_t attr;
    } items[] = {
        {1, 28, " USER PROFILE MAINTENANCE ", 0x1F},
        {3, 32, " 1.9     09/16/99 ", 0x0E},
        {7, 29, "(", 0x0F},
        {7, 30, "1", 0x0E},
        {7, 31, ") Review User Profiles", 0x0F},
        {8, 29, "(", 0x0F},
        {8, 30, "2", 0x0E},
        {8, 31, ") Purge Profiles      ", 0x0F},
        {9, 29, "(", 0x0F},
        {9, 30, "3", 0x0E},
        {9, 31, ") Reset Questions     ", 0x0F},
        {10, 29, "(", 0x0F},
        {10, 30, "4", 0x0E},
        {10, 31, ") Exit                ", 0x0F},
        {13, 34, " Your Choice: ", 0x0B},
        {13, 48, "4", 0x0E},
    };
    for (const auto& it : items) {
        const int len = static_cast<int>(std::string_view(it.text).size());
        EXPECT_EQ(RowText(s, it.row, it.col, len), it.text) << it.row;
        for (int c = it.col; c < it.col + len; ++c)
            EXPECT_EQ(s.At(it.row, c).attr, it.attr) << it.row << "," << c;
    }
    // The credit line is centred on row 23 in 15 on 1.
    const int len = static_cast<int>(creditText.size());
    // For a 20-character credit, (20 + 1) / 2 is 10, so the text fills columns 31 to 50 around
    // column 41.
    const int col = 41 - (len + 1) / 2;
    EXPECT_EQ(RowText(s, 23, col, len), creditText);
    EXPECT_EQ(s.At(23, col).attr, 0x1F);
    EXPECT_EQ(s.At(23, col - 1), (Cell{' ', 0x07}));
    // Every other cell is a blank in 7 on 0.
    EXPECT_EQ(s.At(2, 40), (Cell{' ', 0x07}));
    EXPECT_EQ(s.At(13, 49), (Cell{' ', 0x07}));
    EXPECT_EQ(s.At(25, 80), (Cell{' ', 0x07}));
    // After the typed choice the cursor stands at the start of the row below the prompt.
    EXPECT_EQ(s.Row(), 14);
    EXPECT_EQ(s.Col(), 1);
}

TEST(Usage, ScreenAndCursor) {
    ScriptedKeyboard keys;
    NullDisplay display;
    Console console(keys, display);
    // With no keys scripted, the usage screen is drawn and the program ended.
    EXPECT_THROW(ShowUsage(console), ProgramEnd);
    const Screen& s = console.screen();
    EXPECT_EQ(RowText(s, 12, 12, 57), " MUST use KELVARO configuration Name on the command line ");
    EXPECT_EQ(RowText(s, 14, 25, 32), " Example:  QUIMBRET KELVARO.CFG ");
    EXPECT_EQ(s.At(12, 12).attr, 0x4F);
    EXPECT_EQ(s.At(14, 56).attr, 0x4F);
    EXPECT_EQ(s.At(12, 11), (Cell{' ', 0x07}));
    EXPECT_EQ(s.At(14, 57), (Cell{' ', 0x07}));
    EXPECT_EQ(s.Row(), 14);
    // The cursor stays just past the example line's last cell, column 56.
    EXPECT_EQ(s.Col(), 57);
}

} // namespace
} // namespace quimbret
