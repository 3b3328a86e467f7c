// Hostile set-ups around the terminal: escape sequences stored in names and answers, a
// terminal that cannot place the cursor, a window too small, standard output on a full
// device or a closed pipe, and counts too long for the counter rows' columns.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ops_session.h"
#include "support/record_compare.h"
#include "support/run_program.h"

namespace quimbret::test {
namespace {

// A name and answers that would clear the screen, make the terminal type a position
// report, start an 8-bit CSI, open a DCS and an OSC, and ring the bell.
const std::string HostileName = "\x1b[2J\x1b[6nEVIL\x9b"
                                "31m\x07\x7f";
const std::vector<std::string> HostileAnswers = {"\x1bP1$qm\x1b\\", "\x1b]0;pwned\x07",
                                                 "\x90\x9d\x85\x9c\x1b[c", "\x0e\x0f\x1b"};

// A directory ready to run the program on one hostile profile.
struct HostileFixture {
    TempDir dir;
    std::string original;
    HostileFixture() {
        WriteSetup(dir.path(), 4, "PICS");
        ProfileRecord r = MakeProfile({.name = "X"});
        StoreText(r, fields::userName, HostileName);
        for (size_t i = 0; i < HostileAnswers.size(); ++i)
            StoreText(r, fields::Answer(static_cast<int>(i) + 1), HostileAnswers[i]);
        original = Concat({r});
        WriteFile(dir / "KELVARO.USR", original);
    }
};

// What is wrong with output text that must hold no control byte but its line ends: the
// first such byte, or a C1 character where the text is UTF-8; empty when nothing is.
std::string ControlIn(const std::string& text, bool utf8) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = utf8 ? c == 0xC2 && i + 1 < text.size() &&
                                   static_cast<unsigned char>(text[i + 1]) < 0xA0
                             : c >= 0x80 && c < 0xA0;
        if ((c < 0x20 && c != '\n') || c == 0x7F || c1)
            return "byte " + std::to_string(c) + " at " + std::to_string(i);
    }
    return {};
}

// What a run left: its exit status, and what it wrote on standard output and error.
struct Outcome {
    int status = -1;
    std::string out, err;
};

enum class Output { File, DevFull, ClosedPipe };

// Runs the program with standard input from a file of bytes, standard output as asked,
// standard error into a file, and the environment given.
Outcome RunWith(const std::string& dir, const std::vector<std::string>& args,
                const std::string& input, Output output, const std::vector<std::string>& env) {
    const std::string in = dir + "/.input", out = dir + "/.output", err = dir + "/.errors";
    WriteFile(in, input);
    int pipeFds[2] = {-1, -1};
    if (output == Output::ClosedPipe) {
        EXPECT_EQ(pipe(pipeFds), 0);
        close(pipeFds[0]); // nobody will ever read
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int inFd = open(in.c_str(), O_RDONLY);
        const int outFd = output == Output::File      ? open(out.c_str(), O_WRONLY | O_CREAT, 0600)
                          : output == Output::DevFull ? open("/dev/full", O_WRONLY)
                                                      : pipeFds[1];
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT, 0600);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        signal(SIGPIPE, SIG_DFL); // as a shell starts it: a broken pipe would kill it
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        if (chdir(dir.c_str()) != 0) _exit(125);
        ExecProgram(args);
    }
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    o.out = ReadFile(out);
    o.err = ReadFile(err);
    return o;
}

struct PlainCase {
    const char* name;
    const char* locale;
    bool utf8;
    const char* evil; // how the name shows, around its letters
};

// The Break at the review's prompt ends with the hostile profile as the final screen.
TEST(HostileData, NeverDrivesTheTerminalWhenTheScreenIsPlainText) {
    const PlainCase cases[] = {
        {"UTF-8", "LC_ALL=C.UTF-8", true,
         "\xE2\x86\x90[6nEVIL\xC2\xA2"
         "31m"},
        {"single bytes", "LC_ALL=C", false, "?[6nEVIL?31m"},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostileFixture f;
        const Outcome o = RunWith(f.dir.path(), {"KELVARO.CFG"}, "1\r!\r\x03", Output::File,
                                  {c.locale, "TERM=xterm-256color"});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("*Break*"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find(c.evil), std::string::npos) << o.out;
        EXPECT_EQ(ControlIn(o.out, c.utf8), "") << o.out;
        EXPECT_TRUE(SameProfiles(ReadFile(f.dir / "KELVARO.USR"), f.original));
    }
}

// Keys from a terminal whose description cannot place the cursor, the screen into a file.
TEST(HostileData, NeverDrivesTheTerminalWithTermDumbAndOutputRedirected) {
    HostileFixture f;
    const std::string out = f.dir / ".output";
    PtyTerminal term({.term = "dumb"}, [&] {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) != 1 || chdir(f.dir.path().c_str()) != 0) return 125;
        execl(QUIMBRET_BINARY, QUIMBRET_BINARY, "KELVARO.CFG", nullptr);
        return 127;
    });
    for (const char* keys : {"1\r", "!\r", "\x03"}) {
        ASSERT_TRUE(term.WaitForKeyWait());
        term.Send(keys);
    }
    EXPECT_EQ(term.WaitExit(), 0);
    const std::string text = ReadFile(out);
    EXPECT_NE(text.find("\xE2\x86\x90[6nEVIL"), std::string::npos) << text;
    EXPECT_EQ(ControlIn(text, true), "") << text;
    EXPECT_EQ(term.Received(), ""); // nothing at all on the terminal
    EXPECT_EQ(term.ModesNow(), term.ModesAtStart());
}

TEST(DumbTerminal, IsRefusedBeforeAnythingIsReadOrDrawn) {
    HostileFixture f;
    PtyTerminal term({.program = QUIMBRET_BINARY,
                      .args = {"KELVARO.CFG"},
                      .workDir = f.dir.path(),
                      .term = "dumb"});
    EXPECT_EQ(term.WaitExit(), 1);
    EXPECT_EQ(term.Received(), "quimbret: terminal 'dumb' cannot address the cursor; use a "
                               "terminal such as xterm or vt100\r\n");
    EXPECT_EQ(term.ModesNow(), term.ModesAtStart());
    EXPECT_TRUE(SameProfiles(ReadFile(f.dir / "KELVARO.USR"), f.original));
}

struct FailedOutputCase {
    const char* name;
    Output output;
    std::vector<std::string> args;
    int status;
    const char* reason; // the end of the line on standard error, or "" for none
};

TEST(FinalScreen, AWriteThatFailsIsReportedWithAStatus) {
    const FailedOutputCase cases[] = {
        {"written into a file", Output::File, {"KELVARO.CFG"}, 0, ""},
        {"full device", Output::DevFull, {"KELVARO.CFG"}, 1, "No space left on device"},
        {"closed pipe", Output::ClosedPipe, {"KELVARO.CFG"}, 1, "Broken pipe"},
        {"full device after a fatal report",
         Output::DevFull,
         {"NOSUCH.CFG"},
         255,
         "No space left on device"},
    };
    const std::string report = "quimbret: standard output: the final screen was not written: ";
    for (const FailedOutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostileFixture f;
        const Outcome o = RunWith(f.dir.path(), c.args, "4\r", c.output, {"LC_ALL=C"});
        EXPECT_EQ(o.status, c.status) << o.err;
        if (*c.reason == '\0') {
            EXPECT_EQ(o.err.find("quimbret:"), std::string::npos) << o.err;
            EXPECT_NE(o.out.find("USER PROFILE MAINTENANCE"), std::string::npos) << o.out;
        } else {
            EXPECT_NE(o.err.find(report + c.reason + "\n"), std::string::npos) << o.err;
        }
        EXPECT_TRUE(SameProfiles(ReadFile(f.dir / "KELVARO.USR"), f.original));
    }
}

// A configuration and catalogue that reach the menu.
PtyOptions MenuOptions(const TempDir& dir, int rows, int cols) {
    WriteSetup(dir.path(), 4, "PICS");
    return {.program = QUIMBRET_BINARY,
            .args = {"KELVARO.CFG"},
            .workDir = dir.path(),
            .rows = rows,
            .cols = cols};
}

TEST(SmallWindow, ShowsANoticeUntilItIsLargeEnough) {
    TempDir dir;
    PtyTerminal t(MenuOptions(dir, 24, 79));
    ASSERT_TRUE(t.WaitForText(1, 1, "QUIMBRET needs 80x24"));
    ASSERT_TRUE(t.WaitForKeyWait());
    for (int row = 2; row <= 24; ++row)
        EXPECT_EQ(t.Row(row), std::string(79, ' ')) << row;
    EXPECT_FALSE(t.CursorVisible());

    t.Resize(25, 80); // the menu comes back without a key
    ASSERT_TRUE(t.WaitForText(13, 34, ChoicePrompt));
    ASSERT_TRUE(t.WaitForKeyWait()); // the cursor is shown once the prompt waits again
    EXPECT_EQ(t.Text(1, 1, 20), std::string(20, ' '));
    EXPECT_TRUE(t.CursorVisible());

    t.Resize(23, 80); // too few rows now
    ASSERT_TRUE(t.WaitForText(1, 1, "QUIMBRET needs 80x24"));
    t.Resize(24, 80);
    ASSERT_TRUE(t.WaitForText(13, 34, ChoicePrompt));
    t.Send("4\r");
    EXPECT_EQ(t.WaitExit(), 0);
}

TEST(ResetTerminal, CountsOfSixDigitsLeaveEveryLabelReadable) {
    constexpr int Records = 100'000;
    TempDir dir;
    PtyOptions options = MenuOptions(dir, 25, 80);
    {
        // Deleted records are read and counted but not written: a quick pass.
        const std::string gone = Concat({MakeProfile({.name = "GONE", .deleted = 1})});
        const std::string live = Concat({MakeProfile({.name = "LIVE"})});
        std::ofstream file(dir / "KELVARO.USR", std::ios::binary);
        for (int r = 1; r <= Records; ++r)
            file << (r > Records - 3 ? live : gone);
    }
    PtyTerminal t(options);
    ASSERT_TRUE(t.WaitForText(13, 34, ChoicePrompt));
    t.Send("3\r");
    ASSERT_TRUE(t.WaitForText(18, 28, " Press ENTER to Continue ", Millis(60000)));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_TRUE(ShowsInColours(t, 15, 20, "Records Read:", 13, 0));
    EXPECT_TRUE(ShowsInColours(t, 15, 33, " 100000 ", 15, 0));
    EXPECT_TRUE(ShowsInColours(t, 15, 41, "Records Reset:", 13, 0));
    EXPECT_TRUE(ShowsInColours(t, 15, 55, " 3 ", 15, 0));
    t.Send("\r");
    ASSERT_TRUE(t.WaitForText(13, 34, ChoicePrompt));
    t.Send("4\r");
    EXPECT_EQ(t.WaitExit(), 0);
}

} // namespace
} // namespace quimbret::test
