// The restore of KELVARO.USR from KELVARO.BAK: the backup's bytes copied whole into the
// replacement's scratch file, the replaced file kept under the backup's name.

#include "data/restore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "data/backup.h"
#include "data/profile_file.h"
#include "data/profile_record.h"
#include "files/file_copy.h"
#include "files/files.h"
#include "files/paths.h"
#include "system/errors.h"

namespace quimbret {

namespace {

// The backup's whole content, the copy that takes the file's place; what other programs write
// to the replaced file meanwhile stays in it, kept as the new backup.
class BackupCopy final : public ReplacementCopy {
  public:
    explicit BackupCopy(int backup) : backup_(backup) {}
    // Copies the whole backup into the scratch file.
    void CopyAll(int, int scratch) override { CopyContents(backup_, scratch); }
    // The backup does not change: nothing to take in.
    int64_t TakeInChanges(int, int) override { return 0; }

  private:
    int backup_;
};

// Opens the backup beside the real profile file by the rule every file is opened by; refuses a
// missing one and one that is not whole records.
FileHandle OpenBackup(const std::string& directory, std::string& name) {
    const ResolvedPath path = ResolveIn(directory, BackupFileName);
    name = path.hostPath.substr(path.hostPath.rfind('/') + 1);
    // Looked at first and never blocking: a FIFO or a device at the name is refused unopened.
    FileHandle backup(OpenForReadingAt(path.hostPath));
    if (!backup.IsOpen()) {
        const int err = errno;
        Failure failure(err == ENOENT ? ErrorCode::FileNotFound : ErrorCode::PathFileAccessError);
        failure.WithSystemError(err).NameFile(BackupFileName);
        failure.detail = err == ENOENT ? "no backup to put back; nothing was changed"
                                       : "not a file that can be put back; nothing was changed";
        throw failure;
    }
    struct stat st {};
    if (::fstat(backup.fd(), &st) != 0) ThrowFileError(FileOp::Status, errno, BackupFileName);
    if (!S_ISREG(st.st_mode) || st.st_size % static_cast<off_t>(RecordSize) != 0) {
        Failure failure(ErrorCode::PathFileAccessError);
        failure.NameFile(BackupFileName);
        failure.detail = "not whole " + std::to_string(RecordSize) + "-byte records (" +
                         std::to_string(st.st_size) + " bytes); nothing was changed";
        throw failure;
    }
    return backup;
}

} // namespace

// Puts KELVARO.BAK in the place of KELVARO.USR, keeping the replaced file as KELVARO.BAK.
int64_t RestoreProfileFile(ProfileFile& file, const ReplacementSettings& settings) {
    constexpr int Attempts = 5;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        ProfileSource source(file);
        source.Open();
        const int target = source.fd();
        const std::string hostPath = ResolvePath(ProfileFileName).hostPath;
        std::string backupName;
        const FileHandle backup =
            OpenBackup(DirectoryOf(RealPathOfOpenFile(target, hostPath)), backupName);
        const int64_t records = FileSize(backup.fd()) / static_cast<int64_t>(RecordSize);
        BackupCopy copy(backup.fd());
        ReplacementSettings restoring = settings;
        restoring.keepOldAs = backupName;
        const ReplaceOutcome outcome = ForFile(
            ProfileFileName, [&] { return ReplaceOpenFile(target, hostPath, copy, restoring); });
        source.Close();
        if (outcome == ReplaceOutcome::Done) return records;
    }
    throw Failure(ErrorCode::PermissionDenied);
}

} // namespace quimbret
