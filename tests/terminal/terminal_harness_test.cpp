// The pseudo-terminal harness checked against small programs whose output is known.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

#include "support/pty_terminal.h"

namespace quimbret::test {
namespace {

TEST(PtyHarness, ReadsTextColoursAndCursorBack) {
    // Red on blue, a reset, bright blue blinking, a colour outside the palette, a UTF-8 letter.
    PtyTerminal term({.program = "/usr/bin/printf",
                      .args = {"\\033[2;5H\\033[31;44mAB\\033[0m C\\033[94;5mD\\033[38;5;200mE"
                               "\\033[0m\\033[4;1H\\303\\251t\\342\\226\\221"}});
    ASSERT_EQ(term.WaitExit(), 0);
    EXPECT_EQ(term.Text(2, 5, 6), "AB CDE");
    EXPECT_EQ(term.Fg(2, 5), 4); // the terminal's red is colour 4 of the PC palette
    EXPECT_EQ(term.Bg(2, 5), 1); // and its blue is colour 1
    EXPECT_EQ(term.Fg(2, 8), -1);
    EXPECT_EQ(term.Bg(2, 8), -1);
    EXPECT_EQ(term.Fg(2, 9), 9);
    EXPECT_TRUE(term.Blink(2, 9));
    EXPECT_FALSE(term.Blink(2, 5));
    EXPECT_EQ(term.Fg(2, 10), -2);
    EXPECT_EQ(term.Text(4, 1, 3), "\xC3\xA9t\xE2\x96\x91");
    EXPECT_EQ(term.CursorRow(), 4);
    EXPECT_EQ(term.CursorCol(), 4);
    EXPECT_EQ(term.Row(1), std::string(80, ' '));
}

TEST(PtyHarness, ReportsExitStatusAndSignal) {
    PtyTerminal exits({.program = "/bin/sh", .args = {"-c", "exit 3"}});
    EXPECT_EQ(exits.WaitExit(), 3);
    PtyTerminal killed({.program = "/bin/sh", .args = {"-c", "kill -TERM $$"}});
    EXPECT_EQ(killed.WaitExit(), -SIGTERM);
    PtyTerminal waits({.program = "/bin/sh", .args = {"-c", "read x"}});
    waits.Kill(SIGKILL);
    EXPECT_EQ(waits.WaitExit(), -SIGKILL);
}

TEST(PtyHarness, NoticesChangedTerminalModes) {
    PtyTerminal untouched({.program = "/usr/bin/true"});
    ASSERT_EQ(untouched.WaitExit(), 0);
    EXPECT_EQ(untouched.ModesNow(), untouched.ModesAtStart());
    PtyTerminal raw({.program = "/bin/stty", .args = {"raw", "-echo"}});
    ASSERT_EQ(raw.WaitExit(), 0);
    EXPECT_NE(raw.ModesNow(), raw.ModesAtStart());
}

TEST(PtyHarness, RunsAFunctionOnTheTerminalAndTypesIntoIt) {
    PtyTerminal term({.workDir = "/", .rows = 24}, [] {
        char c = 0;
        if (!isatty(0) || !isatty(1)) return 2;
        std::printf("ready");
        std::fflush(stdout);
        if (read(0, &c, 1) != 1) return 3;
        std::printf("\r\ngot %c", c);
        std::fflush(stdout);
        return 0;
    });
    ASSERT_TRUE(term.WaitForText(1, 1, "ready"));
    term.Send("x\n");
    EXPECT_EQ(term.WaitExit(), 0);
    // The terminal is still in its cooked modes: it echoes what is typed.
    EXPECT_EQ(term.Text(1, 1, 6), "readyx");
    EXPECT_EQ(term.Text(3, 1, 5), "got x");
}

TEST(PtyHarness, TimeoutFailsTheTestWithTheScreen) {
    PtyTerminal term({.program = "/usr/bin/printf", .args = {"hello"}});
    ASSERT_EQ(term.WaitExit(), 0); // all it wrote is read: the screen is final
    EXPECT_NONFATAL_FAILURE(term.WaitForText(1, 1, "goodbye", Millis(200)), "1|hello");
}

TEST(PtyHarness, WaitsForAKeyWaitAndForAStop) {
    // A child that waits with a long poll(), then sleeps in pause() (no key wait).
    // The typed line is never read, so the child is not seen waiting for a key again.
    PtyTerminal term({}, [] {
        pollfd p{0, POLLIN, 0};
        std::printf("ready");
        std::fflush(stdout);
        if (poll(&p, 1, -1) != 1) return 2;
        std::printf(" running");
        std::fflush(stdout);
        for (;;)
            pause();
    });
    ASSERT_TRUE(term.WaitForText(1, 1, "ready"));
    ASSERT_TRUE(term.WaitForKeyWait());
    term.Send("x\n"); // the terminal is in its cooked modes: a line wakes the poll
    ASSERT_TRUE(term.WaitForText(2, 1, " running"));
    EXPECT_FALSE(term.AwaitsKey()); // it sleeps, but not for a key; the key is still unread
    EXPECT_TRUE(term.Stop());
    term.Continue();
    term.Kill(SIGKILL);
    EXPECT_EQ(term.WaitExit(), -SIGKILL);
}

TEST(PtyHarness, PassesEnvironmentAndWorkingDirectory) {
    PtyTerminal term({.program = "/bin/sh",
                      .args = {"-c", "printf '%s %s %s' \"$TERM\" \"$EXTRA\" \"$(pwd)\""},
                      .workDir = "/tmp",
                      .env = {"EXTRA=yes"},
                      .term = "vt100"});
    ASSERT_EQ(term.WaitExit(), 0);
    EXPECT_EQ(term.Text(1, 1, 14), "vt100 yes /tmp");
}

} // namespace
} // namespace quimbret::test
