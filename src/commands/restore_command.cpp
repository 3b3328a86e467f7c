// --restore: KELVARO.BAK put back as KELVARO.USR by the replacement protocol, the replaced file
// kept as the new KELVARO.BAK, with a line in the audit log.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "data/restore.h"
#include "operations/context.h"
#include "system/audit_log.h"
#include "system/errors.h"

namespace quimbret {

// Puts the backup back and writes the records it holds.
int RestoreCommand(Context& context, std::ostream& out) {
    const int64_t records =
        ForFile("KELVARO.USR", [&] { return RestoreProfileFile(context.files); });
    context.log.Write(AuditLevel::Change, "restore: KELVARO.USR put back from KELVARO.BAK, " +
                                              std::to_string(records) +
                                              " records; the replaced file is KELVARO.BAK");
    out << "restored\trecords=" << records << '\n';
    return ExitSuccess;
}

} // namespace quimbret
