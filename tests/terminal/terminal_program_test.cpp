// The real program on a pseudo-terminal: the usage screen, the report of a missing
// configuration file, and the terminal modes given back however the program ends.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/pty_terminal.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

// A stretch of text expected on the screen in a colour pair.
struct Span {
    int row, col;
    std::string text;
    int fg, bg;
};

// Checks every cell of rows 1..rows: the spans where given, blank 7 on 0 elsewhere.
void ExpectScreen(const PtyTerminal& term, int rows, const std::vector<Span>& spans) {
    for (int row = 1; row <= rows; ++row)
        for (int col = 1; col <= 80; ++col) {
            std::string ch = " ";
            int fg = 7, bg = 0;
            for (const Span& s : spans)
                if (s.row == row && col >= s.col && col < s.col + static_cast<int>(s.text.size())) {
                    ch = s.text.substr(static_cast<size_t>(col - s.col), 1);
                    fg = s.fg;
                    bg = s.bg;
                }
            ASSERT_EQ(term.Text(row, col, 1), ch) << "row " << row << ", column " << col << "\n"
                                                  << term.Dump();
            ASSERT_EQ(term.Fg(row, col), fg) << "row " << row << ", column " << col;
            ASSERT_EQ(term.Bg(row, col), bg) << "row " << row << ", column " << col;
        }
}

const std::string MustUse = " MUST use KELVARO configuration Name on the command line ";
const std::string Example = " Example:  QUIMBRET KELVARO.CFG ";

class UsageScreen : public testing::TestWithParam<int> {};

TEST_P(UsageScreen, ShowsHowToStartTheProgramAndEnds) {
    const int rows = GetParam();
    TempDir dir;
    PtyTerminal term({.program = QUIMBRET_BINARY, .workDir = dir.path(), .rows = rows});
    ASSERT_EQ(term.WaitExit(), 0);
    ExpectScreen(term, rows, {{12, 12, MustUse, 15, 4}, {14, 25, Example, 15, 4}});
    EXPECT_EQ(term.CursorRow(), 14);
    EXPECT_EQ(term.CursorCol(), 57);
    EXPECT_TRUE(term.CursorVisible());
    EXPECT_EQ(term.ModesNow(), term.ModesAtStart());
}

INSTANTIATE_TEST_SUITE_P(TerminalRows, UsageScreen, testing::Values(25, 24));

TEST(UsageScreen, AppearsForACommandLineOfBlanks) {
    TempDir dir;
    PtyTerminal term({.program = QUIMBRET_BINARY, .args = {"  "}, .workDir = dir.path()});
    ASSERT_EQ(term.WaitExit(), 0);
    EXPECT_EQ(term.Text(12, 12, static_cast<int>(MustUse.size())), MustUse);
}

// Starts the program on a configuration file that does not exist and waits for the report.
bool StartWithMissingConfiguration(PtyTerminal& term) {
    return term.WaitForText(4, 1, "Hit any key to return to system") && term.WaitForKeyWait();
}

TEST(FatalReport, MissingConfigurationFileWaitsForAKeyAndEnds255) {
    TempDir dir;
    PtyTerminal term({.program = QUIMBRET_BINARY, .args = {"NOSUCH.CFG"}, .workDir = dir.path()});
    ASSERT_TRUE(StartWithMissingConfiguration(term));
    const std::string report = term.Row(2);
    EXPECT_TRUE(std::regex_match(
        report,
        std::regex("File not found in module QUIMBRET at address [0-9A-F]{4}:[0-9A-F]{4} *")))
        << report;
    EXPECT_EQ(term.Row(1), std::string(80, ' '));
    EXPECT_EQ(term.Row(3), std::string(80, ' '));
    EXPECT_EQ(term.Fg(2, 1), 7);
    EXPECT_EQ(term.Bg(2, 1), 0);
    EXPECT_FALSE(term.CursorVisible()); // the cursor shows only while a line is typed
    EXPECT_TRUE(term.Running());        // it waits for the key
    term.Send("x");
    EXPECT_EQ(term.WaitExit(), 255);
    EXPECT_TRUE(term.CursorVisible()); // given back shown
    EXPECT_EQ(term.Text(4, 1, 31), "Hit any key to return to system");
    // Once the terminal is given back, the plain line on standard error (the same terminal).
    EXPECT_EQ(term.Text(5, 1, 64),
              "quimbret: NOSUCH.CFG: No such file or directory (File not found)");
    EXPECT_EQ(term.CursorRow(), 6);
    EXPECT_EQ(term.CursorCol(), 1);
    EXPECT_EQ(term.ModesNow(), term.ModesAtStart());
}

TEST(TerminalModes, GivenBackAfterSigtermAtTheKeyWait) {
    TempDir dir;
    PtyTerminal term({.program = QUIMBRET_BINARY, .args = {"NOSUCH.CFG"}, .workDir = dir.path()});
    ASSERT_TRUE(StartWithMissingConfiguration(term));
    EXPECT_NE(term.ModesNow(), term.ModesAtStart()); // raw while it waits
    term.Kill(SIGTERM);
    EXPECT_EQ(term.WaitExit(), -SIGTERM); // the signal ends the wait and the program
    EXPECT_EQ(term.ModesNow(), term.ModesAtStart());
    EXPECT_TRUE(term.CursorVisible());
    EXPECT_EQ(term.Text(4, 1, 31), "Hit any key to return to system"); // the screen stays
}

// A directory with a configuration file and a catalogue, enough to reach the menu.
struct MenuFixture {
    TempDir dir;
    MenuFixture() {
        WriteFile(dir / "KELVARO.CFG", "line 1\r\n");
        WriteFile(dir / "KELVARO.DAT", "A,B,First question\r\nC,D,Second question\r\n");
    }
    PtyOptions Options() const {
        return {.program = QUIMBRET_BINARY, .args = {"KELVARO.CFG"}, .workDir = dir.path()};
    }
};

TEST(TerminalModes, GivenBackAfterSigtermAtTheMenu) {
    MenuFixture fixture;
    PtyTerminal term(fixture.Options());
    ASSERT_TRUE(term.WaitForText(13, 34, " Your Choice: "));
    ASSERT_TRUE(term.WaitForKeyWait());
    term.Kill(SIGTERM);
    EXPECT_EQ(term.WaitExit(), -SIGTERM);
    EXPECT_EQ(term.ModesNow(), term.ModesAtStart());
    EXPECT_TRUE(term.CursorVisible());
    EXPECT_EQ(term.Text(13, 34, 14), " Your Choice: "); // the last screen stays
}

TEST(TerminalModes, GivenBackAfterABreakAtTheMenu) {
    MenuFixture fixture;
    PtyTerminal term(fixture.Options());
    ASSERT_TRUE(term.WaitForText(13, 34, " Your Choice: "));
    term.Send("12");
    ASSERT_TRUE(term.WaitForText(13, 48, "12"));
    term.Kill(SIGINT); // Ctrl+Break, as a terminal cannot send it as a key
    ASSERT_TRUE(term.WaitForText(13, 50, "*Break*"));
    ASSERT_TRUE(term.WaitForText(14, 1, "Hit any key to return to system"));
    ASSERT_TRUE(term.WaitForKeyWait());
    term.Send("x");
    EXPECT_EQ(term.WaitExit(), 0);
    EXPECT_EQ(term.ModesNow(), term.ModesAtStart());
}

// Runs the program with standard input from /dev/null and standard output into a pipe;
// returns what it wrote and sets its exit status.
std::string RunRedirected(const std::string& workDir, const std::vector<std::string>& args,
                          int& status) {
    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (chdir(workDir.c_str()) != 0) _exit(125);
        ExecProgram(args);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    return text;
}

TEST(RedirectedOutput, IsTheFinalScreenAsPlainText) {
    TempDir dir;
    int status = -1;
    const std::string text = RunRedirected(dir.path(), {}, status);
    EXPECT_EQ(status, 0);
    std::string expected(11, '\n');
    expected += std::string(11, ' ') + MustUse.substr(0, MustUse.size() - 1) + "\n\n";
    expected += std::string(24, ' ') + Example.substr(0, Example.size() - 1) + "\n";
    EXPECT_EQ(text, expected);
}

TEST(RedirectedOutput, FatalReportWithoutAKeyWait) {
    TempDir dir;
    int status = -1;
    const std::string text = RunRedirected(dir.path(), {"NOSUCH.CFG"}, status);
    EXPECT_EQ(status, 255);
    EXPECT_TRUE(std::regex_match(
        text,
        std::regex("\nFile not found in module QUIMBRET at address [0-9A-F]{4}:[0-9A-F]{4}\n")))
        << text;
}

} // namespace
} // namespace quimbret::test
