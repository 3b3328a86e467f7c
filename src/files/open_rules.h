#pragma once
// How the program opens, creates, renames and removes files by name: the regular-file and link
// rules of every open, and where an open file really stands.

#include <string>
#include <string_view>

#include "files/file_handle.h"

namespace quimbret {

// The opens below take regular files only: anything else at the name (a directory, a FIFO, a
// socket, a device) is "Path/File access error" and is never opened, so nothing blocks in the
// open or reads for ever. A symbolic link at the name is followed only when it belongs to the
// effective user or to root; a link of anyone else's, or one that leads nowhere, is "Path/File
// access error", and no file is ever created through a link.

// Opens an existing file, named as the program names files, for reading only. A missing file
// is "File not found", a missing directory "Path not found".
FileHandle OpenForReading(std::string_view name);
// Opens an existing regular file at a host path for reading only, by the same rules (looked at
// first, never blocking, links by the link rule). -1 with errno on failure.
int OpenForReadingAt(const std::string& hostPath);
// Opens a file, named as the program names files, for reading and writing shared with other
// programs (no locks); a missing file is created empty under its name in capitals.
FileHandle OpenShared(std::string_view name);

// Opens a log file at a host path for appending, by the same link rule: a regular file, or a
// FIFO with a reader (a FIFO without one fails with ENXIO and is not waited for); a missing file
// is created with mode 0640, narrowed by the umask, but never through a link. The descriptor
// does not block; -1 with errno on failure.
int OpenLogFile(const std::string& hostPath);

// The host path with every symbolic link followed.
std::string RealPath(const std::string& hostPath);
// Where an open file stands, as the kernel knows it from the descriptor: no name is looked up
// again, so a link put at the name since the open leads nowhere. Where the kernel cannot
// tell, the real path of the host path the file was opened by.
std::string RealPathOfOpenFile(int fd, const std::string& hostPath);

// Removes what stands at a host path (a file or a link, never followed); nothing if missing.
void RemoveIfPresent(const std::string& hostPath);
// Creates a new, empty regular file readable and writable by its owner only; fails when
// anything stands at the path, a symbolic link included.
FileHandle CreateExclusive(const std::string& hostPath);
// Renames a file over another in one step.
void RenameReplacing(const std::string& from, const std::string& to);
// Flushes a directory's entries to disk.
void SyncDirectory(const std::string& hostDirectory);

} // namespace quimbret
