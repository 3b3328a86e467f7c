// A command started where there is no KELVARO.USR (the usual slip: the wrong directory) says
// "File not found" and the directory it looked in, with status 255, and creates nothing: no
// empty profile file, no backup, no lock file. --check still names a TEMP a rebuild left there.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

// The names in a directory.
std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename());
    return names;
}

struct MissingCase {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> beside; // files laid beside, with profiles in them
    std::string out;                 // standard output, the directory's path as DIR/
};

TEST(MissingProfileFile, EveryCommandRefusesAndCreatesNothing) {
    const MissingCase cases[] = {
        {"--list", {"--list", "KELVARO.CFG"}, {}, ""},
        {"--list as JSON", {"--list", "--format=json", "KELVARO.CFG"}, {}, ""},
        {"--check", {"--check", "KELVARO.CFG"}, {}, ""},
        {"--check beside a TEMP",
         {"--check", "KELVARO.CFG"},
         {"TEMP"},
         "stale-temp\t-\tDIR/TEMP\tleft by a rebuild that did not finish, or the replaced file a "
         "program still held\n"},
        {"--purge", {"--purge=30", "KELVARO.CFG"}, {}, ""},
        {"--purge --dry-run", {"--purge=30", "--dry-run", "KELVARO.CFG"}, {}, ""},
        {"--rebuild", {"--rebuild", "KELVARO.CFG"}, {}, ""},
        {"--restore beside a backup", {"--restore", "KELVARO.CFG"}, {"KELVARO.BAK"}, ""},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteSetup(dir.path());
        const std::string profiles = Concat({MakeProfile({"ANN", "01-02-98"})});
        for (const std::string& name : c.beside)
            WriteFile(dir / name, profiles);
        const std::set<std::string> before = Names(dir.path());
        const std::string here = std::filesystem::canonical(dir.path()).string();

        const RunResult r = RunScripted({dir.path(), c.args, ""});

        EXPECT_EQ(r.exitStatus, 255);
        std::string out = c.out;
        if (const size_t at = out.find("DIR/"); at != std::string::npos) out.replace(at, 3, here);
        EXPECT_EQ(r.output, out);
        EXPECT_EQ(r.errors, "quimbret: KELVARO.USR: No such file or directory (File not found): "
                            "not in " +
                                here +
                                "; start quimbret in the directory that holds the KELVARO "
                                "files\n");
        EXPECT_EQ(Names(dir.path()), before);
        for (const std::string& name : c.beside)
            EXPECT_EQ(ReadFile(dir / name), profiles) << name;
    }
}

} // namespace
} // namespace quimbret::test
