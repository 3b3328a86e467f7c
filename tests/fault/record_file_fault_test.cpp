// The record file and the text reader under faults: a file-size limit reached in the middle
// of a record, and files and directories an unprivileged user may not touch.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "data/data_fixture.h"
#include "data/profile_file.h"
#include "data/text_input.h"
#include "support/record_compare.h"

namespace quimbret::test {
namespace {

// Each limit gets a freshly written three-record file. The change to record 3 must end in a child
// with DiskFull, and the file must still hold its three profiles. Record 3 starts at byte 2 *
// RecordSize, so the first limit falls 100 bytes into it.
TEST(RecordFileFault, AChangeTheSizeLimitWouldCutIsDiskFullAndWritesNothing) {
    InFreshDirectory here;
    const std::string before = Concat(Profiles(3));
    // The limit falls inside record 3 before the picture field, or exactly at its start.
    for (const long long limit :
         {static_cast<long long>(2 * RecordSize + 100), static_cast<long long>(2 * RecordSize)}) {
        WriteFile(here / "KELVARO.USR", before);
        const int status = RunInChild(
            [] {
                ChangeSettings settings;
                settings.keepBackup = false;
                ProfileFile file = ProfileFile::OpenShared(settings);
                // The callback stores NEW.GIF in record 3's picture field and returns true, so a
                // write is attempted and the size limit cuts it.
                file.ChangeRecord(3, {fields::pictureFile, [](int64_t, ProfileRecord& record) {
                                          StoreText(record, fields::pictureFile, "NEW.GIF");
                                          return true;
                                      }});
            },
            {.fileSizeLimit = limit});
        EXPECT_EQ(status, static_cast<int>(ErrorCode::DiskFull)) << "limit " << limit;
        // Comparing with the original bytes shows that no part of the change reached the file.
        EXPECT_TRUE(SameProfiles(ReadFile(here / "KELVARO.USR"), before));
    }
}

// Each case has a label for failure messages, a body run as an unprivileged child, and the error
// code that child must exit with.
struct DeniedCase {
    const char* what;
    std::function<void()> body;
    ErrorCode code;
};

TEST(RecordFileFault, RefusalsToAnUnprivilegedUserCarryTheirMessages) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    InFreshDirectory here;
    OpenToEveryone(here.dir.path());
    // Mode 0555 lets the child enter LOCKED but not create a file in it.
    mkdir((here / "LOCKED").c_str(), 0555);
    WriteFile(here / "KELVARO.USR", Concat(Profiles(1)));
    chmod((here / "KELVARO.USR").c_str(), 0444);
    WriteFile(here / "SECRET.CFG", "LINE\r\n");
    chmod((here / "SECRET.CFG").c_str(), 0000);
    const DeniedCase cases[] = {
        {"a read-only profile file", [] { ProfileFile::OpenShared(); },
         ErrorCode::PathFileAccessError},
        {"a missing file in a directory it may not write",
         [] {
             // A failed chdir exits with 1, so the case fails instead of opening in the wrong
             // directory.
             if (chdir("LOCKED") != 0) _exit(1);
             ProfileFile::OpenShared();
         },
         ErrorCode::PathFileAccessError},
        {"a text file it may not read", [] { TextInputFile::Open("SECRET.CFG"); },
         ErrorCode::PathFileAccessError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunInChild(c.body, {.user = NobodyId}), static_cast<int>(c.code)) << c.what;
    // The refused open inside LOCKED must not have created a profile file there.
    EXPECT_FALSE(Exists(here / "LOCKED/KELVARO.USR"));
}

} // namespace
} // namespace quimbret::test
