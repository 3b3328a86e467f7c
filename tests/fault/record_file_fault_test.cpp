// The record file and the text reader under faults: a file-size limit reached in the middle
// of a record, and files and directories an unprivileged user may not touch.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "data/data_fixture.h"
#include "data/record_file.h"
#include "data/text_input.h"
#include "support/record_compare.h"

namespace quimbret::test {
namespace {

// Exit status of a child whose failing write left its channel open.
constexpr int ChannelLeftOpen = 252;

TEST(RecordFileFault, ARecordWrittenOnlyInPartIsDiskFullAndClosesTheFile) {
    InFreshDirectory here;
    const std::string before = Concat(Profiles(2));
    // The limit falls inside record 3, or exactly at its start.
    for (const long long limit :
         {static_cast<long long>(2 * RecordSize + 100), static_cast<long long>(2 * RecordSize)}) {
        WriteFile(here / "KELVARO.USR", before);
        const int status = RunInChild(
            [] {
                RecordFiles files;
                files.OpenRecordFile("KELVARO.USR", ProfileChannel);
                try {
                    files.WriteRecord(ProfileChannel, 3, Profile(3));
                } catch (const Failure&) {
                    if (files.Descriptor(ProfileChannel) != -1) _exit(ChannelLeftOpen);
                    throw;
                }
            },
            {.fileSizeLimit = limit});
        EXPECT_EQ(status, static_cast<int>(ErrorCode::DiskFull)) << "limit " << limit;
        EXPECT_TRUE(SameProfiles(ReadFile(here / "KELVARO.USR").substr(0, before.size()), before));
    }
}

struct DeniedCase {
    const char* what;
    std::function<void()> body;
    ErrorCode code;
};

TEST(RecordFileFault, RefusalsToAnUnprivilegedUserCarryTheirMessages) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    InFreshDirectory here;
    OpenToEveryone(here.dir.path());
    mkdir((here / "LOCKED").c_str(), 0555);
    WriteFile(here / "KELVARO.USR", Concat(Profiles(1)));
    chmod((here / "KELVARO.USR").c_str(), 0444);
    WriteFile(here / "SECRET.CFG", "LINE\r\n");
    chmod((here / "SECRET.CFG").c_str(), 0000);
    const DeniedCase cases[] = {
        {"a read-only profile file",
         [] { RecordFiles().OpenRecordFile("KELVARO.USR", ProfileChannel); },
         ErrorCode::PathFileAccessError},
        {"a missing file in a directory it may not write",
         [] { RecordFiles().OpenRecordFile("LOCKED\\KELVARO.USR", ProfileChannel); },
         ErrorCode::PathFileAccessError},
        {"a text file it may not read", [] { TextInputFile::Open("SECRET.CFG"); },
         ErrorCode::PathFileAccessError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunInChild(c.body, {.user = NobodyId}), static_cast<int>(c.code)) << c.what;
    EXPECT_FALSE(Exists(here / "LOCKED/KELVARO.USR"));
}

} // namespace
} // namespace quimbret::test
