#pragma once
// The failures of file-system calls: every failed call is turned into an error number by one
// table (ErrorForErrno), so each kind of failure has one message wherever it happens.

#include <string_view>

#include "system/errors.h"

namespace quimbret {

// The kinds of file-system call whose failures are reported differently.
enum class FileOp {
    Open,   // opening an existing file
    Create, // creating a file that does not exist
    Read,
    Write,
    Sync, // flushing a file or a directory to disk
    Close,
    Delete,
    Rename,
    Status, // asking a file's size, identity or real name
    List,   // reading a directory
};

// The error number for a failed call of a kind, given the system's error (errno).
ErrorCode ErrorForErrno(FileOp op, int err);
// Raises the failure for a failed call of a kind, placed where the helper was called.
[[noreturn]] void ThrowFileError(FileOp op, int err, SourcePlace where = SourcePlace::Here());
// Raises the failure for a failed call of a kind on a named file, placed where it was called.
[[noreturn]] void ThrowFileError(FileOp op, int err, std::string_view file,
                                 SourcePlace where = SourcePlace::Here());

} // namespace quimbret
