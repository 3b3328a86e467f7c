// The rebuild under faults, against real files: a full disk, kills at random moments,
// another process writing during the copy, a directory it may not write.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/data_fixture.h"
#include "data/profile_file.h"
#include "data/rebuild.h"
#include "support/record_compare.h"

namespace quimbret::test {
namespace {

TEST(RebuildFault, AFullDiskLeavesTheProfileFileUnchanged) {
    InFreshDirectory here;
    const std::string before = Concat(Profiles(400));
    // No byte at all, a limit inside the first block written, one inside the second.
    for (const long long limit : {0LL, 50000LL, 300000LL}) {
        WriteFile(here / "KELVARO.USR", before);
        const int status = RunInChild([] { RebuildHere(); }, {.fileSizeLimit = limit});
        EXPECT_EQ(status, static_cast<int>(ErrorCode::DiskFull)) << "limit " << limit;
        EXPECT_TRUE(SameProfiles(ReadFile(here / "KELVARO.USR"), before)) << "limit " << limit;
        EXPECT_FALSE(Exists(here / "TEMP")) << "limit " << limit;
    }
}

TEST(RebuildFault, AKillAtAnyMomentLeavesTheOldFileOrTheNewOneWhole) {
    InFreshDirectory here;
    const auto records = Profiles(3000, true);
    const std::string before = Concat(records);
    const std::string after = Concat(Kept(records));

    // How long one whole rebuild takes here, so the kills spread over all of it.
    WriteFile(here / "KELVARO.USR", before);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunInChild([] { RebuildHere(); }), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(SameProfiles(ReadFile(here / "KELVARO.USR"), after));
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count() * 5 / 4;

    std::mt19937 random(20240611);
    std::uniform_int_distribution<long long> moment(0, span);
    int oldSeen = 0, newSeen = 0;
    for (int round = 0; round < 50; ++round) {
        WriteFile(here / "KELVARO.USR", before);
        const pid_t child = StartChild([] { RebuildHere(); });
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(child, SIGKILL);
        WaitChild(child);
        const std::string now = ReadFile(here / "KELVARO.USR");
        if (now == before) {
            ++oldSeen;
        } else if (now == after) {
            ++newSeen;
        } else {
            ADD_FAILURE() << "round " << round << ": KELVARO.USR holds " << now.size()
                          << " bytes, neither the old file nor the new one";
        }
    }
    RecordProperty("old", oldSeen);
    RecordProperty("new", newSeen);

    // A scratch file a kill left behind is cleared by the next rebuild.
    WriteFile(here / "KELVARO.USR", before);
    ASSERT_EQ(RunInChild([] { RebuildHere(); }), 0);
    EXPECT_TRUE(SameProfiles(ReadFile(here / "KELVARO.USR"), after));
    EXPECT_FALSE(Exists(here / "TEMP"));
}

// Reads one byte from a pipe; false when the other end is gone.
bool Receive(int fd) {
    char byte;
    return read(fd, &byte, 1) == 1;
}

// Writes one byte to a pipe.
void Send(int fd) {
    const char byte = 1;
    ASSERT_EQ(write(fd, &byte, 1), 1);
}

TEST(RebuildFault, WhatAnotherProcessWritesDuringTheCopyIsKept) {
    InFreshDirectory here;
    auto records = Profiles(40, true);
    WriteFile(here / "KELVARO.USR", Concat(records));
    ProfileRecord changed = records[2];
    StoreText(changed, fields::pictureFile, "NEW.GIF");
    ProfileRecord marked = records[4];
    marked.SetDeletedFlag(1);
    const std::vector<ProfileRecord> appended = {Profile(41), Profile(42), Profile(43, 1)};

    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    // The other program: waits for its moment, then changes a record, marks one deleted and
    // appends three, each written whole through its own descriptor.
    const pid_t writer = StartChild([&] {
        close(go[1]);
        close(done[0]);
        if (!Receive(go[0])) _exit(1);
        const int fd = open("KELVARO.USR", O_RDWR);
        auto put = [&](int64_t number, const ProfileRecord& record) {
            if (pwrite(fd, record.bytes.data(), RecordSize,
                       static_cast<off_t>((number - 1) * static_cast<int64_t>(RecordSize))) !=
                static_cast<ssize_t>(RecordSize))
                _exit(2);
        };
        put(3, changed);
        put(5, marked);
        for (size_t i = 0; i < appended.size(); ++i)
            put(41 + static_cast<int64_t>(i), appended[i]);
        close(fd);
        const char byte = 1;
        if (write(done[1], &byte, 1) != 1) _exit(3);
    });
    close(go[0]);
    close(done[1]);

    RebuildSettings settings;
    settings.chunkRecords = 8;
    settings.afterChunk = [&](int attempt, int64_t read) {
        if (attempt == 1 && read == 16) {
            Send(go[1]);
            EXPECT_TRUE(Receive(done[0])) << "the writer ended before its work was done";
        }
    };
    RebuildHere(settings);
    close(go[1]);
    close(done[0]);
    EXPECT_EQ(WaitChild(writer), 0);

    records[2] = changed;
    records[4] = marked;
    records.insert(records.end(), appended.begin(), appended.end());
    EXPECT_TRUE(SameProfiles(ReadFile(here / "KELVARO.USR"), Concat(Kept(records))));
}

TEST(RebuildFault, ADirectoryItMayNotWriteStopsItBeforeAnyChange) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    InFreshDirectory here;
    const std::string before = Concat(Profiles(10, true));
    WriteFile(here / "KELVARO.USR", before);
    chmod((here / "KELVARO.USR").c_str(), 0666);
    chmod(here.dir.path().c_str(), 0555);
    const int status = RunInChild([] { RebuildHere(); }, {.user = NobodyId});
    OpenToEveryone(here.dir.path());
    EXPECT_EQ(status, static_cast<int>(ErrorCode::PathFileAccessError));
    EXPECT_TRUE(SameProfiles(ReadFile(here / "KELVARO.USR"), before));
    EXPECT_FALSE(Exists(here / "TEMP"));
}

} // namespace
} // namespace quimbret::test
