#pragma once
// The command line's options: an argument text that begins with "--" (or the word -h or -V) is
// read as options and one configuration file name, never as a file name of its own.

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quimbret {

// What the options ask for.
enum class Command { Help, Version, List, Purge, Rebuild, Restore, Check, Reset, Delete, Picture };
// How --list writes its records.
enum class ListFormat { Tsv, Json };

// A command line read without fault.
struct CommandLine {
    Command command = Command::Help;
    ListFormat format = ListFormat::Tsv; // --list only
    double days = 0;                     // --purge only
    bool dryRun = false;                 // --purge, --reset, --delete and --picture
    std::string name;                    // --delete=NAME and --name=NAME: the profiles' name
    std::string picture;                 // --picture=FILE: the picture name as typed
    std::string configurationFile;       // the file name, upper-cased as the program names files
};

// A command line that cannot be run: the one-line message for standard error.
struct UsageError {
    std::string message;
};

// An option of the command line, as --help lists it and bash completes it.
struct KnownOption {
    std::string_view name; // "--list"
    bool takesValue;       // written "--name=VALUE"
};

// Every long option the command line reads, in the order --help lists them.
std::span<const KnownOption> KnownOptions();
// True when the command line asks for options: its argument text begins with "--", or its first
// word is -h or -V (help and version, as GNU tools take them).
bool IsOptionText(int argc, const char* const* argv);
// Reads the options and the configuration file name. Words beginning with "-" are options, up
// to a word "--" alone (-h and -V stand for --help and --version); the one other word names the
// configuration file, and more words are an error.
std::variant<CommandLine, UsageError> ReadCommandLine(int argc, const char* const* argv);
// Reads the days of --purge=DAYS: a whole number of days, digits only; nothing otherwise.
std::variant<double, UsageError> ReadDays(std::string_view text);

} // namespace quimbret
