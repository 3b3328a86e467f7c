#pragma once
// Making the replacement of a file beside it and putting it in the file's place: a scratch file
// without a name until the end (O_TMPFILE), and an exchange of two names in one step.

#include <string>

#include "files/files.h"

namespace quimbret {

// Creates a new file without a name in a host directory, readable and writable by its owner
// only; a closed handle when the file system cannot.
FileHandle CreateUnnamedIn(const std::string& hostDirectory);
// Gives a file made by CreateUnnamedIn a name; fails when anything stands at the path.
void LinkUnnamed(int fd, const std::string& hostPath);
// Exchanges what two names of one directory stand for, in one step; false when the file system
// cannot (nothing changed then).
bool ExchangeNames(const std::string& a, const std::string& b);

} // namespace quimbret
