#pragma once
// A KELVARO file missing from the current directory: the failure says which directory the
// program looked in, and that it is to be started where the files are.

#include <utility>

#include "system/errors.h"

namespace quimbret {

// Adds to a "File not found" failure (that says nothing more yet) the directory the program
// looked in and where to start it.
void TellWrongDirectory(Failure& failure);

// Runs an action that opens a KELVARO file in the current directory; a "File not found" leaving
// it says which directory that was and where to start the program.
template <typename Action> decltype(auto) InKelvaroDirectory(Action&& action) {
    try {
        return std::forward<Action>(action)();
    } catch (Failure& failure) {
        TellWrongDirectory(failure);
        throw;
    }
}

} // namespace quimbret
