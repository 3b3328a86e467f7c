// The program run as a command: options read, the command run without a terminal, failures told
// as one line on standard error.

#include <iostream>
#include <new>
#include <string>
#include <variant>

#include "commands/commands.h"
#include "data/catalogue.h"
#include "data/configuration.h"
#include "operations/audit.h"
#include "operations/context.h"
#include "system/audit_log.h"
#include "system/clock.h"
#include "system/diagnostics.h"
#include "system/errors.h"

namespace quimbret {

namespace {

// Writes standard output out; a failed write is a failure of its own.
bool FlushOutput() {
    std::cout.flush();
    return !std::cout.fail();
}

} // namespace

// Loads the configuration file a command names, then runs the command.
int RunCommand(const CommandLine& line, Session& context, std::ostream& out) {
    context.configuration = ReadConfigurationFile(line.configurationFile);
    switch (line.command) {
    case Command::List:
        return ListProfiles(context, line.format, out);
    case Command::Purge:
        return PurgeCommand(context, line.days, line.dryRun, out);
    case Command::Check:
        return CheckProfiles(context, out);
    case Command::Help:
    case Command::Version:
        break;
    }
    return ExitUsage;
}

// Runs the program when its argument text is options.
int RunCommandLine(int argc, const char* const* argv) {
    const auto read = ReadCommandLine(argc, argv);
    if (const auto* error = std::get_if<UsageError>(&read)) {
        WriteErrorLine(std::string(ProgramName) + ": " + error->message);
        return ExitUsage;
    }
    const CommandLine& line = std::get<CommandLine>(read);
    if (line.command == Command::Help || line.command == Command::Version) {
        std::cout << (line.command == Command::Help ? std::string(HelpText())
                                                    : VersionLine() + "\n");
        return FlushOutput() ? ExitSuccess : ExitFailure;
    }
    const SystemClock clock;
    Session session(Configuration{}, QuestionCatalogue{}, clock);
    session.log = AuditLog::FromEnvironment();
    int status;
    try {
        status = RunCommand(line, session, std::cout);
    } catch (const Failure& failure) {
        const std::string diagnostic = DiagnosticLine(failure);
        LogFatal(session.log, diagnostic);
        WriteErrorLine(diagnostic);
        status = ExitFailure;
    } catch (const std::bad_alloc&) {
        const std::string diagnostic = DiagnosticLine(Failure(ErrorCode::OutOfMemory));
        LogFatal(session.log, diagnostic);
        WriteErrorLine(diagnostic);
        status = ExitFailure;
    }
    if (!FlushOutput()) {
        WriteErrorLine(std::string(ProgramName) + ": standard output: write error");
        status = ExitFailure;
    }
    if (!session.log.Trouble().empty()) WriteErrorLine(session.log.Trouble());
    return status;
}

} // namespace quimbret
