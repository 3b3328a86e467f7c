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
        line += failure.fileName;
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

// Writes a line and its line end on a descriptor with one write, control bytes as \xHH.
void WriteErrorLine(std::string_view line, int fd) {
    std::string text = ControlBytesAsHex(line);
    text += '\n';
    WriteAll(fd, text.data(), text.size());
}

} // namespace quimbret
