// The program run as a command: options read, the command run without a terminal, failures told
// as one line on standard error.

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <variant>

#include "commands/command_output.h"
#include "commands/commands.h"
#include "commands/progress_line.h"
#include "data/catalogue.h"
#include "data/configuration.h"
#include "data/profile_file.h"
#include "data/write_session.h"
#include "files/files.h"
#include "operations/context.h"
#include "operations/failure_report.h"
#include "system/audit_log.h"
#include "system/clock.h"
#include "system/diagnostics.h"
#include "system/errors.h"
#include "system/signals.h"
#include "terminal/display.h"

namespace quimbret {

namespace {

// The name of a command for its log and error lines.
const char* CommandName(Command command) {
    switch (command) {
    case Command::List:
        return "list";
    case Command::Purge:
        return "purge";
    case Command::Check:
        return "check";
    case Command::Rebuild:
        return "rebuild";
    case Command::Restore:
        return "restore";
    case Command::Reset:
        return "reset";
    case Command::Delete:
        return "delete";
    case Command::Picture:
        return "picture";
    case Command::Help:
    case Command::Version:
        break;
    }
    return "command";
}

// The name of a terminating signal.
std::string SignalName(int sig) {
    switch (sig) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "signal " + std::to_string(sig);
    }
}

} // namespace

// Loads the configuration file a command names, then runs the command.
int RunCommand(const CommandLine& line, Session& context, std::ostream& out) {
    ProgressLine nowhere(-1, -1);
    return RunCommand(line, context, out, nowhere);
}

// Loads the configuration file a command names, then runs the command with its progress shown.
int RunCommand(const CommandLine& line, Session& context, std::ostream& out,
               ProgressLine& progress) {
    context.configuration = ReadConfigurationFile(line.configurationFile);
    // A command works on the KELVARO.USR it finds and never makes one: started in the wrong
    // directory it says where it looked, and changes nothing.
    // --check still tells what it finds beside a missing file (a TEMP a rebuild left).
    context.missingProfile = MissingProfile::Refuse;
    if (line.command == Command::Check) {
        const int status = CheckProfiles(context, out, progress);
        RequireProfileFile();
        return status;
    }
    RequireProfileFile();
    switch (line.command) {
    case Command::List:
        return ListProfiles(context, line.format, out, progress);
    case Command::Purge:
        return PurgeCommand(context, line.days, line.dryRun, out, progress);
    case Command::Rebuild:
        return RebuildCommand(context, out);
    case Command::Restore:
        return RestoreCommand(context, out);
    case Command::Check:
    case Command::Reset:
        return ResetCommand(context, line.dryRun, out, progress);
    case Command::Delete:
        return DeleteCommand(context, line.name, line.dryRun, out, progress);
    case Command::Picture:
        return PictureCommand(context, line.picture, line.name, line.dryRun, out, progress);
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
    // In a command a closed output pipe and the file-size limit are errors of the write that
    // meets them, not signals that kill the run; SIGTERM, SIGHUP and SIGINT end it at the next
    // record boundary.
    InstallSignalHandlers();
    CommandOutput output(STDOUT_FILENO);
    std::ostream out(&output);
    if (line.command == Command::Help || line.command == Command::Version) {
        out << (line.command == Command::Help ? std::string(HelpText()) : VersionLine() + "\n");
        return output.Flush() ? ExitSuccess : ExitOutputFailed;
    }
    const SystemClock clock;
    Session session(Configuration{}, QuestionCatalogue{}, clock);
    session.log = AuditLog::FromEnvironment(OpenLogFile);
    int status = ExitFailure;
    bool interrupted = false;
    ProgressLine progress(STDERR_FILENO, STDOUT_FILENO);
    try {
        if (const auto failure =
                FailureOf([&] { status = RunCommand(line, session, out, progress); })) {
            progress.Clear();
            WriteErrorLine(LogFailure(session.log, *failure));
            status = ExitFailure;
        } else {
            progress.Clear();
            if (const int sig = PendingSignal(); sig != 0) {
                // The signal came after the last record: the work is done, the status tells it
                // came.
                WriteErrorLine(std::string(ProgramName) + ": " + CommandName(line.command) + ": " +
                               SignalName(sig) + " received after the work was done");
                status = 128 + sig;
            }
        }
    } catch (const ProgramEnd& end) {
        progress.Clear();
        interrupted = true;
        status = end.status;
        const std::string what = std::string(CommandName(line.command)) + ": interrupted by " +
                                 SignalName(end.status - 128);
        session.log.Write(AuditLevel::Refusal, what);
        WriteErrorLine(std::string(ProgramName) + ": " + what);
    }
    if (!output.Flush() && !interrupted) {
        WriteErrorLine(std::string(ProgramName) +
                       ": standard output: " + std::strerror(output.Error()));
        if (status == ExitSuccess) status = ExitOutputFailed;
    }
    if (!session.log.Trouble().empty()) WriteErrorLine(session.log.Trouble());
    WriteKeptWarnings();
    return status;
}

} // namespace quimbret
