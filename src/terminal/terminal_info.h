#pragma once
// The terminal's capabilities, read from the terminfo database. Only this
// wrapper includes the terminfo headers, whose macros would clash with our names.

#include <string>

namespace quimbret {

// Loads the description of the terminal named by TERM (or of `name` when given) for a
// terminal on fd; true when one was found.
bool LoadTerminfo(int fd, const char* name = nullptr);
// Returns a string capability, or "" when the terminal lacks it.
std::string TermString(const char* cap);
// Returns a numeric capability, or -1 when the terminal lacks it.
int TermNumber(const char* cap);
// Returns a boolean capability.
bool TermFlag(const char* cap);
// Returns a string capability with its parameters filled in, or "" when it is missing.
std::string TermParam(const std::string& capability, int p1, int p2 = 0);

} // namespace quimbret
