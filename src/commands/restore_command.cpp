// --restore: KELVARO.BAK put back as KELVARO.USR by the replacement protocol, the replaced file
// kept as the new KELVARO.BAK, with a line in the audit log.

#include <cstdint>
#include <ostream>

#include "commands/commands.h"
#include "data/write_session.h"
#include "operations/audit.h"
#include "operations/context.h"

namespace quimbret {

// Puts the backup back and writes the records it holds.
int RestoreCommand(Session& context, std::ostream& out) {
    AuditListener log(context, "restore");
    WriteSession writer(context.changes, context.rebuildSettings, TurnTaking::BeforeReading,
                        context.missingProfile, {&log});
    const int64_t records = writer.Restore();
    writer.Finish();
    out << "restored\trecords=" << records << '\n';
    return ExitSuccess;
}

} // namespace quimbret
