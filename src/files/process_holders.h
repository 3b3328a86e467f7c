#pragma once
// Which processes hold a file, as /proc shows them: the walk over the processes with their
// commands, their open descriptors and their mappings, and the holders described for a line on
// standard error. Where the kernel grants a lease, files/file_lease.h asks it instead.

#include <functional>
#include <string>
#include <vector>

#include "files/file_handle.h"

namespace quimbret {

// A process that holds a file: its number and its command (empty where /proc hides it).
struct FileHolder {
    int pid = 0;
    std::string command;
};

// The processes /proc shows (all of them to root, the user's own otherwise) that pass a test,
// each with its command.
std::vector<FileHolder> ProcessesWhere(const std::function<bool(int pid)>& holds);
// The processes other than this one, as far as this process may see, that have the file open
// or mapped; this process's own descriptor ownFd does not count, another's of that number does.
std::vector<FileHolder> HoldersOfFile(const FileIdentity& identity, int ownFd);
// True when a process other than this one has the file open or mapped (see HoldersOfFile).
bool OthersHoldFile(const FileIdentity& identity, int ownFd);
// The holders for a line on standard error: "pid 12 (writer), pid 40 (vi)", or "another
// process" when none could be named.
std::string DescribeHolders(const std::vector<FileHolder>& holders);

} // namespace quimbret
