#pragma once
// Error numbers and messages of the fatal error report, and the exceptions
// that carry a program ending up to main.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace quimbret {

// The kinds of failure the program reports, numbered as the runtime numbers them.
enum class ErrorCode : int {
    IllegalFunctionCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
    OutOfStringSpace = 14,
    DeviceFault = 25,
    FileNotFound = 53,
    DeviceIOError = 57,
    FileAlreadyExists = 58,
    DiskFull = 61,
    InputPastEndOfFile = 62,
    BadFileName = 64,
    TooManyFiles = 67,
    DeviceUnavailable = 68,
    PermissionDenied = 70,
    DiskNotReady = 71,
    DiskMediaError = 72,
    RenameAcrossDisks = 74,
    PathFileAccessError = 75,
    PathNotFound = 76,
};

// Returns the report text of an error number.
const char* ErrorMessage(ErrorCode code);

// A position in the program's source. As the default of a parameter, SourcePlace::Here() names
// the line that calls the routine, so a helper that raises for its callers can pass their place
// on. (The C++ library the clang builds use has no std::source_location yet.)
struct SourcePlace {
    const char* file;
    unsigned line;
    // The place where the call is written.
    static constexpr SourcePlace Here(const char* file = __builtin_FILE(),
                                      unsigned line = __builtin_LINE()) {
        return SourcePlace{file, line};
    }
};

// The report's place of a position in the program's source: the file name taken from its
// folder under src/ on (so where the tree is built does not matter) and the line, folded into
// 32 bits that stay the same from build to build.
uint32_t PlaceOf(std::string_view file, unsigned line);

// A failure that ends the program through the fatal error report. The place is taken from
// where the failure was raised (the raise helpers pass their caller's position on), so each
// raising site has its own. Where they are known, the failure also carries the file it
// concerns and the system's reason, for the plain line on standard error and the audit log.
struct Failure : std::exception {
    ErrorCode code;
    uint32_t place;
    std::string fileName; // the file as the program names it; "" when not known
    int systemError = 0;  // the system's error number (errno) behind it; 0 when not known
    std::string detail;   // what the operator should know beyond the message; "" for nothing
    explicit Failure(ErrorCode c, SourcePlace where = SourcePlace::Here());
    // The report's message.
    const char* what() const noexcept override { return ErrorMessage(code); }
    // The place as shown in the report: two groups of four upper-case hex digits.
    std::string PlaceText() const;
    // Sets the system's error number; returns the failure for raising.
    Failure& WithSystemError(int err) {
        systemError = err;
        return *this;
    }
    // Names the file the failure concerns, unless a name is already known (the innermost wins).
    void NameFile(std::string_view name) {
        if (fileName.empty()) fileName = name;
    }
};

// Runs an action; a failure leaving it that names no file yet is named after this file.
template <typename Action> decltype(auto) ForFile(std::string_view name, Action&& action) {
    try {
        return std::forward<Action>(action)();
    } catch (Failure& failure) {
        failure.NameFile(name);
        throw;
    }
}

// A normal ending (EndProgram, Break, a terminating signal) unwinding to main.
struct ProgramEnd : std::exception {
    int status;
    bool keyWait; // a Break waits for a key before the program ends
    explicit ProgramEnd(int endStatus, bool waitForKey = false)
        : status(endStatus), keyWait(waitForKey) {}
    // Names the ending, for a handler that only knows it as an exception.
    const char* what() const noexcept override { return "program end"; }
};

} // namespace quimbret
