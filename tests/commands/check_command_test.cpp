// --check over a table of damaged files: each kind of trouble gives its one line and status 1,
// a clean file gives nothing and status 0, and nothing is changed or created.

#include <gtest/gtest.h>

#include <filesystem>

#include "command_fixture.h"
#include "support/record_compare.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

// One file to check: the findings expected for it and the files placed around it.
struct DamageCase {
    const char* title;
    std::string bytes;                   // KELVARO.USR
    std::vector<std::string> otherFiles; // files made beside it (PICS/ for pictures)
    std::string findings;                // the lines --check prints
};

// Names the case in test output.
void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.title;
}

// A profile that --check finds nothing wrong with: a valid date and a picture that each test
// creates in PICS.
const ProfileRecord Good = MakeProfile({"GOOD", "09-01-99", 1, 0, "FACE.GIF"});

class CheckDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CheckDamage, FindsEachKindOfTrouble) {
    const DamageCase c = GetParam();
    CommandBench bench;
    // PICS is the picture directory that the fixture's KELVARO.CFG names, so Good's FACE.GIF
    // exists there.
    std::filesystem::create_directory(bench.directory / "PICS");
    WriteFile(bench.directory / "PICS/FACE.GIF", "gif");
    WriteFile("KELVARO.USR", c.bytes);
    for (const std::string& name : c.otherFiles)
        WriteFile(bench.directory / name, "left over");
    CommandLine line;
    line.command = Command::Check;

    const CommandOutcome result = bench.Run(line);

    // A stale TEMP is named by its full path, found where the rebuild makes it.
    std::string findings = c.findings;
    // The expected text holds only the name after "\t-\t". The canonical directory path is
    // inserted after the first "\t-\t", so "stale-temp\t-\tTEMP" becomes
    // "stale-temp\t-\t/real/dir/TEMP". The canonical form resolves symlinks in the scratch path.
    const std::string here = std::filesystem::canonical(bench.directory.path()).string() + "/";
    if (const size_t at = findings.find("\t-\t"); at != std::string::npos)
        findings.insert(at + 3, here);
    EXPECT_EQ(result.out, findings);
    // Any finding gives ExitFound; none gives ExitSuccess.
    EXPECT_EQ(result.status, findings.empty() ? ExitSuccess : ExitFound);
    // --check must leave the profile file's records unchanged.
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), c.bytes));
}

// Records are numbered from 1. Four stray bytes after one whole record are reported as record 2.
// LEAP (02-29-96) passes because 1996 is a leap year. A fourth value of 1 or -1 gives
// deleted-waiting, and GONE's impossible date is then not reported as well. The WILDCARD and LOWER
// CASE pictures give no finding, while A|B.GIF is refused as a bad name. The lambda names each
// instance by its title.
INSTANTIATE_TEST_SUITE_P(
    Files, CheckDamage,
    ::testing::Values(DamageCase{"Clean", Concat({Good, Good}), {}, ""},
                      DamageCase{"PartialRecord",
                                 Concat({Good}) + "HALF",
                                 {},
                                 "partial-record\t2\t4 bytes after the last whole record\n"},
                      DamageCase{
                          "ImpossibleDates",
                          Concat({MakeProfile({"FEB", "02-30-99"}), MakeProfile({"BLANK", ""}),
                                  MakeProfile({"LEAP", "02-29-96"}),
                                  MakeProfile({"LETTERS", "AB-CD-EF"})}),
                          {},
                          "impossible-date\t1\tFEB\t02-30-99\n"
                          "impossible-date\t2\tBLANK\tblank date\n"
                          "impossible-date\t4\tLETTERS\tAB-CD-EF\n"},
                      DamageCase{"DeletedWaiting",
                                 Concat({Good, MakeProfile({"GONE", "02-30-99", 1, 1}),
                                         MakeProfile({"ALSO GONE", "09-01-99", 1, -1})}),
                                 {},
                                 "deleted-waiting\t2\tGONE\n"
                                 "deleted-waiting\t3\tALSO GONE\n"},
                      DamageCase{"MissingPictures",
                                 Concat({MakeProfile({"NO FILE", "09-01-99", 1, 0, "EVE.GIF"}),
                                         MakeProfile({"WILDCARD", "09-01-99", 1, 0, "F*.GIF"}),
                                         MakeProfile({"LOWER CASE", "09-01-99", 1, 0, "face.gif"}),
                                         MakeProfile({"BAD NAME", "09-01-99", 1, 0, "A|B.GIF"})}),
                                 {},
                                 "missing-picture\t1\tNO FILE\tEVE.GIF\tno such file\n"
                                 "missing-picture\t4\tBAD NAME\tA|B.GIF\tBad file name\n"},
                      DamageCase{"StaleTemp",
                                 Concat({Good}),
                                 {"TEMP"},
                                 "stale-temp\t-\tTEMP\tleft by a rebuild that did not finish, or "
                                 "the replaced file a program still held\n"}),
    [](const auto& tc) { return tc.param.title; });

} // namespace
} // namespace quimbret::test
