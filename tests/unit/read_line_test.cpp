/*
 * Drives Console::ReadLine with keys queued on a ScriptedKeyboard and a NullDisplay that counts
 * beeps. The tests check the returned text, the beeps, the cells and cursor the echo leaves, and
 * how Break and running out of keys end the read. Each test builds a fresh Fixture, queues keys
 * ending in Enter (or deliberately not), and then calls ReadLine, which consumes keys until Enter.
 * WriteFatalReport is checked the same way, with the keyboard's and display's console flags
 * deciding whether it waits for a key.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <variant>
#include <vector>

#include "console/console.h"
#include "support/scripted_keyboard.h"

namespace quimbret {
namespace {

using test::ScriptedKeyboard;

// Stops at column 80, so a request running past the row end returns fewer than len characters.
std::string RowText(const Screen& s, int row, int col = 1, int len = 80) {
    std::string out;
    for (int c = col; c < col + len && c <= 80; ++c)
        out += static_cast<char>(s.At(row, c).ch);
    return out;
}

// A console at a given cursor position with keys queued.
struct Fixture {
    ScriptedKeyboard keys;
    NullDisplay display;
    // Members are initialised in declaration order, so keys and display must come first because
    // Console is built with them.
    Console console{keys, display};
    // The echo starts wherever the cursor is placed here.
    Fixture(int row, int col) { console.MoveCursor(row, col); }
};

// Control codes are plain characters: 8 Backspace, 27 Escape, 9 Tab.
constexpr Key Left = NamedKey(KeyName::Left), Right = NamedKey(KeyName::Right),
              Home = NamedKey(KeyName::Home), End = NamedKey(KeyName::End),
              Del = NamedKey(KeyName::Del), Ins = NamedKey(KeyName::Ins),
              CtrlLeft = NamedKey(KeyName::CtrlLeft), CtrlRight = NamedKey(KeyName::CtrlRight),
              CtrlEnd = NamedKey(KeyName::CtrlEnd), Up = NamedKey(KeyName::Up),
              F1 = NamedKey(KeyName::F1), Bs = CharKey(8), Esc = CharKey(27), Tab = CharKey(9);

// A named case: what is typed, the text ReadLine must return and how many beeps it must cause.
struct EditCase {
    const char* name;
    std::vector<std::variant<const char*, Key>> input; // texts typed and keys pressed, Enter added
    const char* result;
    int beeps;
};

TEST(ReadLine, EditingKeys) {
    // Insert mode ends on any cursor move or Ctrl+J but survives a function key. Right past the
    // end appends a blank, as in "ab  c". Tab pads to the next multiple of eight: eight blanks
    // from the start, five after "abc". Ctrl+F moves a word right and Ctrl+E deletes to the end,
    // so "ab cd" becomes "ab ". The eight beeping keys give eight beeps, and codes 1, 4 and 26 are
    // stored as text.
    const EditCase cases[] = {
        {"plain", {"hello"}, "hello", 0},
        {"blanks only", {"   "}, "   ", 0},
        {"empty", {}, "", 0},
        {"overwrite", {"abcd", Home, "XY"}, "XYcd", 0},
        {"insert", {"abcd", Home, Ins, "XY"}, "XYabcd", 0},
        {"insert off after a move", {"abcd", Home, Ins, "X", Right, "Y"}, "XaYcd", 0},
        {"backspace", {"abcd", Bs}, "abc", 0},
        {"backspace at start deletes under cursor", {"abcd", Home, Bs}, "bcd", 0},
        {"backspace on an empty line", {Bs}, "", 0},
        {"del", {"abcd", Home, Right, Del}, "acd", 0},
        {"del at end does nothing", {"abcd", Del}, "abcd", 0},
        {"left at start", {"ab", Home, Left, "X"}, "Xb", 0},
        {"right at end appends a blank", {"ab", Right, Right, "c"}, "ab  c", 0},
        {"end", {"abcd", Home, End, "e"}, "abcde", 0},
        {"ctrl+left", {"one two  three", CtrlLeft, "X"}, "one two  Xhree", 0},
        {"ctrl+left twice", {"one two  three", CtrlLeft, CtrlLeft, "X"}, "one Xwo  three", 0},
        {"ctrl+left over non-word", {"one two..", CtrlLeft, "X"}, "one Xwo..", 0},
        {"ctrl+right", {"one two  three", Home, CtrlRight, "X"}, "one Xwo  three", 0},
        {"ctrl+right to the end", {"one", Home, CtrlRight, "X"}, "oneX", 0},
        {"ctrl+end", {"abcdef", Home, Right, Right, CtrlEnd}, "ab", 0},
        {"esc", {"abcdef", Esc, "x"}, "x", 0},
        {"ctrl+u is esc", {"abc", CharKey(21), "y"}, "y", 0},
        {"tab from start", {Tab, "x"}, "        x", 0},
        {"tab after three", {"abc", Tab, "x"}, "abc     x", 0},
        {"tab in insert mode", {"abcd", Home, Right, Ins, Tab}, "a       bcd", 0},
        {"ctrl+j ignored", {"a", CharKey(10), "b"}, "ab", 0},
        {"ctrl+j ends insert mode", {"3", Home, Ins, CharKey(10), "x"}, "x", 0},
        {"a function key keeps insert mode", {"3", Home, Ins, F1, "x"}, "x3", 0},
        {"function keys ignored", {"a", F1, "b"}, "ab", 0},
        {"beeping keys",
         {"a", Up, CharKey(7), CharKey(12), CharKey(0), CharKey(30), CharKey(31),
          NamedKey(KeyName::PgDn), NamedKey(KeyName::CtrlHome), "b"},
         "ab",
         8},
        {"control codes typed as characters",
         {CharKey(1), CharKey(4), CharKey(26)},
         "\x01\x04\x1a",
         0},
        {"ctrl key equivalents",
         {"abc", CharKey(11), CharKey(28), CharKey(14), CharKey(29), CharKey(2), "X"},
         "Xbc",
         0},
        {"ctrl+r toggles insert", {"ab", Home, CharKey(18), "X"}, "Xab", 0},
        {"ctrl+e and ctrl+f", {"ab cd", Home, CharKey(6), CharKey(5)}, "ab ", 0},
        {"high bytes", {"\xe9\xff"}, "\xe9\xff", 0},
    };
    // A new Fixture per case keeps the beep count, screen and cursor from leaking between cases.
    for (const auto& c : cases) {
        Fixture f(5, 1);
        for (const auto& item : c.input) {
            if (std::holds_alternative<const char*>(item))
                f.keys.Type(std::get<const char*>(item));
            else
                f.keys.Press(std::get<Key>(item));
        }
        f.keys.Type("\r");
        EXPECT_EQ(f.console.ReadLine(), c.result) << c.name;
        EXPECT_EQ(f.display.beeps, c.beeps) << c.name;
        // An empty queue shows ReadLine read exactly up to Enter and no further.
        EXPECT_TRUE(f.keys.keys.empty()) << c.name;
    }
}

TEST(ReadLine, EchoShowsTheLineAndBlanksDeletedCells) {
    Fixture f(13, 48);
    f.console.SetColours(14, 0);
    // Typed from column 48, "abcdef" loses "ab" to two Dels, so columns 52 and 53 must be blanked.
    // The attribute 0x0E comes from colour 14 on 0.
    f.keys.Type("abcdef").Press(Home).Press(Del).Press(Del).Type("\r");
    EXPECT_EQ(f.console.ReadLine(), "cdef");
    EXPECT_EQ(RowText(f.console.screen(), 13, 48, 7), "cdef   ");
    EXPECT_EQ(f.console.screen().At(13, 48).attr, 0x0E);
    EXPECT_EQ(f.console.screen().Row(), 14);
    EXPECT_EQ(f.console.screen().Col(), 1);
}

TEST(ReadLine, LineIsLimitedTo255Characters) {
    Fixture f(2, 1);
    // The 256th x beeps because the line is full, and Right at the end of a full line beeps as
    // well: two beeps.
    f.keys.Type(std::string(256, 'x')).Press(Right).Type("\r");
    EXPECT_EQ(f.console.ReadLine(), std::string(255, 'x'));
    EXPECT_EQ(f.display.beeps, 2);
    // In insert mode a full line refuses further characters too; overwriting is allowed.
    Fixture g(2, 1);
    // Home followed by "a" overwrites on the full line. After Ins, "b" would lengthen the line, so
    // it is refused with one beep.
    g.keys.Type(std::string(255, 'x')).Press(Home).Type("a").Press(Ins).Type("b").Type("\r");
    EXPECT_EQ(g.console.ReadLine(), "a" + std::string(254, 'x'));
    EXPECT_EQ(g.display.beeps, 1);
}

// Enter on row 24 scrolls once: "top line" leaves row 1, the typed line moves up to row 23 and the
// cursor stays on row 24.
TEST(ReadLine, EnterOnRow24ScrollsOnce) {
    Fixture f(1, 1);
    f.console.PrintText("top line", false);
    f.console.MoveCursor(24, 1);
    f.keys.Line("typed");
    EXPECT_EQ(f.console.ReadLine(), "typed");
    const Screen& s = f.console.screen();
    EXPECT_EQ(RowText(s, 1, 1, 8), "        ");
    EXPECT_EQ(RowText(s, 23, 1, 5), "typed");
    EXPECT_EQ(s.Row(), 24);
    EXPECT_EQ(s.Col(), 1);
}

// The first ten characters fill columns 71 to 80 without scrolling. "A" wraps and scrolls once,
// and Enter scrolls again, so the text ends on rows 22 and 23.
TEST(ReadLine, EchoWrapsAndScrollsPastColumn80) {
    Fixture f(24, 71);
    f.keys.Type("0123456789"); // fills columns 71..80: no scroll yet
    f.keys.Type("AB").Type("\r");
    EXPECT_EQ(f.console.ReadLine(), "0123456789AB");
    const Screen& s = f.console.screen();
    EXPECT_EQ(RowText(s, 22, 71, 10), "0123456789");
    EXPECT_EQ(RowText(s, 23, 1, 3), "AB ");
    EXPECT_EQ(s.Row(), 24);
    EXPECT_EQ(s.Col(), 1);
}

// Filling column 80 does not scroll by itself; only Enter does, once, leaving the text on row 23
// and row 24 blank.
TEST(ReadLine, TextEndingInColumn80ScrollsOnceOnEnter) {
    Fixture f(24, 71);
    f.keys.Line("0123456789");
    EXPECT_EQ(f.console.ReadLine(), "0123456789");
    EXPECT_EQ(RowText(f.console.screen(), 23, 71, 10), "0123456789");
    EXPECT_EQ(RowText(f.console.screen(), 24, 71, 10), std::string(10, ' '));
}

// The ten characters span rows 10 and 11: six in columns 75 to 80, four below. With the cursor
// back on row 10, Enter lands on row 11, not below the text's last row.
TEST(ReadLine, EnterMovesBelowTheCursorRowNotTheLastRow) {
    Fixture f(10, 75);
    f.keys.Type("abcdefghij").Press(Home).Type("\r");
    EXPECT_EQ(f.console.ReadLine(), "abcdefghij");
    EXPECT_EQ(f.console.screen().Row(), 11);
    EXPECT_EQ(f.console.screen().Col(), 1);
}

// The line starts at column 78, so "de" sits on row 11. Deleting "a" pulls "d" back to row 10,
// column 80 and leaves one blank after "e".
TEST(ReadLine, EditingAcrossTheRowEnd) {
    Fixture f(10, 78);
    f.keys.Type("abcde").Press(Home).Press(Del).Type("\r");
    EXPECT_EQ(f.console.ReadLine(), "bcde");
    EXPECT_EQ(RowText(f.console.screen(), 10, 78, 3), "bcd");
    EXPECT_EQ(RowText(f.console.screen(), 11, 1, 2), "e ");
}

// Ctrl+C (code 3) is Break. It prints "*Break*" after the end of the text, not at the cursor,
// drops the remaining queued keys once, and ends with status 0 and a key wait.
TEST(ReadLine, BreakPrintsAtTheEndOfTheTextAndEnds) {
    Fixture f(13, 48);
    f.keys.Type("abc").Press(Home).Press(CharKey(3)).Type("never");
    try {
        f.console.ReadLine();
        FAIL() << "no break";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, 0);
        EXPECT_TRUE(end.keyWait);
    }
    EXPECT_EQ(RowText(f.console.screen(), 13, 48, 10), "abc*Break*");
    EXPECT_EQ(f.keys.discards, 1);
    Fixture g(13, 48);
    g.keys.Press(KeyName::Break);
    EXPECT_THROW(g.console.ReadLine(), ProgramEnd);
    EXPECT_EQ(RowText(g.console.screen(), 13, 48, 7), "*Break*");
}

// The keys run out before Enter, so ReadLine raises InputPastEndOfFile instead of returning the
// partial "abc".
TEST(ReadLine, EndOfInputIsAFailure) {
    Fixture f(1, 1);
    f.keys.Type("abc");
    try {
        f.console.ReadLine();
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, ErrorCode::InputPastEndOfFile);
    }
}

// With both console flags set the report waits for a key and returns 255. Row 2 holds the message,
// then a hex address with a colon at index 49, then blanks to column 80. Row 4 holds the prompt,
// the cursor ends on row 5 and the key is consumed.
TEST(FatalReport, LineAndKeyWaitLayout) {
    Fixture f(1, 1);
    f.keys.console = true;
    f.display.console = true;
    f.keys.Type("k");
    EXPECT_EQ(f.console.WriteFatalReport(Failure(ErrorCode::FileNotFound)), 255);
    const Screen& s = f.console.screen();
    const std::string line = RowText(s, 2);
    EXPECT_EQ(line.substr(0, 45), "File not found in module QUIMBRET at address ");
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(line[45])));
    EXPECT_EQ(line[49], ':');
    EXPECT_EQ(line.substr(54), std::string(26, ' '));
    EXPECT_EQ(RowText(s, 4, 1, 31), "Hit any key to return to system");
    EXPECT_EQ(s.Row(), 5);
    EXPECT_EQ(s.Col(), 1);
    EXPECT_TRUE(f.keys.keys.empty());
}

// With the flags unset there is no prompt, the cursor stops on row 3 and the queued key stays
// unread.
TEST(FatalReport, NoKeyWaitWhenRedirected) {
    Fixture f(1, 1);
    f.keys.Type("k");
    EXPECT_EQ(f.console.WriteFatalReport(Failure(ErrorCode::DiskFull)), 255);
    EXPECT_EQ(RowText(f.console.screen(), 2, 1, 9), "Disk full");
    EXPECT_EQ(RowText(f.console.screen(), 4, 1, 3), "   ");
    EXPECT_EQ(f.console.screen().Row(), 3);
    EXPECT_EQ(f.keys.keys.size(), 1u);
}

// From row 25 the whole screen moves up, so the message ends on row 24 with the cursor on row 25.
TEST(FatalReport, OnTheLastRowTheWholeScreenMoves) {
    Fixture f(25, 1);
    f.console.SetColours(7, 0);
    f.console.MoveCursor(25, 1);
    f.console.WriteFatalReport(Failure(ErrorCode::PathNotFound));
    const Screen& s = f.console.screen();
    EXPECT_EQ(RowText(s, 24, 1, 14), "Path not found");
    EXPECT_EQ(s.Row(), 25);
}

} // namespace
} // namespace quimbret
