#include "data/backup.h"

#include <string>
#include <string_view>

#include "data/record_file.h"
#include "system/environment.h"
#include "system/errors.h"
#include "files/file_copy.h"
#include "files/files.h"
#include "files/paths.h"

namespace quimbret {

namespace {

constexpr std::string_view ProfileFileName = "KELVARO.USR";

} // namespace

// True unless QUIMBRET_BACKUP is "0".
bool BackupWantedByEnvironment() {
    return EnvironmentValue(BackupVariable) != "0";
}

// Copies the open profile file over KELVARO.BAK in the directory of the file the name leads to.
void KeepBackup(RecordFiles& files, int channel) {
    const int fd = files.Descriptor(channel);
    if (fd < 0) throw Failure(ErrorCode::IllegalFunctionCall);
    // A symbolic link stays where it is: the backup goes beside the file it leads to, where the
    // rebuild puts the new file too.
    // The kernel says where the open file stands, so a link put at the name since the open
    // cannot send the backup elsewhere.
    const std::string target = RealPathOfOpenFile(fd, ResolvePath(ProfileFileName).hostPath);
    const std::string directory = DirectoryOf(target);
    // An existing backup under another case of the name is the one replaced.
    ForFile(BackupFileName,
            [&] { CopyFileReplacing(fd, ResolveIn(directory, BackupFileName).hostPath); });
}

// Keeps the backup once, before the operation's first write.
void BackupOnce::BeforeFirstWrite(RecordFiles& files, int channel) {
    if (!wanted_ || kept_) return;
    KeepBackup(files, channel);
    kept_ = true;
}

} // namespace quimbret
