#include "data/backup.h"

#include <memory>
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

// Puts a copy of the open profile file at KELVARO.BAK, the last backup kept aside.
std::unique_ptr<ProvisionalCopy> PutBackup(int fd, const std::string& directory) {
    // An existing backup under another case of the name is the one replaced.
    return ForFile(BackupFileName, [&] {
        return std::make_unique<ProvisionalCopy>(fd, ResolveIn(directory, BackupFileName).hostPath);
    });
}

// Copies the open profile file over KELVARO.BAK in the directory of the real file.
void KeepBackup(int fd, const std::string& directory) {
    PutBackup(fd, directory)->Keep();
}

} // namespace quimbret
