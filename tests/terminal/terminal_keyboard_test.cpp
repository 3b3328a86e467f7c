// Keys read from a real pseudo-terminal in raw mode, in a child process that shows what
// it read; and keys read from a redirected input.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "support/pty_terminal.h"
#include "system/errors.h"
#include "terminal/screen.h"
#include "terminal/stream_keyboard.h"
#include "terminal/terminal.h"

namespace quimbret::test {
namespace {

// Names a key as the child shows it.
std::string Describe(const Key& key) {
    if (key.name == KeyName::Char) return "char " + std::to_string(key.ch);
    switch (key.name) {
    case KeyName::Left:
        return "left";
    case KeyName::CtrlLeft:
        return "ctrl-left";
    case KeyName::Del:
        return "del";
    case KeyName::F1:
        return "f1";
    case KeyName::Break:
        return "break";
    case KeyName::Other:
        return "other";
    default:
        return "named " + std::to_string(static_cast<int>(key.name));
    }
}

// Shows a line on the next row of the screen and draws it.
void Show(TerminalSession& session, Screen& screen, const std::string& text) {
    screen.PrintText(text, true);
    session.display().Present(screen, CursorShape::Underline);
}

// Shows every key read, one a row, until 'q'; a terminating signal shows its status.
int EchoKeys() {
    TerminalSession session;
    Screen screen;
    Show(session, screen, "ready");
    try {
        for (;;) {
            Key key = session.keyboard().ReadKey();
            if (key == CharKey('q')) return 0;
            Show(session, screen, Describe(key));
        }
    } catch (const ProgramEnd& end) {
        Show(session, screen, "end " + std::to_string(end.status));
        return 3;
    }
}

struct KeyCase {
    const char* name;
    std::string bytes;
    const char* shown;
};

TEST(TtyKeyboard, ReadsKeysInRawMode) {
    const KeyCase cases[] = {
        {"normal cursor key", "\x1b[D", "left"},
        {"application cursor key", "\x1bOD", "left"},
        {"Ctrl+Left", std::string(keys::CtrlLeft), "ctrl-left"},
        {"Del", std::string(keys::Del), "del"},
        {"F1", std::string(keys::F1), "f1"},
        {"Ctrl+C is a character", "\x03", "char 3"},
        {"Enter is CR, not translated", "\r", "char 13"},
        {"Ctrl+S passes (no flow control)", "\x13", "char 19"},
        {"Ctrl+Z passes (no signal keys)", "\x1a", "char 26"},
        {"Backspace", "\x7f", "char 8"},
        {"UTF-8 letter", "\xC3\xA9", "char 130"},
        {"character outside the code page", "\xE2\x82\xAC", "other"},
        {"unknown sequence", "\x1b[1;5A", "other"},
        {"lone Esc", "\x1b", "char 27"},
    };
    PtyTerminal term({}, EchoKeys);
    ASSERT_TRUE(term.WaitForText(1, 1, "ready"));
    int row = 2;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        term.Send(c.bytes);
        EXPECT_TRUE(term.WaitForText(row, 1, c.shown));
        ++row;
    }
    term.Send("q");
    EXPECT_EQ(term.WaitExit(), 0);
    EXPECT_EQ(term.ModesNow(), term.ModesAtStart());
}

TEST(TtyKeyboard, EscFollowedLaterByMoreBytesIsTheEscKey) {
    PtyTerminal term({}, EchoKeys);
    ASSERT_TRUE(term.WaitForText(1, 1, "ready"));
    term.Send("\x1b"); // Send waits until the Esc is taken and the next key awaited
    term.Send("[D");
    EXPECT_TRUE(term.WaitForText(2, 1, "char 27"));
    EXPECT_TRUE(term.WaitForText(3, 1, "char 91"));
    EXPECT_TRUE(term.WaitForText(4, 1, "char 68"));
    term.Send("q");
    EXPECT_EQ(term.WaitExit(), 0);
}

struct SignalCase {
    int sig;
    const char* shown;
    int status;
};

TEST(TtyKeyboard, SignalsWhileAKeyIsAwaited) {
    const SignalCase cases[] = {
        {SIGINT, "break", 0},
        {SIGTERM, "end 143", 3},
        {SIGHUP, "end 129", 3},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.shown);
        PtyTerminal term({}, EchoKeys);
        ASSERT_TRUE(term.WaitForText(1, 1, "ready"));
        ASSERT_TRUE(term.WaitForKeyWait());
        term.Kill(c.sig);
        EXPECT_TRUE(term.WaitForText(2, 1, c.shown));
        if (c.status == 0) {
            // A Break is one key: the keyboard goes on reading.
            term.Send("a");
            EXPECT_TRUE(term.WaitForText(3, 1, "char 97"));
            term.Send("q");
        }
        EXPECT_EQ(term.WaitExit(), c.status);
        EXPECT_EQ(term.ModesNow(), term.ModesAtStart());
    }
}

// Waits until at least `count` typed bytes wait unread in the terminal on fd.
void AwaitTypeAhead(int fd, int count) {
    for (int unread = 0; ioctl(fd, FIONREAD, &unread) == 0 && unread < count;)
        usleep(1000);
}

// Waits for key presses with type-ahead present, then reads what stayed; shows results.
int WaitForPresses() {
    TerminalSession session;
    Keyboard& keyboard = session.keyboard();
    Screen screen;
    Show(session, screen, "ready");
    keyboard.ReadKey(); // the parent's go
    Show(session, screen, "go");
    AwaitTypeAhead(0, 1); // a key is typed ahead and waits unread in the terminal
    Show(session, screen, keyboard.WaitForKeyPress(0.2) ? "pressed" : "timeout");
    Show(session, screen, keyboard.WaitForKeyPress(30) ? "pressed" : "timeout");
    std::string read;
    for (int i = 0; i < 2; ++i)
        read += static_cast<char>(keyboard.ReadKey().ch);
    Show(session, screen, "read " + read);
    Show(session, screen, "discarding");
    keyboard.ReadKey(); // the parent's go
    Show(session, screen, "sleeping");
    AwaitTypeAhead(0, 3); // keys are typed ahead
    keyboard.DiscardTypeAhead();
    Show(session, screen, "discarded");
    Show(session, screen, "then " + Describe(keyboard.ReadKey()));
    return 0;
}

TEST(TtyKeyboard, WaitForKeyPressEndsOnlyOnNewKeysAndDiscardDropsTypeAhead) {
    PtyTerminal term({}, WaitForPresses);
    ASSERT_TRUE(term.WaitForText(1, 1, "ready"));
    term.Send("g");
    ASSERT_TRUE(term.WaitForText(2, 1, "go"));
    term.Send("a"); // typed ahead of both waits
    EXPECT_TRUE(term.WaitForText(3, 1, "timeout"));
    ASSERT_TRUE(term.WaitForKeyWait()); // the second wait has begun
    term.Send("b");
    EXPECT_TRUE(term.WaitForText(4, 1, "pressed"));
    EXPECT_TRUE(term.WaitForText(5, 1, "read ab")); // both keys stayed to be read
    ASSERT_TRUE(term.WaitForText(6, 1, "discarding"));
    term.Send("g");
    ASSERT_TRUE(term.WaitForText(7, 1, "sleeping"));
    term.Send("xyz");
    ASSERT_TRUE(term.WaitForText(8, 1, "discarded"));
    term.Send("k");
    EXPECT_TRUE(term.WaitForText(9, 1, "then char 107"));
    EXPECT_EQ(term.WaitExit(), 0);
}

// A pipe whose read end is a redirected input.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    void Write(std::string_view bytes) {
        EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void CloseWriter() {
        close(fds[1]);
        fds[1] = -1;
    }
};

TEST(StreamKeyboard, EveryByteIsAKeyUntilTheEnd) {
    Pipe in;
    StreamKeyboard keyboard(in.fds[0]);
    EXPECT_FALSE(keyboard.IsConsole());
    in.Write("a\x1b[D\r\n\xB0");
    in.CloseWriter();
    for (int byte : {int('a'), 0x1b, int('['), int('D'), 13, 10, 0xB0})
        EXPECT_EQ(keyboard.ReadKey(), CharKey(static_cast<uint8_t>(byte)));
    try {
        keyboard.ReadKey();
        ADD_FAILURE() << "reading past the end did not fail";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, ErrorCode::InputPastEndOfFile);
    }
    EXPECT_THROW(keyboard.ReadKey(), Failure);
}

TEST(StreamKeyboard, WaitForKeyPressLooksWithoutTaking) {
    Pipe in;
    StreamKeyboard keyboard(in.fds[0]);
    EXPECT_FALSE(keyboard.WaitForKeyPress(10)); // nothing there: returns at once
    in.Write("xy");
    EXPECT_TRUE(keyboard.WaitForKeyPress(10));
    EXPECT_TRUE(keyboard.WaitForKeyPress(10));
    keyboard.DiscardTypeAhead(); // nothing to discard on a redirected input
    EXPECT_EQ(keyboard.ReadKey(), CharKey('x'));
    EXPECT_EQ(keyboard.ReadKey(), CharKey('y'));
    in.CloseWriter();
    EXPECT_FALSE(keyboard.WaitForKeyPress(10));
    EXPECT_THROW(keyboard.ReadKey(), Failure);
}

TEST(StreamKeyboard, ReadsOneByteAtATimeLeavingTheRestInTheInput) {
    Pipe in;
    StreamKeyboard keyboard(in.fds[0]);
    in.Write("12345");
    EXPECT_EQ(keyboard.ReadKey(), CharKey('1'));
    char rest[8] = {};
    EXPECT_EQ(read(in.fds[0], rest, sizeof rest), 4);
    EXPECT_EQ(std::string(rest), "2345");
}

} // namespace
} // namespace quimbret::test
