// Plain diagnostics on standard error: one line per failure, naming the file and the reason.

#include "platform/diagnostics.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace quimbret {

namespace {

// Appends a file name with its control bytes written as \xHH, so the line stays one line.
void AppendName(std::string& out, std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
}

} // namespace

// The plain line of a failure: "quimbret: FILE: reason (Message)".
std::string DiagnosticLine(const Failure& failure) {
    std::string line(ProgramName);
    line += ": ";
    if (!failure.fileName.empty()) {
        AppendName(line, failure.fileName);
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
