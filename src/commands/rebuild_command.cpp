// --rebuild: drops the records marked deleted now, by the rebuild the operations run, with the
// backup and the audit log line (for a maintenance window after a rebuild was refused).

#include <cstdint>
#include <ostream>
#include <string_view>

#include "commands/commands.h"
#include "data/backup.h"
#include "data/profile_file.h"
#include "data/rebuild.h"
#include "operations/audit.h"
#include "operations/context.h"
#include "system/errors.h"

namespace quimbret {

// Takes the file as the only writing operation, keeps the backup, rebuilds KELVARO.USR and
// writes the records kept.
int RebuildCommand(Session& context, std::ostream& out) {
    ProfileFile file =
        ForFile(ProfileFileName, [&] { return ProfileFile::OpenShared(context.changes); });
    const int64_t kept = ForFile(ProfileFileName, [&] {
        file.BeginChanges();
        return RebuildProfileFile(file, context.rebuildSettings);
    });
    LogRebuild(context, kept, file.BackedUp() ? BackupFileName : std::string_view{});
    file.Close();
    out << "rebuilt\tkept=" << kept << '\n';
    return ExitSuccess;
}

} // namespace quimbret
