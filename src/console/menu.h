#pragma once
// Start-up texts and the main menu.

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace quimbret {

class Console;

// The version shown centred on row 3 of the menu.
constexpr std::string_view versionText = " 1.9     09/16/99 ";
// Our line on row 23 of the menu.
constexpr std::string_view creditText =
    " KELVARO user profile maintenance for the system operator ";

// Forms the argument text: the arguments joined by single blanks, leading blanks
// dropped, a to z made capitals.
std::string ArgumentText(int argc, const char* const* argv);
// Shows the usage screen and ends the program (exit status 0).
[[noreturn]] void ShowUsage(Console& console);
// Draws the menu, reads a choice and runs its operation, for ever; choice 4 ends the program.
[[noreturn]] void MainMenu(Console& console,
                           const std::array<std::function<void()>, 3>& operations);

} // namespace quimbret
