#pragma once
// What the command tests share: a command run in-process in an operation bench (scratch
// directory, fixed clock), with KELVARO.CFG beside the files.

#include <sstream>
#include <string>

#include "commands/commands.h"
#include "commands/options.h"
#include "ops_fixture.h"
#include "support/profiles.h"

namespace quimbret::test {

// What a command printed and the status it ended with.
struct CommandOutcome {
    int status = -1;
    std::string out;
};

// An operation bench with KELVARO.CFG (picture directory PICS) and KELVARO.DAT written.
struct CommandBench : OperationBench {
    explicit CommandBench(Date today = {1999, 9, 16}) : OperationBench(MaxQuestions, today) {
        WriteSetup(directory.path());
    }
    // Runs a command on the bench's files.
    CommandOutcome Run(CommandLine line) {
        line.configurationFile = "KELVARO.CFG";
        std::ostringstream out;
        const int status = RunCommand(line, context, out);
        return {status, out.str()};
    }
};

// The command line of --list in a format.
inline CommandLine ListCommand(ListFormat format) {
    CommandLine line;
    line.command = Command::List;
    line.format = format;
    return line;
}

// The command line of --purge=DAYS, with or without --dry-run.
inline CommandLine PurgeCommandLine(double days, bool dryRun = false) {
    CommandLine line;
    line.command = Command::Purge;
    line.days = days;
    line.dryRun = dryRun;
    return line;
}

} // namespace quimbret::test
