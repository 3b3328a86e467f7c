#pragma once
// The steps that put a new file at a name, by a descriptor of the directory (no name of the
// directory is looked up again): a scratch file without a name until the end (O_TMPFILE), its
// naming, the exchange of two names in one step, and the flush of the directory. The one home
// of these steps for every file the program replaces (the rebuild and the backup).

#include <optional>
#include <string>

#include "files/file_handle.h"

namespace quimbret {

// Opens a directory by a host path for the steps below (no reading of it needed).
FileHandle OpenDirectory(const std::string& hostDirectory);
// Creates a new file without a name in a directory, readable and writable by its owner only;
// a closed handle when the kernel or the file system cannot.
FileHandle CreateUnnamedAt(int dirFd);
// Gives a file made by CreateUnnamedAt a name in the directory; false when something already
// stands at that name (it is never followed, nor replaced).
bool TryLinkUnnamedAt(int fd, int dirFd, const std::string& name);
// As TryLinkUnnamedAt; something at the name is "File already exists".
void LinkUnnamedAt(int fd, int dirFd, const std::string& name);
// Exchanges what two names of a directory stand for, in one step; false when the file system
// cannot (nothing changed then).
bool ExchangeNamesAt(int dirFd, const std::string& a, const std::string& b);
// Renames one name of a directory to another where nothing stands, in one step; false when the
// file system cannot refuse to replace (nothing changed then). Something at the name is "File
// already exists".
bool RenameNoReplaceAt(int dirFd, const std::string& from, const std::string& to);
// Renames one name of a directory over another in one step.
void RenameAt(int dirFd, const std::string& from, const std::string& to);
// The identity of what a name of a directory stands for, links not followed, and whether it is
// a regular file; nothing when the name is missing.
std::optional<FileIdentity> EntryIdentity(int dirFd, const std::string& name, bool& regular);
// True when a name of a directory stands for the file itself (a regular file, not a link).
bool NameIsFile(int dirFd, const std::string& name, const FileIdentity& file);
// Flushes a directory's entries to disk; a directory that may not be read is left alone.
void SyncDirectoryAt(int dirFd);

} // namespace quimbret
