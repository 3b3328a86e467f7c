#include "console/menu.h"

#include "console/console.h"
#include "console/numbers.h"

namespace quimbret {

// Forms the argument text from the command line after the program's name.
std::string ArgumentText(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    const size_t first = text.find_first_not_of(' ');
    text.erase(0, first == std::string::npos ? text.size() : first);
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Shows the usage screen and ends the program.
void ShowUsage(Console& console) {
    console.ClearScreen();
    console.SetColours(15, 4);
    console.PrintCentered(12, " MUST use KELVARO configuration Name on the command line ");
    console.PrintCentered(14, " Example:  QUIMBRET KELVARO.CFG ");
    console.EndProgram();
}

namespace {

// Draws the menu screen from a cleared screen, up to the choice prompt.
void DrawMenu(Console& console) {
    console.SetColours(7, 0);
    console.ClearScreen();
    console.SetColours(15, 1);
    console.PrintCentered(1, " USER PROFILE MAINTENANCE ");
    console.SetColours(14, 0);
    console.PrintCentered(3, versionText);
    console.SetColours(15, 1);
    console.PrintCentered(23, creditText);
    console.SetColours(15, 0);
    console.PrintCentered(7, "( ) Review User Profiles");
    console.PrintCentered(8, "( ) Purge Profiles      ");
    console.PrintCentered(9, "( ) Reset Questions     ");
    console.PrintCentered(10, "( ) Exit                ");
    console.SetColours(14, 0);
    for (int k = 1; k <= 4; ++k) {
        console.MoveCursor(6 + k, 30);
        console.PrintText(std::to_string(k), false);
    }
    console.SetColours(11, 0);
    console.PrintCentered(13, " Your Choice: ");
}

} // namespace

// Draws the menu and runs the chosen operation, for ever; choice 4 ends the program.
void MainMenu(Console& console, const std::array<std::function<void()>, 3>& operations) {
    for (;;) {
        DrawMenu(console);
        console.SetColours(14, 0);
        const std::string choiceText = console.ReadLine();
        const std::optional<double> number = ParseNumber(choiceText);
        const std::optional<int16_t> choice = number ? RoundToInteger(*number) : std::nullopt;
        if (!choice) continue;
        if (*choice >= 1 && *choice <= 3) {
            if (operations[*choice - 1]) operations[*choice - 1]();
        } else if (*choice == 4) {
            console.EndProgram();
        }
    }
}

} // namespace quimbret
