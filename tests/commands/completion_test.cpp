// The bash completion, sourced into a real bash and asked as bash asks it: options, the values
// of --format= (split at "=" as bash splits words by default), and configuration file names.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

namespace fs = std::filesystem;

// What the completion offers for the words of a command line, the last one being completed,
// one offer a line in byte order; run in a directory.
std::string Offers(const std::string& dir, const std::string& words) {
    const std::string script = dir + "/ask.sh";
    WriteFile(script, "source '" QUIMBRET_SOURCE_DIR "/completion/quimbret'\n"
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

} // namespace
} // namespace quimbret::test
