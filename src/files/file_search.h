#pragma once
// The search for an ordinary file matching a name that may hold the wildcards * and ?, by the
// short-name rules the program's names follow (eight characters, a dot, three characters).

#include <cstddef>
#include <string_view>

namespace quimbret {

// The longest path, drive and directories included, that the search accepts.
inline constexpr size_t MaxSearchPathLength = 129;

// True when at least one ordinary file (a regular file whose name does not begin with a dot)
// matches the path. A name ending in "\" or "/", or the name "." or "..", stands for a
// directory and matches any ordinary file in it. A missing directory gives false. A path the
// short-name rules reject raises "Bad file name"; an unmapped drive "Device unavailable".
// Relative paths start in the current directory.
bool AnyFileMatches(std::string_view dosPath);

} // namespace quimbret
