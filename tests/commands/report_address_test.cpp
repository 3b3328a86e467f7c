// The fatal report's address tells where in the program a failure arose: the same message raised
// at two places shows two addresses, and one place shows the same address on every run.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

const std::string Refused = "Path/File access error";

// The address the menu reports when the configuration file named is a directory.
std::string ConfigurationIsADirectory() {
    TempDir dir;
    std::filesystem::create_directory(dir / "SETUP.CFG");
    const RunResult r = RunScripted({dir.path(), {"SETUP.CFG"}, ""});
    EXPECT_EQ(r.exitStatus, 255);
    return ReportAddress(r.output, Refused);
}

// The address the menu reports when Reset questions finds a directory at KELVARO.USR.
std::string ProfilesAreADirectory() {
    TempDir dir;
    WriteSetup(dir.path());
    std::filesystem::create_directory(dir / "KELVARO.USR");
    const RunResult r = RunScripted({dir.path(), {"KELVARO.CFG"}, "3\r"});
    EXPECT_EQ(r.exitStatus, 255);
    return ReportAddress(r.output, Refused);
}

TEST(ReportAddress, EachRaisingPlaceHasItsOwn) {
    const std::string configuration = ConfigurationIsADirectory();
    const std::string profiles = ProfilesAreADirectory();
    ASSERT_FALSE(configuration.empty()) << "no report line for the configuration file";
    ASSERT_FALSE(profiles.empty()) << "no report line for KELVARO.USR";
    EXPECT_NE(configuration, profiles);
    // Nothing of the run (where the program was loaded, the directory) goes into the address.
    EXPECT_EQ(ConfigurationIsADirectory(), configuration);
}

} // namespace
} // namespace quimbret::test
