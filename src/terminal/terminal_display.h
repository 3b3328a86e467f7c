#pragma once
// The screen model drawn on a real terminal through its terminfo description. It keeps
// what the terminal shows and sends only the cells that differ, in one write per refresh,
// into the terminal's normal buffer (the last screen stays visible after the program).
// A window smaller than 80x24 shows a one-line notice instead, until it is made larger.

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "terminal/display.h"
#include "terminal/glyph_table.h"

namespace quimbret {

class TerminalDisplay final : public Display {
  public:
    // A display for the terminal on fd, described by the loaded terminfo entry.
    TerminalDisplay(int fd, GlyphTable glyphs);

    void Changed(const Screen& screen) override;
    void Present(const Screen& screen, CursorShape cursor) override;
    void Beep() override;
    void Finish(const Screen& screen) override;
    bool IsConsole() const override { return true; }

    // Draws every cell again as it was last drawn (the window changed size).
    void Redraw();
    // The bytes that give the terminal back default attributes and a visible cursor.
    const std::string& RestoreSequence() const { return restore_; }
    // Gives the terminal back those attributes, unless Finish already did.
    void Restore();

  private:
    // The terminfo strings the renderer uses, read once.
    struct Caps {
        std::string cup, clear, sgr0, setaf, setab, setf, setb, bold, blink, rev;
        std::string civis, cnorm, ss, se, rmam, smam, bel;
        int colors = 0;
        bool am = false, xenl = false;
    };

    using Grid = std::array<std::array<Cell, ScreenCols>, ScreenRows>;

    // Draws the screen and sends it, with the cursor shown in a shape or hidden.
    void Draw(const Screen& screen, CursorShape cursor);
    // Keeps a copy of the screen to draw, with the cursor shape to show.
    void TakeModel(const Screen& screen, CursorShape cursor);
    // Puts into the output buffer what makes the terminal show the last model: the cells
    // that differ, then the cursor at the model's cursor.
    void Render();
    // Puts into the output buffer the cells that differ from what the terminal shows.
    void RenderCells();
    // Puts into the output buffer the notice of a window too small, unless it is shown.
    void RenderNotice();
    // True when the window is smaller than the screens need.
    bool TooSmall() const;
    // Sends one cell at a position, moving there first when needed.
    void DrawCell(int row, int col, Cell cell);
    // Moves the terminal's cursor unless it is there already.
    void MoveTo(int row, int col);
    // Switches the terminal's attributes to those of a cell attribute.
    void SetAttribute(uint8_t attr);
    // Shows or hides the cursor and sets its shape.
    void SetCursor(CursorShape cursor);
    // Reads the terminal's size.
    void QuerySize();
    // Sends the output buffer in one write.
    void Flush();

    int fd_;
    GlyphTable glyphs_;
    Caps caps_;
    std::string restore_;

    std::string fg_[16], bg_[8]; // the colour strings of each palette colour
    bool colour_ = false;        // the terminal can set colours

    Grid model_{};             // the screen last handed to the display
    Grid shown_{};             // what the terminal shows of it
    bool valid_ = false;       // false: the terminal shows nothing of ours, draw every cell
    bool noticeShown_ = false; // the terminal shows the notice of a window too small
    int termRows_ = 24, termCols_ = 80;
    unsigned resizesSeen_ = 0;

    int cursorRow_ = 0, cursorCol_ = 0; // where the terminal's cursor is, 0 when unknown
    bool attrKnown_ = false;
    uint8_t attr_ = 0;
    int cursorVisible_ = -1; // -1 unknown
    CursorShape shape_ = CursorShape::Hidden;
    int modelRow_ = 1, modelCol_ = 1; // the model's cursor
    CursorShape modelShape_ = CursorShape::Hidden;

    std::string out_;
    bool beep_ = false;
    bool finished_ = false;
    bool finishing_ = false; // drawing the last screen: no notice, whatever the size
    bool broken_ = false;    // the terminal refused output (hung up)
    timespec lastDraw_{};
};

} // namespace quimbret
