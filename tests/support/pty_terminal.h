#pragma once
// Runs a program, or a function in a child process, on a fresh pseudo-terminal and
// reads what it shows through a terminal emulator (libvterm): characters, colours as
// PC palette numbers, blink, the cursor. Rows and columns count from 1, as the program
// counts them. A wait that times out fails the running test with a dump of the screen.
//
//   using namespace quimbret::test;
//   PtyTerminal term({.program = QUIMBRET_BINARY, .args = {"NOSUCH.CFG"}, .workDir = dir.path()});
//   PtyTerminal child({.rows = 24}, [] { /* runs on the terminal */ return 0; });
//   ASSERT_TRUE(term.WaitForText(4, 1, "Hit any key to return to system"));
//   EXPECT_EQ(term.Fg(2, 1), 7);          // PC colour numbers; -1 = terminal default
//   term.Send(keys::Enter);               // real key bytes, see namespace keys
//   EXPECT_EQ(term.WaitExit(), 255);      // exit status, or -signal
//   EXPECT_EQ(term.ModesNow(), term.ModesAtStart());  // terminal modes given back
//
// Wait for the program's screen before typing: until it has switched the terminal to
// raw mode, the terminal still echoes and translates what is sent. Where a key must come
// only once the program waits for it, WaitForKeyWait() waits for that state.

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace quimbret::test {

// The bytes a terminal (xterm in its normal cursor-key mode) sends for keys.
namespace keys {
inline constexpr std::string_view Enter = "\r", Esc = "\x1b", Tab = "\t", Backspace = "\x7f",
                                  CtrlC = "\x03", CtrlJ = "\n";
inline constexpr std::string_view Left = "\x1b[D", Right = "\x1b[C", Up = "\x1b[A", Down = "\x1b[B",
                                  Home = "\x1b[H", End = "\x1b[F", Ins = "\x1b[2~", Del = "\x1b[3~",
                                  PgUp = "\x1b[5~", PgDn = "\x1b[6~";
inline constexpr std::string_view CtrlLeft = "\x1b[1;5D", CtrlRight = "\x1b[1;5C",
                                  CtrlHome = "\x1b[1;5H", CtrlEnd = "\x1b[1;5F",
                                  CtrlPgUp = "\x1b[5;5~", CtrlPgDn = "\x1b[6;5~";
inline constexpr std::string_view F1 = "\x1bOP", F2 = "\x1bOQ", F3 = "\x1bOR", F4 = "\x1bOS",
                                  F5 = "\x1b[15~", F6 = "\x1b[17~", F7 = "\x1b[18~",
                                  F8 = "\x1b[19~", F9 = "\x1b[20~", F10 = "\x1b[21~",
                                  F11 = "\x1b[23~", F12 = "\x1b[24~";
} // namespace keys

struct PtyOptions {
    std::string program{};               // path of the program (not used with a function)
    std::vector<std::string> args{};     // arguments after the program's name
    std::string workDir{};               // working directory; empty: the test's own
    std::vector<std::string> env{};      // extra environment, "NAME=value"
    std::string term = "xterm-256color"; // TERM
    std::string locale = "C.UTF-8";      // LC_ALL; empty leaves the locale alone
    int rows = 25;
    int cols = 80;
};

using Millis = std::chrono::milliseconds;
inline constexpr Millis DefaultTimeout{5000};

class PtyTerminal {
  public:
    // What WaitExit returns when the process did not end in time.
    static constexpr int TimedOut = -1000;

    // Starts options.program on a new pseudo-terminal.
    explicit PtyTerminal(const PtyOptions& options);
    // Runs a function in a child process on a new pseudo-terminal; its result is the exit
    // status. The child has the terminal as standard input, output and error.
    PtyTerminal(const PtyOptions& options, const std::function<int()>& child);
    // Kills the process if it still runs.
    ~PtyTerminal();
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    // Types bytes. After a trailing lone Esc it waits until the program waits for the next
    // key (or has ended), so the Esc is read as the Esc key and not as the start of a sequence.
    void Send(std::string_view bytes);
    // Waits until the process waits for a key: it sleeps in read(), or in poll() without a
    // time limit or with one of a second or more (not the short wait that tells a lone Esc
    // from a sequence), it has read as many bytes as were typed since it last waited, and
    // nothing typed is left unread. False (and a test failure) on timeout.
    bool WaitForKeyWait(Millis timeout = DefaultTimeout);
    // True when the process waits for a key, as WaitForKeyWait() means it.
    bool AwaitsKey();
    // Waits until a condition on the screen holds; false (and a test failure) on timeout.
    bool WaitUntil(const std::function<bool()>& condition, Millis timeout = DefaultTimeout,
                   std::string_view what = "condition");
    // Waits until a text stands at a position.
    bool WaitForText(int row, int col, std::string_view text, Millis timeout = DefaultTimeout);
    // Changes the terminal's size (the program gets SIGWINCH).
    void Resize(int rows, int cols);

    // The characters of len cells from a position, as UTF-8 (an empty cell reads as a blank).
    std::string Text(int row, int col, int len) const;
    // The whole row.
    std::string Row(int row) const;
    // The PC palette number (0..15) of a cell's foreground; -1 for the terminal's default
    // colour, -2 for a colour outside the 16-colour palette.
    int Fg(int row, int col) const;
    // The PC palette number of a cell's background, with -1 and -2 as for Fg.
    int Bg(int row, int col) const;
    bool Blink(int row, int col) const;
    bool Bold(int row, int col) const;
    bool Reverse(int row, int col) const;
    int CursorRow() const;
    int CursorCol() const;
    bool CursorVisible() const { return cursorVisible_; }
    // The cursor shape last set: 1 block, 2 underline, 3 bar (libvterm's numbering).
    int CursorShape() const { return cursorShape_; }
    // How many times the bell rang.
    int Bells() const { return bells_; }
    // The number of bytes the program has written to the terminal.
    size_t BytesReceived() const { return received_.size(); }
    // Every byte the program has written to the terminal, as written.
    const std::string& Received() const { return received_; }
    // The screen as text with row numbers and the cursor, for failure messages.
    std::string Dump() const;

    // Waits for the process to end: its exit status, -signal when a signal ended it, or
    // TimedOut (and a test failure).
    int WaitExit(Millis timeout = DefaultTimeout);
    // True while the process has not ended (it is not waited for).
    bool Running();
    // Sends a signal to the process.
    void Kill(int sig);
    // Stops the process with SIGSTOP and waits until it is stopped; false (and a test
    // failure) when it did not stop in time.
    bool Stop(Millis timeout = DefaultTimeout);
    // Lets a stopped process go on.
    void Continue() { Kill(SIGCONT); }
    pid_t Pid() const { return pid_; }

    // The terminal's modes (as `stty -g` prints them) before the process started.
    const std::string& ModesAtStart() const { return modesAtStart_; }
    // The terminal's modes now.
    std::string ModesNow() const;

  private:
    // Opens the pseudo-terminal and the emulator; forks; the child runs `run`.
    void Start(const PtyOptions& options, const std::function<void()>& run);
    // Feeds what the program wrote, waiting up to timeoutMs for something; true if any.
    bool Pump(int timeoutMs);

    friend struct PtyCallbacks; // the emulator's callbacks record the cursor and the bell

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_ = 25, cols_ = 80;
    bool cursorVisible_ = true;
    int cursorShape_ = 1;
    int bells_ = 0;
    std::string received_;
    size_t unreadSent_ = 0;  // bytes typed since the process was last seen waiting for a key
    long long readMark_ = 0; // the bytes the process had read when those began
    std::string modesAtStart_;
};

// Returns the modes of a terminal as `stty -g` prints them.
std::string TerminalModes(int fd);

} // namespace quimbret::test
