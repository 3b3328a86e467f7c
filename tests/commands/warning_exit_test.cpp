// Work that counts but did not go cleanly ends with status 0 and a "quimbret: warning:" line on
// standard error, written by the program itself on its way out: --restore puts the backup back
// even when the replaced file cannot take the immutable KELVARO.BAK's name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

// Sets or clears the immutable flag of a file; false where the file system or the user may not.
bool SetImmutable(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

TEST(WarningAtTheEnd, ARestoreBesideAnImmutableBackupEndsWithStatusZeroAndAWarning) {
    TempDir dir;
    WriteSetup(dir.path());
    const std::string now = Concat({MakeProfile({"NOW", "09-10-99"})});
    const std::string then =
        Concat({MakeProfile({"THEN", "09-10-99"}), MakeProfile({"EARLIER", "09-01-99"})});
    WriteFile(dir / "KELVARO.USR", now);
    WriteFile(dir / "KELVARO.BAK", then);
    if (!SetImmutable(dir / "KELVARO.BAK", true))
        GTEST_SKIP() << "this file system or user cannot make a file immutable";

    const RunResult r = RunScripted({dir.path(), {"--restore", "KELVARO.CFG"}, ""});
    SetImmutable(dir / "KELVARO.BAK", false);

    EXPECT_EQ(r.signal, 0) << r.errors;
    EXPECT_EQ(r.exitStatus, 0) << r.errors;
    EXPECT_EQ(r.output, "restored\trecords=2\n");
    EXPECT_EQ(r.errors.rfind("quimbret: warning: KELVARO.BAK: ", 0), 0u) << r.errors;
    EXPECT_EQ(ReadFile(dir / "KELVARO.USR"), then);
    EXPECT_EQ(ReadFile(dir / "KELVARO.BAK"), then);
}

} // namespace
} // namespace quimbret::test
