#pragma once
// Error numbers and messages of the fatal error report, and the exceptions
// that carry a program ending up to main.

#include <cstdint>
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

// A failure that ends the program through the fatal error report. The place is
// taken from where the failure was raised, so each raising site has its own. Where they are
// known, the failure also carries the file it concerns and the system's reason, for the plain
// line on standard error and the audit log.
struct Failure {
    ErrorCode code;
    uint32_t place;
    std::string fileName; // the file as the program names it; "" when not known
    int systemError = 0;  // the system's error number (errno) behind it; 0 when not known
    std::string detail;   // what the operator should know beyond the message; "" for nothing
    explicit Failure(ErrorCode c, const char* file = __builtin_FILE(),
                     unsigned line = __builtin_LINE());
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
struct ProgramEnd {
    int status;
    bool keyWait = false; // a Break waits for a key before the program ends
};

} // namespace quimbret
