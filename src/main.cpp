// QUIMBRET: the operator's maintenance tool for the KELVARO user profile file.

#include <csignal>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "commands/options.h"
#include "console/console.h"
#include "console/menu.h"
#include "data/catalogue.h"
#include "data/configuration.h"
#include "files/files.h"
#include "operations/context.h"
#include "operations/failure_report.h"
#include "operations/operations.h"
#include "operations/start_up.h"
#include "system/audit_log.h"
#include "system/clock.h"
#include "system/diagnostics.h"
#include "system/errors.h"
#include "system/standard_descriptors.h"
#include "terminal/terminal.h"

namespace {

// Starts the program on a console and runs the menu until something ends the run.
void RunMenu(quimbret::Console& console, int argc, const char* const* argv,
             quimbret::AuditLog& log) {
    using namespace quimbret;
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
}

// Runs the program on a console; returns the exit status. A failure gets the fatal report and
// is logged; its plain line is left in diagnostic, to be written once the terminal is given back.
int Run(quimbret::Console& console, int argc, const char* const* argv, quimbret::AuditLog& log,
        std::optional<std::string>& diagnostic) {
    using namespace quimbret;
    try {
        const std::optional<Failure> failure =
            FailureOf([&] { RunMenu(console, argc, argv, log); });
        if (!failure) return 0;
        diagnostic = LogFailure(log, *failure);
        return console.WriteFatalReport(*failure);
    } catch (const ProgramEnd& end) {
        return end.keyWait ? console.KeyWait(end.status) : end.status;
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
    // Work that counts but did not go cleanly is told before every way out, a signal's too.
    quimbret::WriteKeptWarnings();
    // A terminating signal ends the process the way the signal would have, once the
    // terminal is given back.
    if (status > 128 && status < 128 + NSIG) {
        std::signal(status - 128, SIG_DFL);
        std::raise(status - 128);
    }
    return status;
}
