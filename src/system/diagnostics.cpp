// Plain diagnostics on standard error: one line per failure, naming the file and the reason.

#include "system/diagnostics.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "system/control_bytes.h"
#include "system/write_all.h"

namespace quimbret {

namespace {

// The warnings kept for the end of the program.
std::vector<std::string>& PendingWarnings() {
    static std::vector<std::string> warnings;
    return warnings;
}

// Writes the kept warnings as the program ends.
extern "C" void WritePendingWarnings() {
    WriteKeptWarnings();
}

} // namespace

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
    if (!failure.detail.empty()) {
        line += ": ";
        line += ControlBytesAsHex(failure.detail);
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

namespace quimbret {

// Writes the warnings kept so far, once each.
void WriteKeptWarnings() {
    for (const std::string& line : PendingWarnings())
        WriteErrorLine(line);
    PendingWarnings().clear();
}

// Keeps a warning line for the end of the program. The program writes the kept warnings itself
// on each of its ways out; the exit handler is there for a way out that forgot. The list is
// built before the handler is registered, so it is destroyed only after the handler ran.
void WarnAtEnd(const Failure& failure) {
    // The list is made before the writer is registered, so it is destroyed after the writer ran:
    // exit runs registered handlers and destroys statics in the reverse order of their making.
    static std::once_flag registered;
    std::call_once(registered, [] {
        PendingWarnings();
        std::atexit(WritePendingWarnings);
    });
    std::string line = DiagnosticLine(failure);
    line.insert(ProgramName.size() + 2, "warning: ");
    PendingWarnings().push_back(std::move(line));
}

} // namespace quimbret
