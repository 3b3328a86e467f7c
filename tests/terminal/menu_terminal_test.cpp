// The main menu on a real terminal: which typed choices end the program and which draw the
// menu again, the file named in lower case, and the line editor's echo at the choice prompt.

#include <gtest/gtest.h>

#include <string>

#include "support/profiles.h"
#include "support/pty_terminal.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

// A directory with a configuration file and a catalogue, enough to reach the menu.
struct MenuDir {
    TempDir dir;
    MenuDir() { WriteSetup(dir.path(), 2); }
    PtyOptions Options(std::vector<std::string> args = {"KELVARO.CFG"}) const {
        return {.program = QUIMBRET_BINARY, .args = std::move(args), .workDir = dir.path()};
    }
};

// Waits for the menu with an empty choice prompt and the cursor at row 13, column 48.
bool AtEmptyPrompt(PtyTerminal& term) {
    return term.WaitUntil(
        [&] {
            return term.Text(13, 34, 14) == " Your Choice: " &&
                   term.Text(13, 48, 20) == std::string(20, ' ') && term.CursorRow() == 13 &&
                   term.CursorCol() == 48;
        },
        DefaultTimeout, "an empty choice prompt");
}

TEST(MenuTerminal, ChoicesThatEndAndChoicesThatDrawTheMenuAgain) {
    struct Case {
        const char* typed;
        bool exits;
    } cases[] = {
        {"4", true},      {"3.5", true},    {"4.4", true},  {"&H4", true}, {"0", false},
        {"0.5", false},   {"5", false},     {"-1", false},  {"", false},   {"1 2", false},
        {"70000", false}, {"1E400", false}, {"abc", false},
    };
    MenuDir fixture;
    for (const auto& c : cases) {
        PtyTerminal term(fixture.Options());
        ASSERT_TRUE(AtEmptyPrompt(term)) << c.typed;
        term.Send(std::string(c.typed) + "\r");
        if (c.exits) {
            EXPECT_EQ(term.WaitExit(), 0) << c.typed;
            EXPECT_EQ(term.Text(13, 48, static_cast<int>(std::string_view(c.typed).size())),
                      c.typed);
            EXPECT_EQ(term.CursorRow(), 14) << c.typed;
            EXPECT_EQ(term.CursorCol(), 1) << c.typed;
            EXPECT_EQ(term.Text(7, 29, 24), "(1) Review User Profiles") << "the menu stays";
        } else {
            // The menu comes back with an empty prompt; "4" then ends the program.
            ASSERT_TRUE(AtEmptyPrompt(term)) << c.typed;
            EXPECT_TRUE(term.Running()) << c.typed;
            term.Send("4\r");
            EXPECT_EQ(term.WaitExit(), 0) << c.typed;
        }
    }
}

TEST(MenuTerminal, ALowerCaseNameFindsTheFileInCapitals) {
    MenuDir fixture;
    PtyTerminal term(fixture.Options({"kelvaro.cfg"}));
    ASSERT_TRUE(AtEmptyPrompt(term));
    term.Send("4\r");
    EXPECT_EQ(term.WaitExit(), 0);
}

TEST(MenuTerminal, TheChoicePromptEditsWhatIsTyped) {
    MenuDir fixture;
    PtyTerminal term(fixture.Options());
    ASSERT_TRUE(AtEmptyPrompt(term));
    // "abcdef", Home, Del, Ins, "X", End, Backspace, Ctrl+Left, "Y" (overwriting again): Ybcde.
    term.Send("abcdef");
    term.Send(keys::Home);
    term.Send(keys::Del);
    term.Send(keys::Ins);
    term.Send("X");
    term.Send(keys::End);
    term.Send(keys::Backspace);
    term.Send(keys::CtrlLeft);
    term.Send("Y");
    ASSERT_TRUE(term.WaitForText(13, 48, "Ybcde  "));
    EXPECT_EQ(term.Fg(13, 48), 14);
    EXPECT_EQ(term.Bg(13, 48), 0);
    EXPECT_EQ(term.CursorRow(), 13);
    EXPECT_EQ(term.CursorCol(), 49);
    EXPECT_TRUE(term.CursorVisible());
    // Esc empties the line; the menu then takes "4".
    term.Send(keys::Esc);
    ASSERT_TRUE(term.WaitForText(13, 48, "      "));
    term.Send("4\r");
    EXPECT_EQ(term.WaitExit(), 0);
}

TEST(MenuTerminal, ALongChoiceWrapsAndTheMenuIsDrawnAgain) {
    MenuDir fixture;
    PtyTerminal term(fixture.Options());
    ASSERT_TRUE(AtEmptyPrompt(term));
    term.Send(std::string(40, '9'));
    ASSERT_TRUE(term.WaitForText(14, 1, "9999999 "));
    EXPECT_EQ(term.Text(13, 48, 33), std::string(33, '9'));
    EXPECT_EQ(term.CursorRow(), 14);
    EXPECT_EQ(term.CursorCol(), 8);
    term.Send("\r");
    ASSERT_TRUE(AtEmptyPrompt(term));
    EXPECT_EQ(term.Text(14, 1, 10), std::string(10, ' '));
    term.Send("4\r");
    EXPECT_EQ(term.WaitExit(), 0);
}

} // namespace
} // namespace quimbret::test
