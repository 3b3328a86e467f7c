#pragma once
// Telling a file on a network or user-space file system from a local one: there, programs on
// other hosts (or writing through the backing store) may hold the file open where neither a
// lease nor /proc can see them.

#include <string>

namespace quimbret {

// The name of the network or user-space file system an open file lies on ("NFS", "FUSE"...),
// or "" for a local one whose holders this host sees.
std::string SharedFileSystemOf(int fd);

} // namespace quimbret
