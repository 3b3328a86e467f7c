// --rebuild: drops the records marked deleted now, by the rebuild the operations run, with the
// backup and the audit log line (for a maintenance window after a rebuild was refused).

#include <cstdint>
#include <ostream>
#include <string_view>

#include "commands/commands.h"
#include "data/backup.h"
#include "data/rebuild.h"
#include "data/record_file.h"
#include "operations/audit.h"
#include "operations/context.h"
#include "system/errors.h"

namespace quimbret {

namespace {
constexpr std::string_view ProfileFileName = "KELVARO.USR";
} // namespace

// Keeps the backup, rebuilds KELVARO.USR and writes the records kept.
int RebuildCommand(Context& context, std::ostream& out) {
    RecordFiles& files = context.files;
    ForFile(ProfileFileName, [&] {
        files.OpenRecordFile(ProfileFileName, ProfileChannel);
        if (context.keepBackup) KeepBackup(files, ProfileChannel);
        files.CloseAllFiles();
    });
    const int64_t kept = ForFile(ProfileFileName, [&] { return RebuildProfileFile(files); });
    LogRebuild(context, kept, context.keepBackup ? BackupFileName : std::string_view{});
    out << "rebuilt\tkept=" << kept << '\n';
    return ExitSuccess;
}

} // namespace quimbret
