#pragma once
// The one way a run that ends in failure is taken, for the menu and the commands alike: whatever
// left the run (a failure of the program, memory running out, any other exception of the
// library) becomes the failure the report shows, logged, with its plain line for standard error.

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "system/errors.h"

namespace quimbret {

class AuditLog;

// Runs an action; returns the failure that ended it, or nothing when it returned. A failure of
// the program is kept as raised; memory running out is "Out of memory"; any other exception of
// the library is "Illegal function call", so it reaches the report instead of ending the process
// unreported. A normal ending (ProgramEnd) passes on to the caller.
template <typename Action> std::optional<Failure> FailureOf(Action&& action) {
    try {
        std::forward<Action>(action)();
    } catch (const ProgramEnd&) {
        throw;
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::bad_alloc&) {
        return Failure(ErrorCode::OutOfMemory);
    } catch (const std::exception&) {
        return Failure(ErrorCode::IllegalFunctionCall);
    }
    return std::nullopt;
}

// Logs the failure that ended the run; returns its plain line for standard error.
std::string LogFailure(AuditLog& log, const Failure& failure);

} // namespace quimbret
