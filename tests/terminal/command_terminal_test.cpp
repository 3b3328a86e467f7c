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

// True when a text holds a C1 control: a byte from 0x80 to 0x9F that is not part of a UTF-8
// sequence, or the UTF-8 encoding of U+0080 to U+009F.
bool HoldsC1Control(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t length = byte < 0x80    ? 1
                              : byte >= 0xF0 ? 4
                              : byte >= 0xE0 ? 3
                              : byte >= 0xC0 ? 2
                                             : 0;
        if (length == 0 && byte <= 0x9F) return true; // a byte outside any UTF-8 sequence
        if (length == 2 && byte == 0xC2 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
        i += length == 0 ? 1 : length;
    }
    return false;
}

TEST(CommandOnATerminal, ListWritesNoEightBitControlToTheTerminal) {
    // A name whose bytes, written as they are, would be CSI, OSC and ST to a terminal in 8-bit
    // mode, and a picture name holding a byte of the same range. In a UTF-8 locale they are the
    // code page 437 letters in UTF-8 (no C1 character among them); in the C locale, which has
    // no such letters, \xHH.
    const struct {
        const char* locale;
        const char* name;
        const char* picture;
    } cases[] = {
        {"C.UTF-8", "A\u00A22J\u00A50;X\u00A3\t", "P\u00C9.GIF"},
        {"C", "A\\x9B2J\\x9D0;X\\x9C\t", "P\\x90.GIF"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteSetup(dir.path());
        WriteFile(dir / "KELVARO.USR", Concat({MakeProfile({"A\x9B"
                                                            "2J\x9D"
                                                            "0;X\x9C",
                                                            "09-01-99", 1, 0, "P\x90.GIF"})}));
        PtyTerminal term({.program = QUIMBRET_BINARY,
                          .args = {"--list", "KELVARO.CFG"},
                          .workDir = dir.path(),
                          .locale = c.locale});
        ASSERT_EQ(term.WaitExit(), 0);
        const std::string& shown = term.Received();
        EXPECT_NE(shown.find(c.name), std::string::npos) << c.locale << ": " << shown;
        EXPECT_NE(shown.find(c.picture), std::string::npos) << c.locale << ": " << shown;
        EXPECT_FALSE(HoldsC1Control(shown)) << c.locale << ": " << shown;
        // The output on the same terminal would run into a progress line: none is shown.
        EXPECT_EQ(shown.find("quimbret: pass"), std::string::npos) << shown;
    }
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
    EXPECT_NE(
        ReadFile(outPath).find("total\tread=20000\tpurged=10000\talready_deleted=0\tkept=10000"),
        std::string::npos);
}

TEST(CommandOnATerminal, NoProgressWhenStandardErrorIsAFile) {
    ManyProfilesDirectory files;
    RunOptions options{files.dir.path(), {"--purge=30", "KELVARO.CFG"}, ""};
    const RunResult r = RunScripted(options);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.errors, "");
    EXPECT_NE(r.output.find("total\tread=20000\tpurged=10000\talready_deleted=0\tkept=10000"),
              std::string::npos);
}

} // namespace
} // namespace quimbret::test
