// --restore: KELVARO.BAK put back as KELVARO.USR by the replacement protocol, the replaced file
// kept as the new KELVARO.BAK, with a line in the audit log.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "data/profile_file.h"
#include "data/restore.h"
#include "operations/context.h"
#include "system/audit_log.h"
#include "system/errors.h"

namespace quimbret {

// Puts the backup back and writes the records it holds.
int RestoreCommand(Session& context, std::ostream& out) {
    // The replaced file becomes the backup: no backup of its own is taken first.
    ChangeSettings settings = context.changes;
    settings.keepBackup = false;
    ProfileFile file = ForFile(ProfileFileName, [&] { return ProfileFile::OpenShared(settings); });
    const int64_t records =
        ForFile(ProfileFileName, [&] { return RestoreProfileFile(file).records; });
    file.Close();
    context.log.Write(AuditLevel::Change, "restore: KELVARO.USR put back from KELVARO.BAK, " +
                                              std::to_string(records) +
                                              " records; the replaced file is KELVARO.BAK");
    out << "restored\trecords=" << records << '\n';
    return ExitSuccess;
}

} // namespace quimbret
