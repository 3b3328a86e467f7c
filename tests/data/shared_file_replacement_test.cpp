// The replacement's last look reads the file again only when something can have changed it:
// nobody else holding the file at a moment after the watch began, and nobody opening it since,
// leaves nothing to take in; an open of any kind, a holder at the start or a file system without
// leases makes the look happen. The copy here counts the looks.

#include "files/shared_file_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "data/data_fixture.h"
#include "files/file_copy.h"
#include "files/file_handle.h"
#include "files/file_io.h"
#include "files/process_holders.h"

namespace quimbret::test {
namespace {

// A whole copy of the file that counts how often it is brought up to date, and acts once the
// first copy is made.
class CountingCopy final : public ReplacementCopy {
  public:
    std::function<void()> afterCopy;
    int takeIns = 0;

    // Copies the whole file, then acts.
    void CopyAll(int source, int scratch) override {
        CopyContents(source, scratch, CopyMethod::ReadWrite);
        if (afterCopy) afterCopy();
    }
    // Copies the whole file again and counts the look.
    int64_t TakeInChanges(int source, int scratch) override {
        ++takeIns;
        TruncateFile(scratch, 0);
        CopyContents(source, scratch, CopyMethod::ReadWrite);
        return 0;
    }
};

struct LookCase {
    const char* what;
    bool leases;
    bool heldAtStart;      // another process holds the file when the replacement begins
    bool openedAfterCopy;  // another process opens the file for reading, then closes it
    int lastLooks;         // the looks that read the file
    const char* keepOldAs; // the name the replaced file is kept under ("" removes it)
};

TEST(SharedFileReplacement, TheLastLookReadsTheFileOnlyWhenSomethingCanHaveChangedIt) {
    const LookCase cases[] = {
        {"nobody touches the file", true, false, false, 0, ""},
        {"nobody touches the file, the old one kept", true, false, false, 0, "KEPT"},
        {"another open of the file after the copy", true, false, true, 1, ""},
        {"another process holds it at the start", true, true, false, 1, ""},
        {"no leases", false, false, false, 1, ""},
    };
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.what);
        InFreshDirectory here;
        const std::string before = Concat(Profiles(6));
        WriteFile(here / "KELVARO.USR", before);
        int release[2];
        ASSERT_EQ(pipe(release), 0);
        pid_t holder = 0;
        if (c.heldAtStart) {
            holder = StartChild([&] {
                const int fd = open("KELVARO.USR", O_RDONLY);
                char byte = 0;
                if (fd < 0 || read(release[0], &byte, 1) != 1) _exit(1);
                close(fd);
            });
            // The holder has the file open once /proc shows it.
            const FileIdentity file = IdentityAt(here / "KELVARO.USR").value();
            for (int i = 0; i < 5000 && !OthersHoldFile(file, -1); ++i)
                usleep(200);
        }
        CountingCopy copy;
        copy.afterCopy = [&] {
            if (c.openedAfterCopy) {
                const int fd = open((here / "KELVARO.USR").c_str(), O_RDONLY);
                ASSERT_GE(fd, 0);
                close(fd);
            }
            if (holder) {
                ASSERT_EQ(write(release[1], "g", 1), 1);
                EXPECT_EQ(WaitChild(holder), 0);
            }
        };
        ReplacementSettings settings;
        settings.leases = c.leases;
        settings.keepOldAs = c.keepOldAs;
        const int fd = open((here / "KELVARO.USR").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        const ReplaceResult result = ReplaceOpenFile(fd, here / "KELVARO.USR", copy, settings);
        close(fd);
        EXPECT_EQ(result.outcome, ReplaceOutcome::Done);
        EXPECT_EQ(result.replacedFileName, c.keepOldAs);
        if (*c.keepOldAs) {
            EXPECT_EQ(ReadFile(here / c.keepOldAs), before);
        }
        EXPECT_FALSE(Exists(here / "TEMP"));
        EXPECT_EQ(copy.takeIns, c.lastLooks);
        EXPECT_EQ(ReadFile(here / "KELVARO.USR"), before);
        close(release[0]);
        close(release[1]);
    }
}

} // namespace
} // namespace quimbret::test
