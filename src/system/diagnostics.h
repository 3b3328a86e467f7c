#pragma once
// Plain diagnostics on standard error: the failure behind a fatal report as one line that names
// the file and the system's reason, and the one-line messages of the command line.

#include <string>
#include <string_view>

#include "system/errors.h"

namespace quimbret {

// The name every diagnostic line starts with.
inline constexpr std::string_view ProgramName = "quimbret";

// The plain line of a failure, without its line end: "quimbret: FILE: reason (Message)"; the
// file and the reason are left out where they are not known.
std::string DiagnosticLine(const Failure& failure);
// Writes a line and its line end on standard error (or another descriptor) with one write, each
// control byte as \xHH so the line stays one line; a failing write is ignored.
void WriteErrorLine(std::string_view line, int fd = 2);
// Keeps the plain line of a failure that did not stop the work, marked "warning:", to be
// written on standard error when the program ends (after the terminal is given back).
void WarnAtEnd(const Failure& failure);
// Writes the warnings kept so far on standard error now, once each: the program calls it on
// every way out once the terminal is given back (an exit handler catches any it missed).
void WriteKeptWarnings();

} // namespace quimbret
