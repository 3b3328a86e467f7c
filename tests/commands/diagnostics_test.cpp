// The plain line on standard error for the main failures, interactive and as commands: the
// file, the system's reason and the report's message, once, with status 255.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "command_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

struct FailureCase {
    const char* title;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> args;
    std::string input; // keys, for the interactive program
    long long fileSizeLimit;
    std::string line;        // the line expected on standard error; {DIR} is the directory run in
    bool keepBackup = false; // KELVARO.BAK kept before the first write (off: QUIMBRET_BACKUP=0)
};

// Names the case in test output.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.title;
}

// The setup files with a KELVARO.USR of three records, only the first of them old.
void SetupWithProfiles(const TempDir& dir) {
    // Writes the setup files first, so the profile file is laid beside a complete configuration.
    WriteSetup(dir.path());
    // Read from the system clock when the test runs, so the records of B and C stay recent on
    // whatever day the suite is run.
    const std::string today = DateText(SystemClock().Today());
    WriteFile(dir / "KELVARO.USR", Concat({MakeProfile({"OLD", "01-02-98"}),
                                           MakeProfile({"B", today}), MakeProfile({"C", today})}));
}

// Holds no state: each run takes everything from its FailureCase through GetParam.
class FailureLines : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureLines, NameTheFileAndTheReason) {
    const FailureCase c = GetParam();
    TempDir dir;
    c.setup(dir);
    // Positional fields in the order directory, arguments, keys and file-size limit; -1 is used by
    // every case that sets no limit, as the purge runs elsewhere in these tests do.
    RunOptions options{dir.path(), c.args, c.input, c.fileSizeLimit};
    // Only the KELVARO.BAK case keeps the backup, so that case fails on the backup write and the
    // other purge cases fail on the profile file itself.
    if (!c.keepBackup) options.env.push_back("QUIMBRET_BACKUP=0");
    const RunResult r = RunScripted(options);
    // Every failure in the table, menu or command, must end with status 255.
    EXPECT_EQ(r.exitStatus, 255);
    std::string line = c.line;
    // Only the first {DIR} is replaced, and 5 is its length. The canonical form of the directory
    // is used, so a temporary path reached through a symlink still matches the resolved path in
    // the expected line.
    if (const size_t at = line.find("{DIR}"); at != std::string::npos)
        line.replace(at, 5, std::filesystem::canonical(dir.path()).string());
    // The whole of standard error must be this one line and its line end, so a second report or an
    // extra line fails the case.
    EXPECT_EQ(r.errors, line + "\n");
}

// Each case is named by its title, so titles must be distinct and usable as test names.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailureLines,
    ::testing::Values(
        FailureCase{"MenuMissingConfiguration",
                    [](const TempDir&) {},
                    {"nosuch.cfg"},
                    "",
                    -1,
                    "quimbret: NOSUCH.CFG: No such file or directory (File not found)"},
        FailureCase{"MenuMissingCatalogue",
                    [](const TempDir& d) {
                        WriteSetup(d.path());
                        // The configuration stays in place, so the run gets past it and fails at
                        // the catalogue. Its line adds the directory and a hint that the shorter
                        // lines lack.
                        std::filesystem::remove(d / "KELVARO.DAT");
                    },
                    {"KELVARO.CFG"},
                    "",
                    -1,
                    "quimbret: KELVARO.DAT: No such file or directory (File not found): not in "
                    "{DIR}; start quimbret in the directory that holds the KELVARO files"},
        FailureCase{"MenuCatalogueCutShort",
                    [](const TempDir& d) {
                        WriteSetup(d.path());
                        // A catalogue with less in it than the program reads, so reading runs off
                        // its end.
                        WriteFile(d / "KELVARO.DAT", "first,second");
                    },
                    {"KELVARO.CFG"},
                    "",
                    -1,
                    "quimbret: KELVARO.DAT: Input past end of file"},
        FailureCase{"MenuProfilesAreADirectory",
                    [](const TempDir& d) {
                        WriteSetup(d.path());
                        // A directory stands where the profile file is expected, so opening it
                        // fails with the system's "Is a directory".
                        std::filesystem::create_directory(d / "KELVARO.USR");
                    },
                    {"KELVARO.CFG"},
                    "3\r",
                    -1,
                    "quimbret: KELVARO.USR: Is a directory (Path/File access error)"},
        FailureCase{"MenuKeysRunOut",
                    SetupWithProfiles,
                    {"KELVARO.CFG"},
                    "",
                    -1,
                    "quimbret: Input past end of file"},
        FailureCase{"ListMissingConfiguration",
                    [](const TempDir&) {},
                    {"--list", "nosuch.cfg"},
                    "",
                    -1,
                    "quimbret: NOSUCH.CFG: No such file or directory (File not found)"},
        FailureCase{"PurgeProfilesAreADirectory",
                    [](const TempDir& d) {
                        WriteSetup(d.path());
                        // The same directory case as for the menu, reached through --purge, with
                        // no keys.
                        std::filesystem::create_directory(d / "KELVARO.USR");
                    },
                    {"--purge=30", "KELVARO.CFG"},
                    "",
                    -1,
                    "quimbret: KELVARO.USR: Is a directory (Path/File access error)"},
        FailureCase{"PurgeWriteBeyondTheSizeLimit",
                    [](const TempDir& d) {
                        WriteSetup(d.path());
                        // Two records, one of them old, so the purge has something to write. The
                        // 971-byte limit, shared by the three purge cases, stops that write.
                        WriteFile(d / "KELVARO.USR",
                                  Concat({MakeProfile({"A"}), MakeProfile({"OLD", "01-02-98"})}));
                    },
                    {"--purge=30", "KELVARO.CFG"},
                    "",
                    971,
                    "quimbret: KELVARO.USR: File too large (Disk full)"},
        FailureCase{"PurgeRebuildBeyondTheSizeLimit",
                    SetupWithProfiles,
                    {"--purge=30", "KELVARO.CFG"},
                    "",
                    971,
                    "quimbret: KELVARO.USR: Disk full"},
        FailureCase{"PurgeBackupBeyondTheSizeLimit",
                    SetupWithProfiles,
                    {"--purge=30", "KELVARO.CFG"},
                    "",
                    971,
                    "quimbret: KELVARO.BAK: File too large (Disk full)",
                    true}),
    [](const auto& tc) { return tc.param.title; });

TEST(FailureLines, TheMenuStillShowsTheReportOnItsScreen) {
    // A missing configuration file, and a missing KELVARO.DAT whose plain line says more: the
    // report on the screen is the same for both.
    for (const bool catalogueMissing : {false, true}) {
        TempDir dir;
        if (catalogueMissing) {
            WriteSetup(dir.path());
            // Only the catalogue case lays setup files; the other run has an empty directory and
            // names a configuration that is not there.
            std::filesystem::remove(dir / "KELVARO.DAT");
        }
        // No size limit is given here, so RunOptions keeps its own default.
        const RunResult r =
            RunScripted({dir.path(), {catalogueMissing ? "KELVARO.CFG" : "NOSUCH.CFG"}, ""});
        EXPECT_NE(r.output.find("File not found in module QUIMBRET at address"), std::string::npos)
            << r.output;
        // The plain line goes to standard error only; the screen shows the program's own report
        // and none of the extra hint.
        EXPECT_EQ(r.output.find("quimbret:"), std::string::npos); // the plain line is not on screen
        EXPECT_EQ(r.output.find("KELVARO files"), std::string::npos);
    }
}

} // namespace
} // namespace quimbret::test
