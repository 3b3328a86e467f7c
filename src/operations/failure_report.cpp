// The failure that ended the run, logged and told as one plain line.

#include "operations/failure_report.h"

#include "operations/audit.h"
#include "system/diagnostics.h"

namespace quimbret {

// Logs the failure that ended the run; returns its plain line for standard error.
std::string LogFailure(AuditLog& log, const Failure& failure) {
    std::string diagnostic = DiagnosticLine(failure);
    LogFatal(log, diagnostic);
    return diagnostic;
}

} // namespace quimbret
