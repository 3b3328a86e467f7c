// --rebuild: drops the records marked deleted now, by the rebuild the operations run, with the
// backup and the audit log line (for a maintenance window after a rebuild was refused).

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "commands/commands.h"
#include "data/write_session.h"
#include "operations/audit.h"
#include "operations/context.h"
#include "system/audit_log.h"

namespace quimbret {

// Takes the turn, rebuilds KELVARO.USR when it holds something to drop (the backup kept first)
// and writes the records kept.
int RebuildCommand(Session& context, std::ostream& out) {
    AuditListener log(context, "rebuild");
    WriteSession writer(context.changes, context.rebuildSettings, TurnTaking::BeforeReading,
                        context.missingProfile, {&log});
    const std::optional<int64_t> kept = writer.Rebuild();
    const int64_t records = kept ? *kept : writer.RecordCount();
    writer.Finish();
    // Nothing marked deleted: the file and KELVARO.BAK are left as they were.
    if (!kept)
        context.log.Write(AuditLevel::Change, "rebuild: nothing to drop; KELVARO.USR left as it "
                                              "was, " +
                                                  std::to_string(records) + " records");
    out << "rebuilt\tkept=" << records << '\n';
    return ExitSuccess;
}

} // namespace quimbret
