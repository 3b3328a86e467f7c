// The program run as a command: options read, the command run without a terminal, failures told
// as one line on standard error.

#include <iostream>
#include <string>
#include <variant>

#include "commands/commands.h"
#include "console/console.h"
#include "terminal/display.h"
#include "data/catalogue.h"
#include "data/configuration.h"
#include "operations/context.h"
#include "operations/failure_report.h"
#include "system/audit_log.h"
#include "system/clock.h"
#include "system/diagnostics.h"
#include "system/errors.h"

namespace quimbret {

namespace {

// The keyboard of a command: there is none, so a key asked for is input past its end.
class NoKeyboard final : public Keyboard {
  public:
    Key ReadKey() override { throw Failure(ErrorCode::InputPastEndOfFile); }
    void DiscardTypeAhead() override {}
    bool WaitForKeyPress(double) override { return false; }
    bool IsConsole() const override { return false; }
};

// What a command runs in: a console that shows nothing, and the context of the operations.
struct CommandSession {
    NoKeyboard keyboard;
    NullDisplay display;
    Console console{keyboard, display};
    Context context;

    explicit CommandSession(const Clock& clock)
        : context(console, Configuration{}, QuestionCatalogue{}, clock) {}
};

// Writes standard output out; a failed write is a failure of its own.
bool FlushOutput() {
    std::cout.flush();
    return !std::cout.fail();
}

} // namespace

// Loads the configuration file a command names, then runs the command.
int RunCommand(const CommandLine& line, Context& context, std::ostream& out) {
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
    CommandSession session(clock);
    session.context.log = AuditLog::FromEnvironment();
    int status = ExitFailure;
    if (const auto failure =
            FailureOf([&] { status = RunCommand(line, session.context, std::cout); })) {
        WriteErrorLine(LogFailure(session.context.log, *failure));
        status = ExitFailure;
    }
    if (!FlushOutput()) {
        WriteErrorLine(std::string(ProgramName) + ": standard output: write error");
        status = ExitFailure;
    }
    if (!session.context.log.Trouble().empty()) WriteErrorLine(session.context.log.Trouble());
    return status;
}

} // namespace quimbret
