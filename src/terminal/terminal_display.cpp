#include "terminal/terminal_display.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

#include "system/terminal_signals.h"
#include "terminal/terminal_colours.h"
#include "terminal/terminal_info.h"

namespace quimbret {

namespace {

// The shortest time between two paced refreshes.
constexpr long long PaceNs = 20'000'000;
// The clock the pacing reads: the coarse one (a few milliseconds' resolution) is read many
// times faster, and the pacing is asked at every change of the screen.
constexpr clockid_t PaceClock = CLOCK_MONOTONIC_COARSE;

// The smallest window the screens are drawn in: 80 columns and 24 of the 25 rows (the
// last row is left out on such a window).
constexpr int MinimumRows = 24, MinimumCols = 80;
constexpr std::string_view SmallWindowNotice = "QUIMBRET needs 80x24";

// Nanoseconds from a to b.
long long ElapsedNs(const timespec& a, const timespec& b) {
    return (static_cast<long long>(b.tv_sec) - a.tv_sec) * 1'000'000'000LL +
           (b.tv_nsec - a.tv_nsec);
}

} // namespace

// A display for the terminal on fd, described by the loaded terminfo entry.
TerminalDisplay::TerminalDisplay(int fd, GlyphTable glyphs) : fd_(fd), glyphs_(std::move(glyphs)) {
    caps_.cup = TermString("cup");
    caps_.clear = TermString("clear");
    caps_.sgr0 = TermString("sgr0");
    caps_.setaf = TermString("setaf");
    caps_.setab = TermString("setab");
    caps_.setf = TermString("setf");
    caps_.setb = TermString("setb");
    caps_.bold = TermString("bold");
    caps_.blink = TermString("blink");
    caps_.rev = TermString("rev");
    caps_.civis = TermString("civis");
    caps_.cnorm = TermString("cnorm");
    caps_.ss = TermString("Ss");
    caps_.se = TermString("Se");
    caps_.rmam = TermString("rmam");
    caps_.smam = TermString("smam");
    caps_.bel = TermString("bel");
    caps_.colors = TermNumber("colors");
    caps_.am = TermFlag("am");
    caps_.xenl = TermFlag("xenl");

    const bool ansi = !caps_.setaf.empty() && !caps_.setab.empty();
    colour_ = caps_.colors >= 8 && (ansi || (!caps_.setf.empty() && !caps_.setb.empty()));
    if (colour_) {
        const bool bright = caps_.colors >= 16;
        for (int pc = 0; pc < 16; ++pc) {
            int shown = bright ? pc : pc & 7; // bright on 8 colours: bold and the dark colour
            fg_[pc] = ansi ? TermParam(caps_.setaf, PcToAnsi(shown)) : TermParam(caps_.setf, shown);
        }
        for (int pc = 0; pc < 8; ++pc)
            bg_[pc] = ansi ? TermParam(caps_.setab, PcToAnsi(pc)) : TermParam(caps_.setb, pc);
    }
    restore_ = caps_.cnorm + caps_.se + caps_.sgr0;
    if (caps_.am) restore_ += caps_.smam;
    resizesSeen_ = ResizeCount();
    QuerySize();
}

// Reads the terminal's size.
void TerminalDisplay::QuerySize() {
    winsize ws{};
    if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        termRows_ = ws.ws_row;
        termCols_ = ws.ws_col;
        return;
    }
    int lines = TermNumber("lines"), cols = TermNumber("cols");
    termRows_ = lines > 0 ? lines : 24;
    termCols_ = cols > 0 ? cols : 80;
}

// The screen changed: draws it unless the last refresh is too recent.
void TerminalDisplay::Changed(const Screen& screen) {
    timespec now{};
    clock_gettime(PaceClock, &now);
    if (valid_ && ElapsedNs(lastDraw_, now) < PaceNs) return;
    Draw(screen, CursorShape::Hidden);
}

// Draws the screen now, with the cursor in the given shape (before a key is awaited).
void TerminalDisplay::Present(const Screen& screen, CursorShape cursor) {
    Draw(screen, cursor);
}

// Sounds the bell with the next refresh.
void TerminalDisplay::Beep() {
    beep_ = true;
}

// Draws the final screen, leaves the cursor on the model's cursor, shown, and gives the
// terminal back its default attributes. Nothing is cleared and no line is ended.
void TerminalDisplay::Finish(const Screen& screen) {
    TakeModel(screen, CursorShape::Hidden);
    out_.clear();
    // The last screen stays behind as far as the window holds it, even a small one.
    finishing_ = true;
    Render();
    out_ += restore_;
    cursorVisible_ = 1;
    shape_ = CursorShape::Hidden;
    attrKnown_ = false;
    Flush();
    finished_ = true;
}

// Gives the terminal back default attributes and a visible cursor, unless Finish did.
void TerminalDisplay::Restore() {
    if (finished_) return;
    out_ = restore_;
    Flush();
    finished_ = true;
}

// Draws every cell again as it was last drawn (the window changed size).
void TerminalDisplay::Redraw() {
    valid_ = false;
    out_.clear();
    Render();
    Flush();
}

// Draws the screen and sends it, with the cursor shown in a shape or hidden.
void TerminalDisplay::Draw(const Screen& screen, CursorShape cursor) {
    TakeModel(screen, cursor);
    out_.clear();
    Render();
    Flush();
    finished_ = false;
    clock_gettime(PaceClock, &lastDraw_);
}

// Keeps a copy of the screen to draw, with the cursor shape to show.
void TerminalDisplay::TakeModel(const Screen& screen, CursorShape cursor) {
    for (int row = 1; row <= ScreenRows; ++row)
        for (int col = 1; col <= ScreenCols; ++col)
            model_[row - 1][col - 1] = screen.At(row, col);
    modelRow_ = screen.Row();
    modelCol_ = screen.Col();
    modelShape_ = cursor;
}

// Puts into the output buffer what makes the terminal show the last model.
void TerminalDisplay::Render() {
    unsigned resizes = ResizeCount();
    if (resizes != resizesSeen_) {
        resizesSeen_ = resizes;
        QuerySize();
        valid_ = false;
        noticeShown_ = false;
    }
    if (TooSmall() && !finishing_) {
        RenderNotice();
        return;
    }
    if (!valid_) {
        // Start from a clean terminal: everything ours is drawn again, anything else goes.
        out_ += caps_.sgr0;
        out_ += caps_.clear;
        attrKnown_ = false;
        cursorRow_ = cursorCol_ = 0;
    }
    RenderCells();
    valid_ = true;
    noticeShown_ = false;
    // The cursor always ends on the model's cursor, so whatever ends the program leaves
    // it there; a row or column the terminal lacks is shown on its last one.
    MoveTo(std::min(modelRow_, std::min(ScreenRows, termRows_)),
           std::min(modelCol_, std::min(ScreenCols, termCols_)));
    SetCursor(modelShape_);
    if (beep_) {
        out_ += caps_.bel;
        beep_ = false;
    }
}

// True when the window is smaller than the screens need.
bool TerminalDisplay::TooSmall() const {
    return termRows_ < MinimumRows || termCols_ < MinimumCols;
}

// Puts into the output buffer the notice of a window too small, on a cleared window with
// the cursor hidden; the screen is drawn anew once the window is large enough.
void TerminalDisplay::RenderNotice() {
    valid_ = false;
    if (!noticeShown_) {
        out_ += caps_.sgr0;
        out_ += caps_.clear;
        attrKnown_ = false;
        out_ += SmallWindowNotice.substr(0, static_cast<size_t>(termCols_));
        cursorRow_ = cursorCol_ = 0;
        noticeShown_ = true;
    }
    SetCursor(CursorShape::Hidden);
    if (beep_) {
        out_ += caps_.bel;
        beep_ = false;
    }
}

// Puts into the output buffer the cells that differ from what the terminal shows.
void TerminalDisplay::RenderCells() {
    const int rows = std::min(ScreenRows, termRows_);
    const int cols = std::min(ScreenCols, termCols_);
    for (int row = 1; row <= rows; ++row)
        for (int col = 1; col <= cols; ++col) {
            const Cell& want = model_[row - 1][col - 1];
            if (valid_ && shown_[row - 1][col - 1] == want) continue;
            DrawCell(row, col, want);
        }
}

// Sends one cell at a position, moving there first when needed.
void TerminalDisplay::DrawCell(int row, int col, Cell cell) {
    shown_[row - 1][col - 1] = cell;
    const bool corner = row == termRows_ && col == termCols_;
    const bool marginSwitch = !caps_.rmam.empty() && !caps_.smam.empty() && caps_.am;
    // Writing the bottom-right cell with automatic margins on would scroll the terminal
    // unless it delays the wrap; without a way to switch margins off the cell is left out.
    if (corner && caps_.am && !caps_.xenl && !marginSwitch) return;
    if (cursorVisible_ != 0) SetCursor(CursorShape::Hidden);
    MoveTo(row, col);
    SetAttribute(cell.attr);
    if (corner && marginSwitch) {
        out_ += caps_.rmam;
        out_ += glyphs_[cell.ch];
        out_ += caps_.smam;
    } else {
        out_ += glyphs_[cell.ch];
    }
    if (col == termCols_)
        cursorRow_ = cursorCol_ = 0; // at the margin the terminal's cursor is uncertain
    else
        ++cursorCol_;
}

// Moves the terminal's cursor unless it is there already.
void TerminalDisplay::MoveTo(int row, int col) {
    if (row == cursorRow_ && col == cursorCol_) return;
    out_ += TermParam(caps_.cup, row - 1, col - 1);
    cursorRow_ = row;
    cursorCol_ = col;
}

// Switches the terminal's attributes to those of a cell attribute.
void TerminalDisplay::SetAttribute(uint8_t attr) {
    if (attrKnown_ && attr == attr_) return;
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    const bool blink = (attr & 0x80) != 0;
    // Without 16 colours a bright foreground is the dark one in bold; without colours a
    // coloured background is shown reversed, so the highlighted texts stay apart.
    auto boldOf = [&](int f) { return f >= 8 && (!colour_ || caps_.colors < 16); };
    auto reverseOf = [&](int b) { return !colour_ && b != 0; };
    const int oldFg = attr_ & 0x0F, oldBg = (attr_ >> 4) & 0x07;
    const bool oldBlink = attrKnown_ && (attr_ & 0x80) != 0;
    const bool oldBold = attrKnown_ && boldOf(oldFg);
    const bool oldReverse = attrKnown_ && reverseOf(oldBg);
    const bool reset = !attrKnown_ || (oldBlink && !blink) || (oldBold && !boldOf(fg)) ||
                       (oldReverse && !reverseOf(bg));
    if (reset) out_ += caps_.sgr0;
    if (blink && (reset || !oldBlink)) out_ += caps_.blink;
    if (boldOf(fg) && (reset || !oldBold)) out_ += caps_.bold;
    if (reverseOf(bg) && (reset || !oldReverse)) out_ += caps_.rev;
    if (colour_) {
        if (reset || fg != oldFg) out_ += fg_[fg];
        if (reset || bg != oldBg) out_ += bg_[bg];
    }
    attr_ = attr;
    attrKnown_ = true;
}

// Shows or hides the cursor and sets its shape.
void TerminalDisplay::SetCursor(CursorShape cursor) {
    if (cursor == CursorShape::Hidden) {
        if (cursorVisible_ != 0) out_ += caps_.civis;
        cursorVisible_ = 0;
        return;
    }
    if (cursorVisible_ != 1) out_ += caps_.cnorm;
    cursorVisible_ = 1;
    // Steady underline for overwriting, steady block for inserting.
    if (!caps_.ss.empty() && cursor != shape_)
        out_ += TermParam(caps_.ss, cursor == CursorShape::Underline ? 4 : 2);
    shape_ = cursor;
}

// Sends the output buffer in one write (more only when the terminal takes it in parts).
void TerminalDisplay::Flush() {
    size_t done = 0;
    while (!broken_ && done < out_.size()) {
        ssize_t n = write(fd_, out_.data() + done, out_.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, -1);
        } else {
            broken_ = true;
        }
    }
    out_.clear();
}

} // namespace quimbret
