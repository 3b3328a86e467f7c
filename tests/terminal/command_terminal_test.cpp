// Commands whose output or standard error is a terminal: no byte of a name reaches it as an
// 8-bit control (CSI, OSC, ST), and a long purge shows its progress on standard error there
// (unless its output goes to the same terminal) and nowhere else.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/profiles.h"
#include "support/pty_terminal.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "system/clock.h"

namespace quimbret::test {
namespace {

// How many profiles a long purge goes through.
constexpr int ManyProfiles = 20000;

// A directory with the setup files and many profiles, one in two old enough for --purge=30.
struct ManyProfilesDirectory {
    TempDir dir;
    ManyProfilesDirectory() {
        WriteSetup(dir.path());
        const std::string recent = DateText(DaysBefore(SystemClock().Today(), 1));
        std::vector<ProfileRecord> records;
        for (int n = 1; n <= ManyProfiles; ++n)
            records.push_back(MakeProfile({"USER", n % 2 == 0 ? recent : std::string("01-02-98")}));
        WriteFile(dir / "KELVARO.USR", Concat(records));
    }
};

TEST(CommandOnATerminal, ListWritesEightBitControlBytesEscaped) {
    TempDir dir;
    WriteSetup(dir.path());
    // CSI, OSC and ST in a name, and a picture name holding a byte of the same range.
    WriteFile(dir / "KELVARO.USR", Concat({MakeProfile({"A\x9B"
                                                        "2J\x9D"
                                                        "0;X\x9C",
                                                        "09-01-99", 1, 0, "P\x90.GIF"})}));
    PtyTerminal term(
        {.program = QUIMBRET_BINARY, .args = {"--list", "KELVARO.CFG"}, .workDir = dir.path()});
    ASSERT_EQ(term.WaitExit(), 0);
    const std::string& shown = term.Received();
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_FALSE(byte >= 0x80 && byte <= 0x9F) << "raw byte " << int(byte) << " in " << shown;
    }
    EXPECT_NE(shown.find("A\\x9B2J\\x9D0;X\\x9C\t"), std::string::npos) << shown;
    EXPECT_NE(shown.find("P\\x90.GIF"), std::string::npos) << shown;
    // The output on the same terminal would run into a progress line: none is shown.
    EXPECT_EQ(shown.find("quimbret: pass"), std::string::npos) << shown;
}

TEST(CommandOnATerminal, ALongPurgeShowsItsPhasesOnStandardErrorAndClearsThem) {
    ManyProfilesDirectory files;
    const std::string outPath = files.dir / "out.txt";
    PtyTerminal term({.workDir = files.dir.path()}, [&] {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) return 120;
        ::dup2(out, 1);
        ExecProgram({"--purge=30", "KELVARO.CFG"});
    });
    ASSERT_EQ(term.WaitExit(), 0);
    const std::string& shown = term.Received();
    const std::string total = " of " + std::to_string(ManyProfiles) + " records";
    for (const char* phase : {"quimbret: pass: ", "quimbret: backup: ", "quimbret: rebuild: "}) {
        const size_t at = shown.find(phase);
        ASSERT_NE(at, std::string::npos) << phase << " not shown: " << shown;
        EXPECT_NE(shown.find(total, at), std::string::npos) << shown;
    }
    EXPECT_EQ(term.Row(1), std::string(80, ' ')) << "the line is left standing";
    EXPECT_NE(ReadFile(outPath).find("total\tread=20000\tpurged=10000\tkept=10000"),
              std::string::npos);
}

TEST(CommandOnATerminal, NoProgressWhenStandardErrorIsAFile) {
    ManyProfilesDirectory files;
    RunOptions options{files.dir.path(), {"--purge=30", "KELVARO.CFG"}, ""};
    const RunResult r = RunScripted(options);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.errors, "");
    EXPECT_NE(r.output.find("total\tread=20000\tpurged=10000\tkept=10000"), std::string::npos);
}

} // namespace
} // namespace quimbret::test
