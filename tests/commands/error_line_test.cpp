// Lines on standard error stay one printable line each: a control byte from the command line or
// a file name is written as \xHH, whichever path (an option refused, a failure of the menu or of
// a command) writes the line.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

struct LineCase {
    const char* title;
    std::vector<std::string> args;
    std::string escaped; // what the line must show for the control bytes
};

TEST(ErrorLines, WriteControlBytesAsHex) {
    const LineCase cases[] = {
        {"an unknown option", {"--li\x1b[2Jst"}, "'--li\\x1B[2Jst'"},
        {"the menu's missing configuration file", {"A\x01.CFG"}, "A\\x01.CFG: "},
        {"a command's missing configuration file", {"--list", "A\x01.CFG"}, "A\\x01.CFG: "},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        const RunResult r = RunScripted({dir.path(), c.args, ""});
        ASSERT_FALSE(r.errors.empty());
        EXPECT_NE(r.errors.find(c.escaped), std::string::npos) << r.errors;
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
        EXPECT_TRUE(std::none_of(r.errors.begin(), r.errors.end() - 1, [](char ch) {
            return ch >= 0 && ch < ' ';
        })) << r.errors;
    }
}

} // namespace
} // namespace quimbret::test
