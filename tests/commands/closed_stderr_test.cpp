// Commands started with standard error closed (as from some cron set-ups) that write a
// diagnostic: the line must go nowhere, never into a file the program opened on the free
// descriptor 2, so KELVARO.USR, KELVARO.CFG and the log keep their bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

namespace fs = std::filesystem;

struct ClosedErrorCase {
    const char* what;
    std::vector<std::string> args;
    std::function<void(const TempDir&)> lay; // makes the command fail
    int status;
    const char* fatal; // the log's last line ends with this
};

TEST(ClosedStandardError, ADiagnosticReachesNoFileTheCommandOpened) {
    const std::string profiles = Concat({MakeProfile({"OLD", "01-02-98"}), MakeProfile({"NEW"})});
    const std::string earlier = "2026-01-01T00:00:00+00:00 quimbret[1]: an earlier line\n";
    // clang-format off
    const ClosedErrorCase cases[] = {
        {"a failing --check", {"--check", "KELVARO.CFG"}, [](const TempDir& d) {
             fs::create_directory(d / "PICS");
             fs::create_symlink("PICS", d / "KELVARO.USR");
         }, 255, "KELVARO.USR: Is a directory (Path/File access error)"},
        {"a purge refused by its backup", {"--purge=30", "KELVARO.CFG"}, [&](const TempDir& d) {
             WriteFile(d / "KELVARO.USR", profiles);
             fs::create_directory(d / "KELVARO.BAK");
         }, 255, "KELVARO.BAK: Is a directory (File already exists)"},
    };
    // clang-format on
    for (const ClosedErrorCase& c : cases) {
        TempDir dir;
        WriteSetup(dir.path());
        c.lay(dir);
        WriteFile(dir / "audit.log", earlier);
        const std::string cfg = ReadFile(dir / "KELVARO.CFG");
        const std::string usr =
            fs::is_regular_file(dir / "KELVARO.USR") ? ReadFile(dir / "KELVARO.USR") : "";

        RunOptions options{dir.path(), c.args, ""};
        options.env = {"QUIMBRET_LOG=" + (dir / "audit.log")};
        options.closed = {2};
        const RunResult r = RunScripted(options);

        EXPECT_EQ(r.exitStatus, c.status) << c.what;
        EXPECT_EQ(ReadFile(dir / "KELVARO.CFG"), cfg) << c.what;
        if (fs::is_regular_file(dir / "KELVARO.USR")) {
            EXPECT_TRUE(ReadFile(dir / "KELVARO.USR") == usr) << c.what << ": KELVARO.USR changed";
        }
        // The earlier line, then the run's own lines, the fatal report's line once and last.
        const std::string log = ReadFile(dir / "audit.log");
        ASSERT_EQ(log.substr(0, earlier.size()), earlier) << c.what;
        const std::string added = log.substr(earlier.size());
        EXPECT_EQ(added.find("fatal: "), added.rfind("fatal: ")) << c.what << ": " << added;
        EXPECT_NE(added.find(" quimbret["), std::string::npos) << c.what << ": " << added;
        const std::string tail = std::string(c.fatal) + "\n";
        EXPECT_TRUE(added.size() >= tail.size() &&
                    added.compare(added.size() - tail.size(), tail.size(), tail) == 0)
            << c.what << ": " << added;
        EXPECT_EQ(r.output.find("quimbret: "), std::string::npos) << c.what << ": " << r.output;
    }
}

} // namespace
} // namespace quimbret::test
