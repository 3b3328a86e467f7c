// The bash completion, sourced into a real bash and asked as bash asks it: options, the values
// of --format= (split at "=" as bash splits words by default), and configuration file names;
// the options offered are exactly the ones the program reads and its --help lists.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <variant>

#include "commands/commands.h"
#include "commands/options.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

namespace fs = std::filesystem;

// What the completion offers for the words of a command line, the last one being completed,
// one offer a line in byte order; run in a directory.
std::string Offers(const std::string& dir, const std::string& words) {
    const std::string script = dir + "/ask.sh";
    // "quimbret" is the program just built, as it is the installed one for an operator.
    const std::string binary = QUIMBRET_BINARY;
    WriteFile(script, "PATH='" + binary.substr(0, binary.rfind('/')) +
                          "':$PATH\n"
                          "source '" QUIMBRET_SOURCE_DIR "/completion/quimbret'\n"
                          "COMP_WORDS=(" +
                          words +
                          ")\n"
                          "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
                          "_quimbret\n"
                          "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    const std::string command =
        "cd '" + dir + "' && bash --norc --noprofile ask.sh 2>&1 | LC_ALL=C sort";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    std::string out;
    char buffer[256];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

TEST(BashCompletion, OffersOptionsFormatsAndConfigurationFiles) {
    TempDir dir;
    WriteFile(dir / "KELVARO.CFG", "");
    WriteFile(dir / "other.cfg", "");
    WriteFile(dir / "KELVARO.USR", "");
    fs::create_directory(dir / "KDIR");
    const struct {
        const char* words;
        const char* offers;
    } cases[] = {
        {"quimbret --li", "--list\n"},
        {"quimbret --d", "--delete=\n--dry-run\n"},
        {"quimbret --delete = ''", "\n"},
        {"quimbret --list --format =", "json\ntsv\n"},
        {"quimbret --list --format = j", "json\n"},
        {"quimbret --purge = ''", "\n"},
        {"quimbret --list K", "KDIR\nKELVARO.CFG\n"},
        {"quimbret ''", "KDIR\nKELVARO.CFG\nother.cfg\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Offers(dir.path(), c.words), c.offers) << c.words;
}

// The lines of a text, as a set.
std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

TEST(BashCompletion, OffersEveryOptionTheProgramReadsAndHelpLists) {
    TempDir dir;
    // The options the command line reads, "=" after one that takes a value.
    std::set<std::string> known;
    for (const KnownOption& option : KnownOptions()) {
        const std::string written = std::string(option.name) + (option.takesValue ? "=" : "");
        known.insert(written);
        // Each one is read as an option, not refused as unknown.
        const std::string word = written + (option.takesValue ? "1" : "");
        const char* argv[] = {"quimbret", word.c_str(), "K.CFG"};
        const auto read = ReadCommandLine(3, argv);
        if (const auto* error = std::get_if<UsageError>(&read)) {
            EXPECT_FALSE(error->message.starts_with("unknown option")) << error->message;
        }
    }
    // The options --help lists on lines of their own.
    std::set<std::string> listed;
    std::istringstream help(HelpText());
    for (std::string line; std::getline(help, line);) {
        if (!line.starts_with("  --")) continue;
        const size_t end = line.find_first_of(" =,", 2);
        listed.insert(line.substr(2, end - 2) +
                      (end != std::string::npos && line[end] == '=' ? "=" : ""));
    }
    EXPECT_EQ(listed, known);
    EXPECT_EQ(Lines(Offers(dir.path(), "quimbret --")), known);
    EXPECT_EQ(Lines(Offers(dir.path(), "quimbret --re")),
              (std::set<std::string>{"--rebuild", "--reset", "--restore"}));
}

} // namespace
} // namespace quimbret::test
