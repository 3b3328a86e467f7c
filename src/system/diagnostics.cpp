// Plain diagnostics on standard error: one line per failure, naming the file and the reason.

#include "system/diagnostics.h"

#include <cstring>

#include "system/control_bytes.h"
#include "system/write_all.h"

namespace quimbret {

// The plain line of a failure: "quimbret: FILE: reason (Message)".
std::string DiagnosticLine(const Failure& failure) {
    std::string line(ProgramName);
    line += ": ";
    if (!failure.fileName.empty()) {
        line += ControlBytesAsHex(failure.fileName);
        line += ": ";
    }
    if (failure.systemError != 0) {
        line += std::strerror(failure.systemError);
        line += " (";
        line += ErrorMessage(failure.code);
        line += ')';
    } else {
        line += ErrorMessage(failure.code);
    }
    return line;
}

// Writes a line and its line end on standard error with one write.
void WriteErrorLine(std::string_view line) {
    std::string text(line);
    text += '\n';
    WriteAll(2, text.data(), text.size());
}

} // namespace quimbret
