// quimbret --restore: the backup put back in the file's place and the replaced file kept as the
// new backup; a missing, broken or unreadable backup refused with nothing changed.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

TEST(RestoreCommand, PutsTheBackupBackAndKeepsTheReplacedFileAsTheBackup) {
    TempDir dir;
    WriteSetup(dir.path());
    const std::string before =
        Concat({MakeProfile({"OLD", "01-02-98"}), MakeProfile({"RECENT", "09-10-99"})});
    WriteFile(dir / "KELVARO.USR", before);
    // The purge is run only to produce a changed KELVARO.USR and a backup of the earlier state;
    // 191 checks that it did change the file.
    const RunResult purge = RunScripted({dir.path(), {"--purge=30", "KELVARO.CFG"}, ""});
    ASSERT_EQ(purge.exitStatus, 0) << purge.errors;
    const std::string afterPurge = ReadFile(dir / "KELVARO.USR");
    ASSERT_NE(afterPurge, before);

    const RunResult r = RunScripted({dir.path(), {"--restore", "KELVARO.CFG"}, ""});
    EXPECT_EQ(r.exitStatus, 0) << r.errors;
    // records=2 counts the two profiles put back from the backup.
    EXPECT_EQ(r.output, "restored\trecords=2\n");
    EXPECT_EQ(ReadFile(dir / "KELVARO.USR"), before);
    EXPECT_EQ(ReadFile(dir / "KELVARO.BAK"), afterPurge);
    // No scratch file named TEMP may remain after the swap.
    EXPECT_FALSE(Exists(dir / "TEMP"));
}

// Each case sets up one state of KELVARO.BAK and gives the exact standard-error text a refusal
// must produce.
struct BrokenBackupCase {
    const char* what;
    bool present;      // a KELVARO.BAK stands beside the file
    bool fifo;         // ... and it is a FIFO that nobody writes to
    std::string tail;  // bytes after its whole records
    const char* error; // what standard error says
};

TEST(RestoreCommand, AMissingOrBrokenBackupIsRefusedWithNothingChanged) {
    // In the partial-record case, one whole 971-byte record plus the 4 bytes of "TAIL" makes 975,
    // the size the message reports.
    const BrokenBackupCase cases[] = {
        {"no backup", false, false, "",
         "quimbret: KELVARO.BAK: No such file or directory (File not "
         "found): no backup to put back; nothing was changed\n"},
        {"a FIFO, which is never opened", true, true, "",
         "quimbret: KELVARO.BAK: Permission denied (Path/File access error): not a file that "
         "can be put back; nothing was changed\n"},
        {"a partial record", true, false, "TAIL",
         "quimbret: KELVARO.BAK: Path/File access error: not whole 971-byte records (975 "
         "bytes); nothing was changed\n"},
    };
    for (const BrokenBackupCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteSetup(dir.path());
        const std::string now = Concat({MakeProfile({"NOW", "09-10-99"})});
        WriteFile(dir / "KELVARO.USR", now);
        // The backup bytes are built for every case but written only when a regular backup file is
        // present.
        const std::string backup = Concat({MakeProfile({"THEN", "09-10-99"})}) + c.tail;
        if (c.fifo) {
            // A plain blocking open of a FIFO for reading waits for a writer, and none exists
            // here. The limit at 234 bounds the run, and r.hung reports a stall.
            ASSERT_EQ(mkfifo((dir / "KELVARO.BAK").c_str(), 0644), 0);
        } else if (c.present) {
            WriteFile(dir / "KELVARO.BAK", backup);
        }
        RunOptions options{dir.path(), {"--restore", "KELVARO.CFG"}, ""};
        options.limit = std::chrono::seconds(10);
        const RunResult r = RunScripted(options);
        EXPECT_FALSE(r.hung) << "held its turn for ever on the backup's open";
        EXPECT_EQ(r.exitStatus, 255);
        EXPECT_EQ(r.errors, c.error);
        EXPECT_EQ(ReadFile(dir / "KELVARO.USR"), now);
        // The backup is compared only when it is a regular file; reading the FIFO would block the
        // test itself.
        if (c.present && !c.fifo) {
            EXPECT_EQ(ReadFile(dir / "KELVARO.BAK"), backup);
        }
        // A refused restore must also leave no scratch file behind.
        EXPECT_FALSE(Exists(dir / "TEMP"));
    }
}

} // namespace
} // namespace quimbret::test
