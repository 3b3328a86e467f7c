#include "terminal/tty_keyboard.h"

#include <utility>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "system/errors.h"
#include "system/signals.h"
#include "system/terminal_signals.h"
#include "terminal/terminal_info.h"

namespace quimbret {

namespace {

// How long a lone Esc waits for the rest of a sequence before it counts as the Esc key.
constexpr int EscapePauseMs = 30;

struct TerminfoKey {
    const char* cap;
    KeyName name;
};

constexpr TerminfoKey TerminfoKeys[] = {
    {"kcub1", KeyName::Left},     {"kcuf1", KeyName::Right},    {"kcuu1", KeyName::Up},
    {"kcud1", KeyName::Down},     {"khome", KeyName::Home},     {"kend", KeyName::End},
    {"kich1", KeyName::Ins},      {"kdch1", KeyName::Del},      {"kpp", KeyName::PgUp},
    {"knp", KeyName::PgDn},       {"kf1", KeyName::F1},         {"kf2", KeyName::F2},
    {"kf3", KeyName::F3},         {"kf4", KeyName::F4},         {"kf5", KeyName::F5},
    {"kf6", KeyName::F6},         {"kf7", KeyName::F7},         {"kf8", KeyName::F8},
    {"kf9", KeyName::F9},         {"kf10", KeyName::F10},       {"kf11", KeyName::F11},
    {"kf12", KeyName::F12},       {"kLFT5", KeyName::CtrlLeft}, {"kRIT5", KeyName::CtrlRight},
    {"kEND5", KeyName::CtrlEnd},  {"kHOM5", KeyName::CtrlHome}, {"kNXT5", KeyName::CtrlPgDn},
    {"kPRV5", KeyName::CtrlPgUp},
};

// Milliseconds on the monotonic clock.
long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

// Builds a decoder for the terminal described by the loaded terminfo entry, with the
// sequences common terminals send besides.
KeyDecoder MakeTerminalKeyDecoder(bool utf8) {
    KeyDecoder decoder(utf8);
    decoder.AddCommonSequences();
    for (const TerminfoKey& k : TerminfoKeys) {
        std::string bytes = TermString(k.cap);
        decoder.AddSequence(bytes, NamedKey(k.name));
        // Cursor keys come as ESC [ x or ESC O x depending on the keypad mode the
        // terminal was left in: accept both forms of the ones the description gives.
        const bool cursorKey = k.name <= KeyName::End; // arrows, Home and End
        if (cursorKey && bytes.size() == 3 && bytes[0] == '\x1b' &&
            (bytes[1] == '[' || bytes[1] == 'O')) {
            bytes[1] = bytes[1] == '[' ? 'O' : '[';
            decoder.AddSequence(bytes, NamedKey(k.name));
        }
    }
    decoder.AddSequence(TermString("kbs"), CharKey(8));
    return decoder;
}

// Acts on a signal that arrived: unwinds for a terminating one, redraws after a resize.
bool TtyKeyboard::CheckSignals() {
    DrainSignalWake();
    int sig = PendingSignal();
    if (sig != 0 && sig != SIGINT) ThrowIfSignalled();
    unsigned resizes = ResizeCount();
    if (resizes != resizesSeen_) {
        resizesSeen_ = resizes;
        if (onResize_) onResize_();
    }
    return sig == SIGINT;
}

// Waits up to timeoutMs (-1: no limit) for bytes and reads what is there into the decoder.
bool TtyKeyboard::ReadMore(int timeoutMs) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    int count = fds[1].fd >= 0 ? 2 : 1;
    int ready = poll(fds, static_cast<nfds_t>(count), timeoutMs);
    if (ready <= 0) return false;
    if (count == 2 && fds[1].revents != 0) DrainSignalWake();
    if (fds[0].revents == 0) return false;
    char buf[256];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
        decoder_.Feed(std::string_view(buf, static_cast<size_t>(n)));
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    // The terminal is gone (hung up): end as a hangup does.
    throw ProgramEnd{128 + SIGHUP};
}

// Waits for the next key: a Break for SIGINT, an unwinding for SIGTERM and SIGHUP.
Key TtyKeyboard::ReadKey() {
    if (std::exchange(breakWaiting_, false)) return NamedKey(KeyName::Break);
    for (;;) {
        if (CheckSignals()) {
            ClearPendingSignal();
            return NamedKey(KeyName::Break);
        }
        if (std::optional<Key> key = decoder_.Take()) return *key;
        if (decoder_.HasBytes()) {
            // An unfinished sequence: wait briefly for the rest, else take it as it stands.
            long long deadline = NowMs() + EscapePauseMs;
            bool more = false;
            for (long long left = EscapePauseMs; left > 0 && !more; left = deadline - NowMs()) {
                more = ReadMore(static_cast<int>(left));
                if (!more && PendingSignal() != 0) break;
            }
            if (!more && PendingSignal() == 0) {
                if (std::optional<Key> key = decoder_.Take(true)) return *key;
            }
            continue;
        }
        ReadMore(-1);
    }
}

// Discards every key typed ahead.
void TtyKeyboard::DiscardTypeAhead() {
    breakWaiting_ = false;
    decoder_.Clear();
    tcflush(fd_, TCIFLUSH);
}

// Waits until a key is pressed after the call began, or the seconds pass; the key stays.
bool TtyKeyboard::WaitForKeyPress(double seconds) {
    // What was typed before the call is read now, so only later bytes end the wait.
    while (ReadMore(0)) {
    }
    double limited = seconds < 0 ? 0 : seconds > 1e9 ? 1e9 : seconds;
    long long deadline = NowMs() + static_cast<long long>(limited * 1000.0);
    for (;;) {
        if (CheckSignals()) {
            // Ctrl+Break ends the wait like any key and stays to be read as a key.
            ClearPendingSignal();
            breakWaiting_ = true;
            return true;
        }
        long long left = deadline - NowMs();
        if (left <= 0) return false;
        if (ReadMore(static_cast<int>(left > 1000000 ? 1000000 : left))) return true;
    }
}

} // namespace quimbret
