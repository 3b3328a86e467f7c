#include "support/pty_terminal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include "system/cp437.h"
#include "terminal/terminal_colours.h"

namespace quimbret::test {

// The emulator's callbacks: cursor visibility and shape, the bell, replies to queries.
struct PtyCallbacks {
    // Records the cursor's visibility and shape.
    static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
        auto* term = static_cast<PtyTerminal*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) term->cursorVisible_ = value->boolean != 0;
        if (prop == VTERM_PROP_CURSORSHAPE) term->cursorShape_ = value->number;
        return 1;
    }
    // Counts a bell.
    static int Bell(void* user) {
        ++static_cast<PtyTerminal*>(user)->bells_;
        return 1;
    }
    // Sends the emulator's replies (to cursor position or device queries) to the program.
    static void Output(const char* bytes, size_t length, void* user) {
        auto* term = static_cast<PtyTerminal*>(user);
        while (length > 0) {
            ssize_t n = write(term->master_, bytes, length);
            if (n <= 0) return;
            bytes += n;
            length -= static_cast<size_t>(n);
        }
    }
};

namespace {

const VTermScreenCallbacks ScreenCallbacks = {
    nullptr, nullptr, nullptr, PtyCallbacks::SetTermProp, PtyCallbacks::Bell,
    nullptr, nullptr, nullptr,
};

// True when a locale name says UTF-8.
bool IsUtf8Locale(const std::string& locale) {
    std::string lower;
    for (char c : locale)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return locale.empty() || lower.find("utf-8") != std::string::npos ||
           lower.find("utf8") != std::string::npos;
}

// The palette number of an emulator colour, -1 for the default, -2 outside the palette.
int PaletteNumber(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16)
        return AnsiToPc(colour.indexed.idx);
    return -2;
}

// The bytes a process has read so far (read() and its kin, from any descriptor).
long long BytesRead(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value)
        if (name == "rchar:") return value;
    return 0;
}

} // namespace

// Returns the modes of a terminal as `stty -g` prints them.
std::string TerminalModes(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return "unreadable";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%x:%x:%x:%x", static_cast<unsigned>(t.c_iflag),
                  static_cast<unsigned>(t.c_oflag), static_cast<unsigned>(t.c_cflag),
                  static_cast<unsigned>(t.c_lflag));
    std::string modes = buf;
    for (int i = 0; i < NCCS; ++i) {
        std::snprintf(buf, sizeof buf, ":%x", static_cast<unsigned>(t.c_cc[i]));
        modes += buf;
    }
    return modes;
}

// Starts options.program on a new pseudo-terminal.
PtyTerminal::PtyTerminal(const PtyOptions& options) {
    Start(options, [&options] {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(options.program.c_str()));
        for (const std::string& a : options.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(options.program.c_str(), argv.data());
        _exit(127);
    });
}

// Runs a function in a child process on a new pseudo-terminal.
PtyTerminal::PtyTerminal(const PtyOptions& options, const std::function<int()>& child) {
    Start(options, [&child] {
        int status = 126;
        try {
            status = child();
        } catch (...) {
        }
        _exit(status);
    });
}

// Opens the pseudo-terminal and the emulator; forks; the child runs `run`.
void PtyTerminal::Start(const PtyOptions& options, const std::function<void()>& run) {
    rows_ = options.rows;
    cols_ = options.cols;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(cols_);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
        ADD_FAILURE() << "openpty failed: " << std::strerror(errno);
        return;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    modesAtStart_ = TerminalModes(slave_);

    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, IsUtf8Locale(options.locale) ? 1 : 0);
    vterm_output_set_callback(vt_, PtyCallbacks::Output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &ScreenCallbacks, this);
    vterm_screen_reset(screen_, 1);

    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
        return;
    }
    if (pid_ == 0) {
        // The child: a session of its own with the terminal as its controlling terminal.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, 0);
        dup2(slave_, 1);
        dup2(slave_, 2);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGWINCH})
            signal(sig, SIG_DFL);
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(125);
        setenv("TERM", options.term.c_str(), 1);
        if (!options.locale.empty()) setenv("LC_ALL", options.locale.c_str(), 1);
        unsetenv("LINES");
        unsetenv("COLUMNS");
        for (const std::string& e : options.env)
            putenv(const_cast<char*>(e.c_str()));
        run();
        _exit(127);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

// Kills the process if it still runs.
PtyTerminal::~PtyTerminal() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (vt_ != nullptr) vterm_free(vt_);
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

// Feeds what the program wrote, waiting up to timeoutMs for something; true if any.
bool PtyTerminal::Pump(int timeoutMs) {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    bool any = false;
    char buf[8192];
    for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        any = true;
        received_.append(buf, static_cast<size_t>(n));
        vterm_input_write(vt_, buf, static_cast<size_t>(n));
    }
    return any;
}

// Types bytes. A trailing lone Esc is followed by a pause, so it reads as the Esc key.
void PtyTerminal::Send(std::string_view bytes) {
    const bool endsWithEsc = !bytes.empty() && bytes.back() == '\x1b';
    if (unreadSent_ == 0) readMark_ = BytesRead(pid_);
    unreadSent_ += bytes.size();
    while (!bytes.empty()) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ADD_FAILURE() << "writing to the terminal failed: " << std::strerror(errno);
            return;
        } else {
            Pump(10); // the program may be waiting for its output to be read
        }
    }
    if (endsWithEsc) {
        // A lone Esc is told from the start of a key's sequence by the pause after it: the
        // next bytes go only once the program has taken it and waits again.
        WaitUntil([&] { return AwaitsKey() || !Running(); }, DefaultTimeout,
                  "the program to take the Esc key");
    }
}

// True when the process waits for a key: asleep in read() or in a long poll(), having read
// what was typed (a typed byte may still be on its way to the terminal's input queue, so
// an empty queue alone does not tell), with nothing typed left unread.
bool PtyTerminal::AwaitsKey() {
    if (pid_ <= 0 || exited_) return false;
    if (unreadSent_ > 0 && BytesRead(pid_) - readMark_ < static_cast<long long>(unreadSent_))
        return false;
    const std::string proc = "/proc/" + std::to_string(pid_);
    // The state follows the command name, which is in parentheses and may hold blanks.
    std::ifstream statFile(proc + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S')
        return false;
    // The system call it sleeps in, with its arguments in hexadecimal.
    std::ifstream syscallFile(proc + "/syscall");
    long number = -1;
    std::string fds, count, limit;
    if (!(syscallFile >> number >> fds >> count >> limit)) return false;
    bool waits = number == SYS_read;
#ifdef SYS_poll
    if (number == SYS_poll) {
        // The time limit is an int: -1 for none, else milliseconds.
        const auto ms = static_cast<int>(static_cast<uint32_t>(std::stoull(limit, nullptr, 16)));
        waits = ms < 0 || ms >= 1000;
    }
#else
    waits = waits || number == SYS_ppoll;
#endif
    if (!waits) return false;
    int unread = 0;
    if (ioctl(slave_, FIONREAD, &unread) != 0 || unread != 0) return false;
    unreadSent_ = 0;
    return true;
}

// Waits until the process waits for a key.
bool PtyTerminal::WaitForKeyWait(Millis timeout) {
    if (!WaitUntil([&] { return AwaitsKey(); }, timeout, "the program to wait for a key"))
        return false;
    while (Pump(0)) { // what it drew before it began to wait
    }
    return true;
}

// Waits until a condition on the screen holds; false (and a test failure) on timeout.
bool PtyTerminal::WaitUntil(const std::function<bool()>& condition, Millis timeout,
                            std::string_view what) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Pump(0);
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) break;
        Pump(10);
    }
    ADD_FAILURE() << "timed out waiting for " << what << "\n" << Dump();
    return false;
}

// Waits until a text stands at a position.
bool PtyTerminal::WaitForText(int row, int col, std::string_view text, Millis timeout) {
    const int length = static_cast<int>(text.size());
    std::string what = "\"" + std::string(text) + "\" at row " + std::to_string(row) + ", column " +
                       std::to_string(col);
    // Compare cell by cell, so a text of UTF-8 characters is matched by its characters.
    return WaitUntil([&] { return Text(row, col, length).starts_with(text); }, timeout, what);
}

// Changes the terminal's size (the program gets SIGWINCH).
void PtyTerminal::Resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
    vterm_set_size(vt_, rows, cols);
}

// The characters of len cells from a position, as UTF-8 (an empty cell reads as a blank).
std::string PtyTerminal::Text(int row, int col, int len) const {
    std::string text;
    for (int c = col; c < col + len && c <= cols_; ++c) {
        VTermScreenCell cell{};
        if (row < 1 || row > rows_ || c < 1 ||
            !vterm_screen_get_cell(screen_, VTermPos{row - 1, c - 1}, &cell))
            continue;
        if (cell.chars[0] == static_cast<uint32_t>(-1)) continue; // right half of a wide one
        if (cell.chars[0] == 0) {
            text += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            AppendUtf8(text, cell.chars[i]);
    }
    return text;
}

// The whole row.
std::string PtyTerminal::Row(int row) const {
    return Text(row, 1, cols_);
}

namespace {
// Reads one cell of the emulator's screen.
VTermScreenCell CellAt(VTermScreen* screen, int row, int col) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &cell);
    return cell;
}
} // namespace

int PtyTerminal::Fg(int row, int col) const {
    return PaletteNumber(CellAt(screen_, row, col).fg, true);
}
int PtyTerminal::Bg(int row, int col) const {
    return PaletteNumber(CellAt(screen_, row, col).bg, false);
}
bool PtyTerminal::Blink(int row, int col) const {
    return CellAt(screen_, row, col).attrs.blink != 0;
}
bool PtyTerminal::Bold(int row, int col) const {
    return CellAt(screen_, row, col).attrs.bold != 0;
}
bool PtyTerminal::Reverse(int row, int col) const {
    return CellAt(screen_, row, col).attrs.reverse != 0;
}

// The cursor's row, from 1.
int PtyTerminal::CursorRow() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

// The cursor's column, from 1.
int PtyTerminal::CursorCol() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

// The screen as text with row numbers and the cursor, for failure messages.
std::string PtyTerminal::Dump() const {
    std::string dump = "screen (cursor at row " + std::to_string(CursorRow()) + ", column " +
                       std::to_string(CursorCol()) + (cursorVisible_ ? ", shown" : ", hidden") +
                       "):\n";
    for (int row = 1; row <= rows_; ++row) {
        char label[16];
        std::snprintf(label, sizeof label, "%2d|", row);
        dump += label + Row(row) + "|\n";
    }
    return dump;
}

// Waits for the process to end: its exit status, -signal, or TimedOut.
int PtyTerminal::WaitExit(Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exited_) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exited_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            break;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "the process did not end in time\n" << Dump();
            return TimedOut;
        }
        Pump(10);
    }
    // What it wrote last is still to be read.
    while (Pump(0)) {
    }
    return status_;
}

// True while the process has not ended (it is not waited for).
bool PtyTerminal::Running() {
    if (exited_ || pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return false;
}

// Sends a signal to the process.
void PtyTerminal::Kill(int sig) {
    if (pid_ > 0 && !exited_) kill(pid_, sig);
}

// Stops the process with SIGSTOP and waits until it is stopped.
bool PtyTerminal::Stop(Millis timeout) {
    Kill(SIGSTOP);
    const bool stopped = WaitUntil(
        [&] {
            siginfo_t info{};
            // Looks without reaping: a stopped child reports CLD_STOPPED.
            return waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOHANG | WNOWAIT) ==
                       0 &&
                   info.si_pid == pid_ && info.si_code == CLD_STOPPED;
        },
        timeout, "the process to stop");
    while (stopped && Pump(0)) { // what it drew before it stopped
    }
    return stopped;
}

// The terminal's modes now.
std::string PtyTerminal::ModesNow() const {
    return TerminalModes(slave_);
}

} // namespace quimbret::test
