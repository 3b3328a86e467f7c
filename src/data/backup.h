#pragma once
// The backup of KELVARO.USR: before an operation writes its first change, the file as it was is
// kept as KELVARO.BAK beside it, one generation, so that putting it back undoes the whole
// operation, its rebuild included.

#include <string>

namespace quimbret {

// The name of the backup, beside KELVARO.USR.
inline constexpr const char* BackupFileName = "KELVARO.BAK";

// The environment variable that turns the backup off when it is "0".
inline constexpr const char* BackupVariable = "QUIMBRET_BACKUP";

// True unless the environment turns the backup off.
bool BackupWantedByEnvironment();

// Keeps the open profile file, as it is now, as KELVARO.BAK in the directory of the real file
// (beside the target of a symbolic link). A backup that cannot be made raises its failure and
// leaves the profile file and any earlier KELVARO.BAK as they were.
void KeepBackup(int fd, const std::string& directory);

} // namespace quimbret
