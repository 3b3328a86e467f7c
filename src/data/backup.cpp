#include "data/backup.h"

#include <string>
#include <string_view>

#include "files/file_copy.h"
#include "files/files.h"
#include "files/paths.h"
#include "system/environment.h"
#include "system/errors.h"

namespace quimbret {

// True unless QUIMBRET_BACKUP is "0".
bool BackupWantedByEnvironment() {
    return EnvironmentValue(BackupVariable) != "0";
}

// Copies the open profile file over KELVARO.BAK in the directory of the real file.
void KeepBackup(int fd, const std::string& directory) {
    // An existing backup under another case of the name is the one replaced.
    ForFile(BackupFileName,
            [&] { CopyFileReplacing(fd, ResolveIn(directory, BackupFileName).hostPath); });
}

} // namespace quimbret
