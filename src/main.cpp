// QUIMBRET: the operator's maintenance tool for the KELVARO user profile file.

#include <csignal>
#include <new>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "commands/options.h"
#include "console/console.h"
#include "console/menu.h"
#include "data/catalogue.h"
#include "data/configuration.h"
#include "files/files.h"
#include "operations/audit.h"
#include "operations/context.h"
#include "operations/start_up.h"
#include "operations/operations.h"
#include "system/audit_log.h"
#include "system/clock.h"
#include "system/diagnostics.h"
#include "system/errors.h"
#include "system/standard_descriptors.h"
#include "terminal/terminal.h"

namespace {

// Writes the fatal report for a failure, keeps its plain line for standard error and logs it.
int ReportFailure(quimbret::Console& console, const quimbret::Failure& failure,
                  quimbret::AuditLog& log, std::optional<std::string>& diagnostic) {
    diagnostic = quimbret::DiagnosticLine(failure);
    quimbret::LogFatal(log, *diagnostic);
    return console.WriteFatalReport(failure);
}

// Runs the program on a console; returns the exit status. The plain line of a failure is left
// in diagnostic, to be written once the terminal is given back.
int Run(quimbret::Console& console, int argc, const char* const* argv, quimbret::AuditLog& log,
        std::optional<std::string>& diagnostic) {
    using namespace quimbret;
    try {
        const std::string argument = ArgumentText(argc, argv);
        if (argument.empty()) ShowUsage(console);
        Configuration configuration = LoadConfiguration(console, argument);
        QuestionCatalogue catalogue = LoadQuestionCatalogue();
        const SystemClock clock;
        Context context(console, std::move(configuration), std::move(catalogue), clock);
        context.log = std::move(log);
        try {
            MainMenu(console, {[&] { ReviewProfiles(context); }, [&] { PurgeProfiles(context); },
                               [&] { ResetQuestions(context); }});
        } catch (...) {
            log = std::move(context.log);
            throw;
        }
    } catch (const ProgramEnd& end) {
        return end.keyWait ? console.KeyWait(end.status) : end.status;
    } catch (const Failure& failure) {
        return ReportFailure(console, failure, log, diagnostic);
    } catch (const std::bad_alloc&) {
        return ReportFailure(console, Failure(ErrorCode::OutOfMemory), log, diagnostic);
    }
}

} // namespace

int main(int argc, char** argv) {
    quimbret::EnsureStandardDescriptors();
    // Options run as a command for scripts, with no terminal and no screens.
    if (quimbret::IsOptionText(argc, argv)) return quimbret::RunCommandLine(argc, argv);
    int status;
    quimbret::AuditLog log = quimbret::AuditLog::FromEnvironment(quimbret::OpenLogFile);
    std::optional<std::string> diagnostic;
    {
        quimbret::TerminalSession session;
        if (session.Refusal() != 0) return session.Refusal();
        quimbret::Console console(session.keyboard(), session.display());
        status = Run(console, argc, argv, log, diagnostic);
        console.Finish();
        status = session.EndStatus(status);
    }
    // The failure behind a fatal report, as one plain line, once the terminal is given back.
    if (diagnostic) quimbret::WriteErrorLine(*diagnostic);
    if (!log.Trouble().empty()) quimbret::WriteErrorLine(log.Trouble());
    // A terminating signal ends the process the way the signal would have, once the
    // terminal is given back.
    if (status > 128 && status < 128 + NSIG) {
        std::signal(status - 128, SIG_DFL);
        std::raise(status - 128);
    }
    return status;
}
