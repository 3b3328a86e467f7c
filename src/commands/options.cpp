// Reading the command line's options into one command and its configuration file.

#include "commands/options.h"

#include <array>
#include <optional>
#include <vector>

#include "console/menu.h"

namespace quimbret {

namespace {

constexpr size_t MaxDaysDigits = 9;

// The long options, in the order --help lists them. A new option is one more line here, its
// reading in TakeOption and its line in --help; bash completion takes it from --help.
constexpr auto Options = std::to_array<KnownOption>({
    {"--list", false},
    {"--format", true},
    {"--purge", true},
    {"--dry-run", false},
    {"--rebuild", false},
    {"--restore", false},
    {"--check", false},
    {"--reset", false},
    {"--delete", true},
    {"--picture", true},
    {"--name", true},
    {"--help", false},
    {"--version", false},
});

// The long option of that name, if the command line has one.
const KnownOption* FindOption(std::string_view name) {
    for (const KnownOption& option : Options)
        if (option.name == name) return &option;
    return nullptr;
}

// The long option a short one stands for, or the word itself.
std::string_view LongForm(std::string_view word) {
    if (word == "-h") return "--help";
    if (word == "-V") return "--version";
    return word;
}

// The first word of the command line that is not blank, blanks before it dropped.
std::string_view FirstWord(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        const size_t first = word.find_first_not_of(' ');
        if (first != std::string_view::npos) return word.substr(first);
    }
    return {};
}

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
    const KnownOption* known = FindOption(option.name);
    if (known == nullptr) return Unknown(word);
    if (option.value && !known->takesValue)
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

// The message for the words after the one a command takes (a configuration file name, or none).
UsageError ExtraWords(const std::vector<const char*>& words, size_t from, bool takesFile) {
    std::string listed;
    for (size_t i = from; i < words.size(); ++i)
        listed += (i == from ? "'" : " '") + std::string(words[i]) + "'";
    const bool several = words.size() - from > 1;
    return {std::string(several ? "unexpected arguments " : "unexpected argument ") + listed +
            (takesFile ? " (a command takes one configuration file)" : "")};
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
    if (needsFile && reading.nameWords.empty())
        return UsageError{"missing configuration file name (e.g. KELVARO.CFG)"};
    const size_t allowed = needsFile ? 1 : 0;
    if (reading.nameWords.size() > allowed)
        return ExtraWords(reading.nameWords, allowed, needsFile);
    return std::nullopt;
}

} // namespace

// Every long option the command line reads.
std::span<const KnownOption> KnownOptions() {
    return Options;
}

// True when the command line's argument text begins with "--", or its first word is -h or -V.
bool IsOptionText(int argc, const char* const* argv) {
    const std::string_view first = FirstWord(argc, argv);
    return first.starts_with("--") || LongForm(first) != first;
}

// Reads the options and the configuration file name.
std::variant<CommandLine, UsageError> ReadCommandLine(int argc, const char* const* argv) {
    Reading reading;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = WithoutLeadingBlanks(argv[i]);
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && word.starts_with("-") && word != "-") {
            if (auto error = TakeOption(reading, LongForm(word))) return *error;
        } else if (!word.empty()) { // a blank word, as an empty variable gives, names nothing
            reading.nameWords.push_back(argv[i]);
        }
    }
    if (!reading.haveCommand) return UsageError{"no command given (see quimbret --help)"};
    if (auto error = CheckCombination(reading)) return *error;
    // The file name is upper-cased and its leading blanks dropped, as the menu forms its
    // argument text.
    if (!reading.nameWords.empty()) {
        const char* nameArgv[] = {"quimbret", reading.nameWords.front()};
        reading.line.configurationFile = ArgumentText(2, nameArgv);
    }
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
