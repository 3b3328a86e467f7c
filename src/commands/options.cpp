// Reading the command line's options into one command and its configuration file.

#include "commands/options.h"

#include <optional>
#include <vector>

#include "console/menu.h"

namespace quimbret {

namespace {

constexpr size_t MaxDaysDigits = 9;

// An option as typed, split at its first "=".
struct Option {
    std::string_view name;
    std::optional<std::string_view> value;
};

// Splits "--name=value" into its name and value.
Option SplitOption(std::string_view word) {
    const size_t equals = word.find('=');
    if (equals == std::string_view::npos) return {word, std::nullopt};
    return {word.substr(0, equals), word.substr(equals + 1)};
}

// The message for an option that does not exist.
UsageError Unknown(std::string_view word) {
    return {"unknown option '" + std::string(word) + "' (see quimbret --help)"};
}

// The word with its leading blanks dropped, as the argument text drops them.
std::string_view WithoutLeadingBlanks(std::string_view word) {
    const size_t first = word.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : word.substr(first);
}

// The state of reading: the command chosen so far and what came with it.
struct Reading {
    CommandLine line;
    bool haveCommand = false;
    bool formatGiven = false;
    bool nameGiven = false;
    std::vector<const char*> nameWords;
};

// Takes one of the commands; a second one is an error.
std::optional<UsageError> TakeCommand(Reading& reading, Command command, std::string_view word) {
    if (reading.haveCommand && reading.line.command != command)
        return UsageError{"option '" + std::string(word) +
                          "' cannot be combined with another command"};
    reading.haveCommand = true;
    reading.line.command = command;
    return std::nullopt;
}

// Reads one option word.
std::optional<UsageError> TakeOption(Reading& reading, std::string_view word) {
    const Option option = SplitOption(word);
    const bool takesValue = option.name == "--format" || option.name == "--purge" ||
                            option.name == "--delete" || option.name == "--picture" ||
                            option.name == "--name";
    if (option.value && !takesValue)
        return UsageError{"option '" + std::string(option.name) + "' takes no value"};
    if (option.name == "--help") return TakeCommand(reading, Command::Help, word);
    if (option.name == "--version") return TakeCommand(reading, Command::Version, word);
    if (option.name == "--list") return TakeCommand(reading, Command::List, word);
    if (option.name == "--check") return TakeCommand(reading, Command::Check, word);
    if (option.name == "--rebuild") return TakeCommand(reading, Command::Rebuild, word);
    if (option.name == "--restore") return TakeCommand(reading, Command::Restore, word);
    if (option.name == "--reset") return TakeCommand(reading, Command::Reset, word);
    if (option.name == "--delete") {
        if (!option.value || option.value->empty())
            return UsageError{"option '--delete' needs a profile name: --delete=NAME"};
        reading.line.name = std::string(*option.value);
        return TakeCommand(reading, Command::Delete, word);
    }
    if (option.name == "--picture") {
        // An empty FILE removes the picture: "--picture=" is a value of its own.
        if (!option.value)
            return UsageError{"option '--picture' needs a file name: --picture=FILE (empty to "
                              "remove the picture)"};
        reading.line.picture = std::string(*option.value);
        return TakeCommand(reading, Command::Picture, word);
    }
    if (option.name == "--name") {
        if (!option.value || option.value->empty())
            return UsageError{"option '--name' needs a profile name: --name=NAME"};
        reading.line.name = std::string(*option.value);
        reading.nameGiven = true;
        return std::nullopt;
    }
    if (option.name == "--dry-run") {
        reading.line.dryRun = true;
        return std::nullopt;
    }
    if (option.name == "--format") {
        if (!option.value) return UsageError{"option '--format' needs a value: tsv or json"};
        if (*option.value == "tsv") {
            reading.line.format = ListFormat::Tsv;
        } else if (*option.value == "json") {
            reading.line.format = ListFormat::Json;
        } else {
            return UsageError{"unknown format '" + std::string(*option.value) + "' (tsv or json)"};
        }
        reading.formatGiven = true;
        return std::nullopt;
    }
    if (option.name == "--purge") {
        if (!option.value)
            return UsageError{"option '--purge' needs a number of days: --purge=DAYS"};
        const auto days = ReadDays(*option.value);
        if (const auto* error = std::get_if<UsageError>(&days)) return *error;
        reading.line.days = std::get<double>(days);
        return TakeCommand(reading, Command::Purge, word);
    }
    return Unknown(word);
}

// Checks that what came with the command fits it.
std::optional<UsageError> CheckCombination(const Reading& reading) {
    const CommandLine& line = reading.line;
    if (reading.formatGiven && line.command != Command::List)
        return UsageError{"option '--format' goes with --list only"};
    const bool changesRecords = line.command == Command::Purge || line.command == Command::Reset ||
                                line.command == Command::Delete || line.command == Command::Picture;
    if (line.dryRun && !changesRecords)
        return UsageError{"option '--dry-run' goes with --purge, --reset, --delete and --picture"};
    if (reading.nameGiven && line.command != Command::Picture)
        return UsageError{"option '--name' goes with --picture only"};
    if (line.command == Command::Picture && !reading.nameGiven)
        return UsageError{"option '--picture' needs the profiles' name: --name=NAME"};
    const bool needsFile = line.command != Command::Help && line.command != Command::Version;
    if (needsFile && line.configurationFile.empty())
        return UsageError{"missing configuration file name (e.g. KELVARO.CFG)"};
    if (!needsFile && !line.configurationFile.empty())
        return UsageError{"unexpected argument '" + line.configurationFile + "'"};
    return std::nullopt;
}

} // namespace

// True when the command line's argument text begins with "--".
bool IsOptionText(int argc, const char* const* argv) {
    return ArgumentText(argc, argv).starts_with("--");
}

// Reads the options and the configuration file name.
std::variant<CommandLine, UsageError> ReadCommandLine(int argc, const char* const* argv) {
    Reading reading;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = WithoutLeadingBlanks(argv[i]);
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && word.starts_with("--")) {
            if (auto error = TakeOption(reading, word)) return *error;
        } else if (!word.empty() || !reading.nameWords.empty()) {
            reading.nameWords.push_back(argv[i]);
        }
    }
    if (!reading.haveCommand) return UsageError{"no command given (see quimbret --help)"};
    // The name words form the argument text as the interactive program forms it.
    std::vector<const char*> nameArgv{"quimbret"};
    nameArgv.insert(nameArgv.end(), reading.nameWords.begin(), reading.nameWords.end());
    reading.line.configurationFile =
        ArgumentText(static_cast<int>(nameArgv.size()), nameArgv.data());
    if (auto error = CheckCombination(reading)) return *error;
    return reading.line;
}

// Reads the days of --purge=DAYS: digits only.
std::variant<double, UsageError> ReadDays(std::string_view text) {
    const bool digitsOnly =
        !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digitsOnly || text.size() > MaxDaysDigits)
        return UsageError{"bad number of days '" + std::string(text) +
                          "' (a whole number from 0 to 999999999)"};
    double days = 0;
    for (const char c : text)
        days = days * 10 + (c - '0');
    return days;
}

} // namespace quimbret
