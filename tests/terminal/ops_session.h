#pragma once
// The real program started on a pseudo-terminal over a scratch directory that holds
// KELVARO.CFG (line 11: PICTURES), KELVARO.DAT, KELVARO.USR and the picture directory, with
// helpers to reach the operations from the menu and to check texts with their colours.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/profile_record.h"
#include "support/profiles.h"
#include "support/pty_terminal.h"
#include "support/temp_dir.h"
#include "system/clock.h"

namespace quimbret::test {

// True when each cell of a text on the screen holds its character in the given colours.
inline ::testing::AssertionResult ShowsInColours(const PtyTerminal& term, int row, int col,
                                                 std::string_view text, int fg, int bg) {
    const std::string shown = term.Text(row, col, static_cast<int>(text.size()));
    if (shown != text)
        return ::testing::AssertionFailure() << "row " << row << " column " << col << " shows \""
                                             << shown << "\", expected \"" << text << "\"\n"
                                             << term.Dump();
    for (int c = col; c < col + static_cast<int>(text.size()); ++c)
        if (term.Fg(row, c) != fg || term.Bg(row, c) != bg)
            return ::testing::AssertionFailure()
                   << "row " << row << " column " << c << " is " << term.Fg(row, c) << " on "
                   << term.Bg(row, c) << ", expected " << fg << " on " << bg;
    return ::testing::AssertionSuccess();
}

// Today's local date, as the program reads it.
inline Date LocalToday() {
    return SystemClock().Today();
}

// The menu's choice prompt, where every operation returns.
inline constexpr std::string_view ChoicePrompt = " Your Choice: ";

class OpsSession {
  public:
    OpsSession(int questions, const std::vector<ProfileRecord>& records,
               std::string_view tail = {}) {
        WriteSetup(dir_.path(), questions, "PICTURES");
        std::filesystem::create_directories(dir_ / "PICTURES");
        original_ = Concat(records) + std::string(tail);
        WriteFile(dir_ / "KELVARO.USR", original_);
    }

    // Starts the program; true once the menu is shown.
    bool Start() {
        term_ = std::make_unique<PtyTerminal>(PtyOptions{
            .program = QUIMBRET_BINARY, .args = {"KELVARO.CFG"}, .workDir = dir_.path()});
        return WaitForMenu();
    }
    // Waits until the menu's choice prompt stands on row 13.
    bool WaitForMenu() { return term_->WaitForText(13, 34, ChoicePrompt); }
    // Chooses 4 at the menu and expects a normal end.
    void Exit() {
        term_->Send("4\r");
        EXPECT_EQ(term_->WaitExit(), 0);
    }

    PtyTerminal& term() { return *term_; }
    const TempDir& dir() const { return dir_; }
    const std::string& original() const { return original_; }
    std::string File() const { return ReadFile(dir_ / "KELVARO.USR"); }
    // Creates a file in the picture directory.
    void AddPicture(const std::string& name) const {
        const std::filesystem::path path = dir_ / ("PICTURES/" + name);
        std::filesystem::create_directories(path.parent_path());
        WriteFile(path.string(), "pic");
    }

  private:
    TempDir dir_;
    std::string original_;
    std::unique_ptr<PtyTerminal> term_;
};

} // namespace quimbret::test
