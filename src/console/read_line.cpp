// The line editor: one typed line with echo, overwrite and insert mode, and the
// editing keys of the console.

#include <string>

#include "console/console.h"

namespace quimbret {

namespace {

enum class Action {
    Type,
    Enter,
    Backspace,
    Delete,
    Left,
    Right,
    Home,
    End,
    WordLeft,
    WordRight,
    DeleteToEnd,
    DeleteLine,
    ToggleInsert,
    Tab,
    LineFeed, // Ctrl+J: ignored, but it switches insert mode off
    Ignore,
    Beep,
    Break,
};

// Tells what a key does at the line editor.
Action ActionOf(const Key& key) {
    switch (key.name) {
    case KeyName::Char:
        break;
    case KeyName::Left:
        return Action::Left;
    case KeyName::Right:
        return Action::Right;
    case KeyName::Home:
        return Action::Home;
    case KeyName::End:
        return Action::End;
    case KeyName::CtrlLeft:
        return Action::WordLeft;
    case KeyName::CtrlRight:
        return Action::WordRight;
    case KeyName::CtrlEnd:
        return Action::DeleteToEnd;
    case KeyName::Ins:
        return Action::ToggleInsert;
    case KeyName::Del:
        return Action::Delete;
    case KeyName::Break:
        return Action::Break;
    case KeyName::F1:
    case KeyName::F2:
    case KeyName::F3:
    case KeyName::F4:
    case KeyName::F5:
    case KeyName::F6:
    case KeyName::F7:
    case KeyName::F8:
    case KeyName::F9:
    case KeyName::F10:
    case KeyName::F11:
    case KeyName::F12:
        return Action::Ignore;
    default:
        return Action::Beep;
    }
    switch (key.ch) {
    case 2:
        return Action::WordLeft;
    case 3:
        return Action::Break;
    case 5:
        return Action::DeleteToEnd;
    case 6:
        return Action::WordRight;
    case 8:
        return Action::Backspace;
    case 9:
        return Action::Tab;
    case 10:
        return Action::LineFeed;
    case 11:
        return Action::Home;
    case 13:
        return Action::Enter;
    case 14:
        return Action::End;
    case 18:
        return Action::ToggleInsert;
    case 20:
        return Action::Ignore; // no function-key label row is offered
    case 21:
    case 27:
        return Action::DeleteLine;
    case 28:
        return Action::Right;
    case 29:
        return Action::Left;
    case 0:
    case 7:
    case 12:
    case 30:
    case 31:
        return Action::Beep;
    default:
        return Action::Type;
    }
}

// Keys that switch insert mode off before they act.
bool EndsInsertMode(Action a) {
    switch (a) {
    case Action::Enter:
    case Action::Left:
    case Action::Right:
    case Action::Home:
    case Action::End:
    case Action::WordLeft:
    case Action::WordRight:
    case Action::DeleteToEnd:
    case Action::DeleteLine:
    case Action::LineFeed:
    case Action::Break:
        return true;
    default:
        return false;
    }
}

// Word characters for the word moves: letters and digits.
bool IsWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The echo of one line on the screen model: maps character positions to cells,
// scrolling rows 1..24 when the text grows past row 24.
class LineEcho {
  public:
    explicit LineEcho(Screen& screen) : screen_(screen) {
        start_ = (screen.Row() - 1) * ScreenCols + (screen.Col() - 1) + (screen.PastEnd() ? 1 : 0);
    }

    // Writes character i of the line into its cell.
    void Put(size_t i, char c) {
        MakeRoom(i);
        const int cell = start_ + static_cast<int>(i);
        screen_.SetCell(cell / ScreenCols + 1, cell % ScreenCols + 1, static_cast<uint8_t>(c));
    }

    // Redraws the line from position i, blanking cells the line no longer covers.
    void Redraw(const std::string& line, size_t from, size_t oldLength) {
        for (size_t i = from; i < line.size(); ++i)
            Put(i, line[i]);
        for (size_t i = line.size(); i < oldLength; ++i)
            Put(i, ' ');
    }

    // Shows the cursor at position i; after a character in column 80 it waits past the row end.
    void Place(size_t i, size_t length) {
        const int cell = start_ + static_cast<int>(i);
        if (i == length && i > 0 && cell % ScreenCols == 0) {
            screen_.SetCursor((cell - 1) / ScreenCols + 1, ScreenCols, true);
        } else {
            MakeRoom(i);
            const int c = start_ + static_cast<int>(i);
            screen_.SetCursor(c / ScreenCols + 1, c % ScreenCols + 1, false);
        }
    }

  private:
    // Scrolls rows 1..24 until position i lies on a shown row of the scrolling area.
    void MakeRoom(size_t i) {
        const int bottom = start_ / ScreenCols + 1 > ScrollBottom ? ScreenRows : ScrollBottom;
        while ((start_ + static_cast<int>(i)) / ScreenCols + 1 > bottom) {
            screen_.ScrollArea();
            start_ -= ScreenCols;
        }
    }

    Screen& screen_;
    int start_;
};

} // namespace

// Reads one typed line with echo and editing; Enter ends it, Ctrl+C or Break ends the program.
std::string Console::ReadLine() {
    std::string line;
    size_t pos = 0;
    bool insert = false;
    LineEcho echo(screen_);

    // Types one character at the cursor; false when the line is full.
    auto type = [&](char c) {
        if (insert || pos == line.size()) {
            if (line.size() >= MaxLineLength) {
                display_.Beep();
                return false;
            }
            const size_t old = line.size();
            line.insert(pos, 1, c);
            echo.Redraw(line, pos, old);
        } else {
            line[pos] = c;
            echo.Put(pos, c);
        }
        ++pos;
        return true;
    };
    // Deletes the character at position i.
    auto erase = [&](size_t i) {
        const size_t old = line.size();
        line.erase(i, 1);
        echo.Redraw(line, i, old);
    };

    for (;;) {
        echo.Place(pos, line.size());
        display_.Present(screen_, insert ? CursorShape::HalfBlock : CursorShape::Underline);
        const Key key = keyboard_.ReadKey();
        const Action action = ActionOf(key);
        if (EndsInsertMode(action)) insert = false;
        switch (action) {
        case Action::Type:
            type(static_cast<char>(key.ch));
            break;
        case Action::Enter:
            echo.Place(pos, line.size());
            screen_.EndLine();
            Changed();
            return line;
        case Action::Backspace:
            if (pos > 0) {
                --pos;
                erase(pos);
            } else if (!line.empty()) {
                erase(0);
            }
            break;
        case Action::Delete:
            if (pos < line.size()) erase(pos);
            break;
        case Action::Left:
            if (pos > 0) --pos;
            break;
        case Action::Right:
            if (pos < line.size()) {
                ++pos;
            } else if (line.size() < MaxLineLength) {
                line += ' ';
                echo.Put(pos, ' ');
                ++pos;
            } else {
                display_.Beep();
            }
            break;
        case Action::Home:
            pos = 0;
            break;
        case Action::End:
            pos = line.size();
            break;
        case Action::WordLeft:
            while (pos > 0 && !IsWordChar(line[pos - 1]))
                --pos;
            while (pos > 0 && IsWordChar(line[pos - 1]))
                --pos;
            break;
        case Action::WordRight:
            while (pos < line.size() && IsWordChar(line[pos]))
                ++pos;
            while (pos < line.size() && !IsWordChar(line[pos]))
                ++pos;
            break;
        case Action::DeleteToEnd: {
            const size_t old = line.size();
            line.erase(pos);
            echo.Redraw(line, pos, old);
            break;
        }
        case Action::DeleteLine: {
            const size_t old = line.size();
            line.clear();
            pos = 0;
            echo.Redraw(line, 0, old);
            break;
        }
        case Action::ToggleInsert:
            insert = !insert;
            break;
        case Action::Tab: {
            const size_t blanks = 8 - pos % 8;
            for (size_t i = 0; i < blanks; ++i)
                if (!type(' ')) break;
            break;
        }
        case Action::LineFeed:
        case Action::Ignore:
            break;
        case Action::Beep:
            display_.Beep();
            break;
        case Action::Break:
            keyboard_.DiscardTypeAhead();
            echo.Place(line.size(), line.size());
            for (char c : std::string_view("*Break*"))
                screen_.PutChar(static_cast<uint8_t>(c));
            display_.Changed(screen_);
            throw ProgramEnd{0, true};
        }
        display_.Changed(screen_);
    }
}

} // namespace quimbret
