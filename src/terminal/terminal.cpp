#include "terminal/terminal.h"

#include <array>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <unistd.h>

#include "system/diagnostics.h"
#include "system/signals.h"
#include "system/terminal_signals.h"
#include "terminal/stream_keyboard.h"
#include "terminal/terminal_display.h"
#include "terminal/terminal_info.h"
#include "terminal/text_display.h"
#include "terminal/tty_keyboard.h"

namespace quimbret {

namespace {

// The character set of the user's locale: whether it is UTF-8, and which single bytes
// it prints. The program's own locale is left as it was.
struct LocaleCharset {
    bool utf8 = false;
    std::array<bool, 256> printable{};
};

// Reads the character set of the user's locale (LC_ALL, LC_CTYPE, LANG).
LocaleCharset DetectCharset() {
    LocaleCharset cs;
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    std::string previous = current != nullptr ? current : "C";
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        std::string codeset = nl_langinfo(CODESET);
        for (char& c : codeset)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        cs.utf8 = codeset == "utf-8" || codeset == "utf8";
        for (int b = 0; b < 256; ++b)
            cs.printable[b] = std::isprint(b) != 0;
    }
    std::setlocale(LC_CTYPE, previous.c_str());
    return cs;
}

// Loads the terminal's description: the one TERM names, else a plain ANSI terminal.
bool LoadAnyTerminfo(int fd) {
    return LoadTerminfo(fd) || LoadTerminfo(fd, "ansi");
}

} // namespace

// Sets a terminal's modes for reading keys one at a time.
termios RawModes(const termios& modes) {
    termios raw = modes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Sets up the terminal on inFd and outFd.
TerminalSession::TerminalSession(int inFd, int outFd, int errFd) : inFd_(inFd), errFd_(errFd) {
    InstallSignalHandlers();
    inputTty_ = isatty(inFd) == 1;
    outputTty_ = isatty(outFd) == 1;
    const LocaleCharset charset = DetectCharset();
    bool described = false;
    if (outputTty_ || inputTty_) described = LoadAnyTerminfo(outputTty_ ? outFd : inFd);
    if (outputTty_ && (!described || TermString("cup").empty())) {
        // Without cursor addressing the screens cannot be drawn: say so before anything
        // is read or changed, rather than show a blank screen that still takes keys.
        const char* term = std::getenv("TERM");
        WriteErrorLine(std::string("quimbret: terminal '") +
                           (term != nullptr && *term != '\0' ? term : "unknown") +
                           "' cannot address the cursor; use a terminal such as xterm or vt100",
                       errFd_);
        refusal_ = OutputFailureStatus;
        return;
    }

    if (inputTty_) {
        if (tcgetattr(inFd, &savedModes_) == 0) {
            termios raw = RawModes(savedModes_);
            rawMode_ = tcsetattr(inFd, TCSANOW, &raw) == 0;
        }
        auto keyboard = std::make_unique<TtyKeyboard>(inFd, MakeTerminalKeyDecoder(charset.utf8));
        TtyKeyboard* tty = keyboard.get();
        keyboard_ = std::move(keyboard);
        // A resize while a key is awaited redraws at once.
        tty->OnResize([this] {
            if (terminalDisplay_ != nullptr) terminalDisplay_->Redraw();
        });
    } else {
        keyboard_ = std::make_unique<StreamKeyboard>(inFd);
    }

    if (outputTty_) {
        auto display = std::make_unique<TerminalDisplay>(
            outFd, MakeGlyphTable(charset.utf8, charset.printable));
        terminalDisplay_ = display.get();
        display_ = std::move(display);
    } else {
        auto display =
            std::make_unique<TextDisplay>(outFd, MakeGlyphTable(charset.utf8, charset.printable));
        textDisplay_ = display.get();
        display_ = std::move(display);
    }

    const std::string& bytes =
        terminalDisplay_ != nullptr ? terminalDisplay_->RestoreSequence() : std::string();
    if (rawMode_ || !bytes.empty())
        ArmCrashRestore(outFd, bytes.data(), bytes.size(), inFd, rawMode_ ? &savedModes_ : nullptr);
}

// Reports a final screen that could not be written; returns the exit status to end with.
int TerminalSession::EndStatus(int status) const {
    const int error = textDisplay_ != nullptr ? textDisplay_->WriteError() : 0;
    if (error == 0) return status;
    WriteErrorLine(std::string("quimbret: standard output: the final screen was not written: ") +
                       std::strerror(error),
                   errFd_);
    return status == 0 ? OutputFailureStatus : status;
}

// Gives the terminal back.
TerminalSession::~TerminalSession() {
    Restore();
}

// Gives the terminal back its modes as they were at the start, default attributes and a
// visible cursor, leaving the last screen and the cursor where they are.
void TerminalSession::Restore() {
    if (restored_) return;
    restored_ = true;
    DisarmCrashRestore();
    if (terminalDisplay_ != nullptr) terminalDisplay_->Restore();
    if (rawMode_) tcsetattr(inFd_, TCSANOW, &savedModes_);
}

} // namespace quimbret
