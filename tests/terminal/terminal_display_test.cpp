// The terminal renderer drawn onto a pseudo-terminal in a child process and read back
// through the emulator: colours on terminals of 256, 8 and no colours, glyphs, the last
// cell, sizes, cursor, bell, pacing, and the terminal given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/pty_terminal.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"
#include "terminal/terminal_colours.h"
#include "terminal/text_display.h"

namespace quimbret::test {
namespace {

// Waits for the key that lets a child go on to its next step.
void NextStep(TerminalSession& session) {
    session.keyboard().ReadKey();
}

TEST(TerminalColours, PaletteMapsBothWays) {
    const int ansiOfPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc) {
        EXPECT_EQ(PcToAnsi(pc), ansiOfPc[pc]) << "PC colour " << pc;
        EXPECT_EQ(AnsiToPc(ansiOfPc[pc]), pc) << "PC colour " << pc;
    }
}

// A screen holding every foreground on every background: foreground f on background b
// at row b + 1, column 2f + 1; then a blinking yellow on blue at row 10.
Screen PaletteScreen() {
    Screen s;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg) {
            s.SetColours(fg, bg);
            s.MoveCursor(bg + 1, 2 * fg + 1);
            s.PrintText("X", false);
        }
    s.SetColours(16 + 14, 1);
    s.MoveCursor(10, 1);
    s.PrintText("BLINK", false);
    s.SetColours(7, 0);
    return s;
}

// Draws the palette screen and waits for a key.
int DrawPalette() {
    TerminalSession session;
    session.display().Present(PaletteScreen(), CursorShape::Hidden);
    NextStep(session);
    return 0;
}

enum class Colours { Sixteen, Eight, None };

struct ColourCase {
    const char* term;
    Colours colours;
};

TEST(TerminalDisplay, ShowsThePaletteOnEachKindOfTerminal) {
    const ColourCase cases[] = {
        {"xterm-256color", Colours::Sixteen},
        {"tmux-256color", Colours::Sixteen},
        {"xterm", Colours::Eight},
        {"screen", Colours::Eight},
        {"linux", Colours::Eight},
        {"vt100", Colours::None},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.term);
        PtyTerminal term({.term = c.term}, DrawPalette);
        ASSERT_TRUE(term.WaitForText(10, 1, "BLINK"));
        ASSERT_TRUE(term.WaitForKeyWait());
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg) {
                const int row = bg + 1, col = 2 * fg + 1;
                SCOPED_TRACE(testing::Message() << "foreground " << fg << " on " << bg);
                ASSERT_EQ(term.Text(row, col, 1), "X");
                switch (c.colours) {
                case Colours::Sixteen:
                    EXPECT_EQ(term.Fg(row, col), fg);
                    EXPECT_EQ(term.Bg(row, col), bg);
                    EXPECT_FALSE(term.Bold(row, col));
                    break;
                case Colours::Eight:
                    EXPECT_EQ(term.Fg(row, col), fg & 7);
                    EXPECT_EQ(term.Bg(row, col), bg);
                    EXPECT_EQ(term.Bold(row, col), fg >= 8);
                    break;
                case Colours::None:
                    EXPECT_EQ(term.Fg(row, col), -1);
                    EXPECT_EQ(term.Bg(row, col), -1);
                    EXPECT_EQ(term.Bold(row, col), fg >= 8);
                    EXPECT_EQ(term.Reverse(row, col), bg != 0);
                    break;
                }
            }
        EXPECT_TRUE(term.Blink(10, 1));
        EXPECT_FALSE(term.Blink(1, 1));
        if (c.colours != Colours::None) {
            // Blanks, too, carry explicit colours: 7 on 0 is not the terminal's default.
            EXPECT_EQ(term.Fg(10, 1), c.colours == Colours::Sixteen ? 14 : 6);
            EXPECT_EQ(term.Bg(10, 1), 1);
            EXPECT_EQ(term.Fg(25, 80), 7);
            EXPECT_EQ(term.Bg(25, 80), 0);
            EXPECT_EQ(term.Fg(12, 40), 7);
            EXPECT_EQ(term.Bg(12, 40), 0);
        }
        term.Send("x");
        EXPECT_EQ(term.WaitExit(), 0);
    }
}

// Draws bytes from every part of the code page on row 3 and waits for a key.
int DrawGlyphs() {
    TerminalSession session;
    Screen s;
    s.MoveCursor(3, 1);
    s.PrintText(std::string("A\x01\xB0\xC9\x82\x7F") + '\0' + "\xFF" + "z", false);
    session.display().Present(s, CursorShape::Hidden);
    NextStep(session);
    return 0;
}

TEST(TerminalDisplay, ShowsCodePageGlyphsOnUtf8AndQuestionMarksElsewhere) {
    PtyTerminal utf8({.locale = "C.UTF-8"}, DrawGlyphs);
    EXPECT_TRUE(
        utf8.WaitForText(3, 1, "A\xE2\x98\xBA\xE2\x96\x91\xE2\x95\x94\xC3\xA9\xE2\x8C\x82  z"));
    utf8.Send("x");
    EXPECT_EQ(utf8.WaitExit(), 0);

    PtyTerminal plain({.locale = "C"}, DrawGlyphs);
    EXPECT_TRUE(plain.WaitForText(3, 1, "A?????  z"));
    plain.Send("x");
    EXPECT_EQ(plain.WaitExit(), 0);
}

struct CornerCase {
    const char* term;
    int rows;
};

// Fills the last column of rows 24 and 25 and marks the first row; waits for a key.
int DrawCorners() {
    TerminalSession session;
    Screen s;
    s.PrintText("TOP", false);
    s.SetCell(24, 80, 'Y');
    s.SetCell(25, 80, 'Z');
    s.SetCell(25, 79, 'W');
    session.display().Present(s, CursorShape::Hidden);
    NextStep(session);
    return 0;
}

TEST(TerminalDisplay, WritesTheBottomRightCellWithoutScrolling) {
    const CornerCase cases[] = {
        {"xterm-256color", 25},
        {"xterm-256color", 24},
        {"vt100", 25},
        {"linux", 24},
    };
    for (const CornerCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.term << " with " << c.rows << " rows");
        PtyTerminal term({.term = c.term, .rows = c.rows}, DrawCorners);
        ASSERT_TRUE(term.WaitForText(24, 80, "Y"));
        if (c.rows == 25) {
            EXPECT_TRUE(term.WaitForText(25, 79, "WZ"));
        }
        ASSERT_TRUE(term.WaitForKeyWait());
        EXPECT_EQ(term.Text(1, 1, 3), "TOP");
        EXPECT_EQ(term.Text(c.rows - 1, 80, 1), c.rows == 25 ? "Y" : " ");
        term.Send("x");
        EXPECT_EQ(term.WaitExit(), 0);
    }
}

// Writes something of its own first, then draws a marked screen; waits for a key.
int DrawOverJunk() {
    std::fputs("\033[28;90Hjunk\033[1;1H", stdout);
    std::fflush(stdout);
    TerminalSession session;
    Screen s;
    s.MoveCursor(25, 78);
    s.PrintText("END", false);
    session.display().Present(s, CursorShape::Hidden);
    NextStep(session);
    return 0;
}

TEST(TerminalDisplay, DrawsAtTheTopLeftOfALargerTerminalAfterClearingIt) {
    PtyTerminal term({.rows = 30, .cols = 100}, DrawOverJunk);
    ASSERT_TRUE(term.WaitForText(25, 78, "END"));
    ASSERT_TRUE(term.WaitForKeyWait());
    EXPECT_EQ(term.Text(28, 90, 4), "    ");
    EXPECT_EQ(term.Fg(25, 80), 7);
    EXPECT_EQ(term.Fg(25, 81), -1); // beyond the model's 80 columns nothing is drawn
    EXPECT_EQ(term.Fg(26, 1), -1);
    term.Send("x");
    EXPECT_EQ(term.WaitExit(), 0);
}

// Draws a screen, then after a key changes one cell and draws again; waits for a key.
int DrawOneChange() {
    TerminalSession session;
    Screen s;
    s.SetColours(15, 1);
    s.ClearScreen();
    s.PrintText("FIRST", false);
    session.display().Present(s, CursorShape::Hidden);
    NextStep(session);
    s.MoveCursor(10, 10);
    s.PrintText("Z", false);
    session.display().Present(s, CursorShape::Hidden);
    NextStep(session);
    return 0;
}

TEST(TerminalDisplay, SendsOnlyTheCellsThatChanged) {
    PtyTerminal term({}, DrawOneChange);
    ASSERT_TRUE(term.WaitForText(1, 1, "FIRST"));
    ASSERT_TRUE(term.WaitForKeyWait());
    const size_t first = term.BytesReceived();
    EXPECT_GT(first, 2000u); // the first refresh draws every cell
    term.Send("x");
    ASSERT_TRUE(term.WaitForText(10, 10, "Z"));
    ASSERT_TRUE(term.WaitForKeyWait());
    EXPECT_LT(term.BytesReceived() - first, 40u);
    EXPECT_EQ(term.Fg(10, 10), 15);
    EXPECT_EQ(term.Bg(10, 10), 1);
    term.Send("x");
    EXPECT_EQ(term.WaitExit(), 0);
}

// Shows the cursor in each shape, hides it, then finishes; a key between the steps.
int DrawCursors() {
    TerminalSession session;
    Screen s;
    s.MoveCursor(5, 10);
    session.display().Present(s, CursorShape::Underline);
    NextStep(session);
    s.MoveCursor(6, 20);
    session.display().Present(s, CursorShape::HalfBlock);
    NextStep(session);
    s.MoveCursor(7, 1);
    s.PrintText(std::string(80, '='), false); // leaves the cursor past the end of row 7
    session.display().Present(s, CursorShape::Hidden);
    NextStep(session);
    s.MoveCursor(8, 30);
    s.PrintText("bye", false);
    session.display().Finish(s);
    return 0;
}

TEST(TerminalDisplay, ShowsTheCursorOnlyWhenAskedAndLeavesItAtTheEnd) {
    PtyTerminal term({}, DrawCursors);
    ASSERT_TRUE(term.WaitUntil([&] { return term.CursorRow() == 5 && term.CursorVisible(); }));
    ASSERT_TRUE(term.WaitForKeyWait());
    EXPECT_EQ(term.CursorCol(), 10);
    EXPECT_EQ(term.CursorShape(), 2); // underline
    term.Send("x");
    ASSERT_TRUE(term.WaitUntil([&] { return term.CursorRow() == 6; }));
    ASSERT_TRUE(term.WaitForKeyWait());
    EXPECT_EQ(term.CursorCol(), 20);
    EXPECT_TRUE(term.CursorVisible());
    EXPECT_EQ(term.CursorShape(), 1); // block
    term.Send("x");
    ASSERT_TRUE(term.WaitForText(7, 1, std::string(80, '=')));
    ASSERT_TRUE(term.WaitForKeyWait());
    EXPECT_FALSE(term.CursorVisible());
    EXPECT_EQ(term.CursorRow(), 7);
    EXPECT_EQ(term.CursorCol(), 80);
    term.Send("x");
    EXPECT_EQ(term.WaitExit(), 0);
    EXPECT_EQ(term.Text(8, 30, 3), "bye");
    EXPECT_TRUE(term.CursorVisible());
    EXPECT_EQ(term.CursorRow(), 8);
    EXPECT_EQ(term.CursorCol(), 33);
    EXPECT_EQ(term.ModesNow(), term.ModesAtStart());
}

// Rings the bell twice with one refresh between; waits for a key.
int RingBell() {
    TerminalSession session;
    Screen s;
    session.display().Beep();
    session.display().Present(s, CursorShape::Underline);
    session.display().Beep();
    s.PrintText("rang", false);
    session.display().Present(s, CursorShape::Underline);
    NextStep(session);
    return 0;
}

TEST(TerminalDisplay, RingsTheBellWithTheNextRefresh) {
    PtyTerminal term({}, RingBell);
    ASSERT_TRUE(term.WaitForText(1, 1, "rang"));
    ASSERT_TRUE(term.WaitForKeyWait());
    EXPECT_EQ(term.Bells(), 2);
    term.Send("x");
    EXPECT_EQ(term.WaitExit(), 0);
}

// Draws a screen with something on row 25 and waits for a key.
int DrawRow25() {
    TerminalSession session;
    Screen s;
    s.MoveCursor(24, 1);
    s.PrintText("ROW24", false);
    s.MoveCursor(25, 1);
    s.PrintText("ROW25", false);
    s.MoveCursor(12, 5);
    session.display().Present(s, CursorShape::Underline);
    NextStep(session);
    return 0;
}

TEST(TerminalDisplay, ShowsRowsThatFitAndRedrawsWhenTheWindowGrows) {
    PtyTerminal term({.rows = 24}, DrawRow25);
    ASSERT_TRUE(term.WaitForText(24, 1, "ROW24"));
    ASSERT_TRUE(term.WaitForKeyWait());
    EXPECT_EQ(term.Text(1, 1, 5), "     "); // nothing scrolled
    term.Resize(25, 80);
    ASSERT_TRUE(term.WaitForText(25, 1, "ROW25")); // without a key: the wait redraws
    ASSERT_TRUE(term.WaitForKeyWait());
    EXPECT_TRUE(term.WaitForText(24, 1, "ROW24"));
    EXPECT_EQ(term.CursorRow(), 12);
    EXPECT_EQ(term.CursorCol(), 5);
    term.Send("x");
    EXPECT_EQ(term.WaitExit(), 0);
}

// Reports a long pass record by record through Changed(), then presents the end.
int LongPass() {
    TerminalSession session;
    Screen s;
    for (int record = 1; record <= 30000; ++record) {
        s.MoveCursor(5, 1);
        s.PrintNumber(record, false);
        session.display().Changed(s);
    }
    s.MoveCursor(6, 1);
    s.PrintText("done", false);
    session.display().Present(s, CursorShape::Hidden);
    NextStep(session);
    return 0;
}

TEST(TerminalDisplay, PacesRefreshesDuringALongPass) {
    PtyTerminal term({}, LongPass);
    ASSERT_TRUE(term.WaitForText(6, 1, "done", Millis(20000)));
    ASSERT_TRUE(term.WaitForKeyWait());
    EXPECT_EQ(term.Text(5, 1, 7), " 30000 ");
    // One refresh per record would send at least 30,000 times the few bytes of a number.
    EXPECT_LT(term.BytesReceived(), 60000u);
    term.Send("x");
    EXPECT_EQ(term.WaitExit(), 0);
}

// Draws a screen in raw mode, then crashes.
int CrashWhileRunning() {
    TerminalSession session;
    Screen s;
    s.PrintText("about to fail", false);
    session.display().Present(s, CursorShape::Hidden);
    NextStep(session);
    std::abort();
}

TEST(TerminalDisplay, GivesTheTerminalBackWhenTheProgramCrashes) {
    PtyTerminal term({}, CrashWhileRunning);
    ASSERT_TRUE(term.WaitForText(1, 1, "about to fail"));
    ASSERT_TRUE(term.WaitForKeyWait());
    EXPECT_NE(term.ModesNow(), term.ModesAtStart()); // raw mode while running
    EXPECT_FALSE(term.CursorVisible());
    term.Send("x");
    EXPECT_EQ(term.WaitExit(), -SIGABRT);
    EXPECT_EQ(term.ModesNow(), term.ModesAtStart());
    EXPECT_TRUE(term.CursorVisible());
    EXPECT_EQ(term.Text(1, 1, 13), "about to fail"); // the last screen stays
}

TEST(TextDisplay, ScreenTextDropsTrailingBlanksAndEmptyLines) {
    const GlyphTable utf8 = MakeGlyphTable(true, {});
    Screen s;
    s.MoveCursor(2, 3);
    s.PrintText("ab  c", false);
    s.MoveCursor(4, 80);
    s.PrintText("\xB0", false);
    s.SetColours(15, 4);
    s.MoveCursor(6, 1);
    s.PrintText("   ", false); // blanks in another colour are still blanks
    EXPECT_EQ(ScreenText(s, utf8), "\n  ab  c\n\n" + std::string(79, ' ') + "\xE2\x96\x91\n");
    EXPECT_EQ(ScreenText(Screen(), utf8), "");
}

// The C1 code point (U+0080 to U+009F) or malformed sequence found in UTF-8 text, or -1.
long FirstC1OrMalformed(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return static_cast<long>(i);
        if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return static_cast<long>(i);
        i += length;
    }
    return -1;
}

// Every byte of the code page in a screen, as names and answers may hold them, turns into
// text without a single control byte: no C0 but the line ends, no DEL, and no C1 either as
// a byte or, in UTF-8, as a character.
TEST(TextDisplay, NoByteOfTheScreenReachesTheTextAsAControl) {
    Screen s;
    for (int b = 0; b < 256; ++b)
        s.SetCell(1 + b / 64, 1 + b % 64, static_cast<uint8_t>(b));
    std::array<bool, 256> everyBytePrintable;
    everyBytePrintable.fill(true); // a locale that calls every byte printable changes nothing
    for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "single bytes");
        const std::string text = ScreenText(s, MakeGlyphTable(utf8, everyBytePrintable));
        for (size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7F) << "byte " << int(c) << " at " << i;
            if (!utf8) {
                EXPECT_FALSE(c >= 0x80 && c < 0xA0) << "byte " << int(c) << " at " << i;
            }
        }
        if (utf8) {
            EXPECT_EQ(FirstC1OrMalformed(text), -1) << text;
        }
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4); // four rows, nothing more
    }
}

} // namespace
} // namespace quimbret::test
