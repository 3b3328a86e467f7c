#pragma once
// The backup of KELVARO.USR: before an operation writes its first change, the file as it was is
// kept as KELVARO.BAK beside it, one generation, so that putting it back undoes the whole
// operation, its rebuild included.

#include <memory>
#include <string>

#include "files/file_copy.h"

namespace quimbret {

// The name of the backup, beside KELVARO.USR.
inline constexpr const char* BackupFileName = "KELVARO.BAK";

// The environment variable that turns the backup off when it is "0".
inline constexpr const char* BackupVariable = "QUIMBRET_BACKUP";

// True unless the environment turns the backup off.
bool BackupWantedByEnvironment();

// Puts the open profile file, as it is now, at KELVARO.BAK in the directory of the real file,
// the last backup kept aside until the copy is kept (the operation's first change was made) or
// dropped (it was not: the last backup goes back). A backup that cannot be put there raises its
// failure and leaves the profile file and any earlier KELVARO.BAK as they were.
std::unique_ptr<ProvisionalCopy> PutBackup(int fd, const std::string& directory);

// Keeps the open profile file, as it is now, as KELVARO.BAK in the directory of the real file
// (beside the target of a symbolic link). A backup that cannot be made raises its failure and
// leaves the profile file and any earlier KELVARO.BAK as they were.
void KeepBackup(int fd, const std::string& directory);

} // namespace quimbret
