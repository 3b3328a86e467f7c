// Other programs at work while an operation changes records: a record written while the
// backup is kept, a file compacted or cut short, a record lock held. The change is decided and
// written on the record as it is under its lock, so nothing another program did is undone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "operations/operations.h"
#include "operations/ops_fixture.h"

namespace quimbret::test {
namespace {

struct WindowCase {
    const char* what;
    std::vector<ProfileRecord> records;
    std::function<void(ScriptedKeyboard&)> keys;
    std::function<void(Context&)> operation;
    std::function<void()> peer; // what the other program writes while the backup is kept
    std::vector<ProfileRecord> expected;
    bool writes = true; // the operation still writes a change after the other program's write
};

// A record as the other program leaves it: one field set.
ProfileRecord With(ProfileRecord record, Field field, std::string_view text) {
    StoreText(record, field, text);
    return record;
}

// A record as Reset leaves it.
ProfileRecord AfterReset(ProfileRecord record) {
    record.SetActiveFlag(0);
    StoreText(record, fields::resetMark, "Y");
    StoreText(record, fields::answers, "");
    return record;
}

TEST(ChangeWindow, WhatAnotherProgramWritesDuringTheBackupIsKept) {
    const ProfileRecord old = MakeRecord("OLD", "01-01-98");
    const ProfileRecord keep = MakeRecord("KEEP", "09-10-99");
    const ProfileRecord ann = MakeRecord("ANN");
    const ProfileRecord bob = MakeRecord("BOB");
    const ProfileRecord cat = MakeRecord("CAT");
    const WindowCase cases[] = {
        {"a purge, the record renewed meanwhile",
         {old, keep},
         [](ScriptedKeyboard& k) { k.Line("30").Line("y"); },
         PurgeProfiles,
         [] { OtherProgramWrites(1, fields::profileDate, "09-15-99"); },
         {With(old, fields::profileDate, "09-15-99"), keep},
         false},
        {"a delete, the file compacted meanwhile",
         {ann, bob, cat},
         [](ScriptedKeyboard& k) { k.Line("!").Line("D").Line("Q"); },
         ReviewProfiles,
         [&] {
             WriteFile("KELVARO.USR", FileBytes({bob, cat}));
         },
         {bob, cat},
         false},
        {"a picture, an answer written meanwhile",
         {ann},
         [](ScriptedKeyboard& k) { k.Line("!").Line("U").Line(" ").Line(""); },
         ReviewProfiles,
         [] { OtherProgramWrites(1, fields::Answer(2), "PEER ANSWER"); },
         {With(ann, fields::Answer(2), "PEER ANSWER")}},
        {"a reset, a picture set meanwhile",
         {ann},
         [](ScriptedKeyboard& k) { k.Line("x"); },
         ResetQuestions,
         [] { OtherProgramWrites(1, fields::pictureFile, "PEER.GIF"); },
         {With(AfterReset(ann), fields::pictureFile, "PEER.GIF")}},
    };
    for (const WindowCase& c : cases) {
        OperationBench bench;
        WriteFile("KELVARO.USR", FileBytes(c.records));
        WriteFile("KELVARO.BAK", "the last backup");
        bench.context.changes.keepBackup = true;
        int peerWrites = 0;
        AfterBackupDo hook([&] {
            ++peerWrites;
            c.peer();
        });
        bench.context.changes.hooks = &hook;
        c.keys(bench.keys);
        c.operation(bench.context);
        EXPECT_EQ(peerWrites, 1) << c.what;
        EXPECT_EQ(ReadFile("KELVARO.USR"), FileBytes(c.expected)) << c.what;
        // The backup is the file before the operation's first write; an operation that in the
        // end wrote nothing leaves the last one.
        EXPECT_TRUE(ReadFile("KELVARO.BAK") ==
                    (c.writes ? FileBytes(c.records) : std::string("the last backup")))
            << c.what;
    }
}

TEST(ChangeWindow, AFileCutShortEndsThePassWhereItNowEnds) {
    const std::vector<ProfileRecord> old = {MakeRecord("OLD1", "01-01-98"),
                                            MakeRecord("OLD2", "01-01-98"),
                                            MakeRecord("OLD3", "01-01-98")};
    // What the purge's counters show for a file of the one record left.
    std::string oneRecordRow;
    {
        OperationBench bench;
        WriteFile("KELVARO.USR", FileBytes({old[0]}));
        bench.keys.Line("30").Line("y");
        PurgeProfiles(bench.context);
        oneRecordRow = RowText(bench.screen(), 15);
    }
    const auto cutToOne = [] {
        ASSERT_EQ(truncate("KELVARO.USR", static_cast<off_t>(RecordSize)), 0);
    };
    {
        OperationBench bench;
        WriteFile("KELVARO.USR", FileBytes(old));
        AfterBackupDo hook(cutToOne);
        bench.context.changes.hooks = &hook;
        bench.keys.Line("30").Line("y");
        PurgeProfiles(bench.context);
        EXPECT_EQ(RowText(bench.screen(), 15), oneRecordRow) << "records past the end counted";
        EXPECT_EQ(ReadFile("KELVARO.USR"), "");
    }
    {
        OperationBench bench;
        const std::vector<ProfileRecord> live = {MakeRecord("A"), MakeRecord("B"), MakeRecord("C")};
        WriteFile("KELVARO.USR", FileBytes(live));
        AfterBackupDo hook(cutToOne);
        bench.context.changes.hooks = &hook;
        bench.keys.Line("x");
        ResetQuestions(bench.context);
        EXPECT_EQ(ReadFile("KELVARO.USR"), FileBytes({AfterReset(live[0])}))
            << "records past the end written back";
    }
}

TEST(ChangeWindow, APurgeWritesNothingUnderAnotherProgramsRecordLock) {
    OperationBench bench;
    const std::vector<ProfileRecord> records = {MakeRecord("OLD1", "01-01-98"),
                                                MakeRecord("OLD2", "01-01-98")};
    WriteFile("KELVARO.USR", FileBytes(records));
    // Another program locks record 2's deleted word and never lets go.
    const int other = open("KELVARO.USR", O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(RecordSize + fields::deletedFlag.offset);
    lock.l_len = 2;
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &lock), 0);
    bench.context.changes.recordLockWait = std::chrono::milliseconds(100);
    bench.keys.Line("30").Line("y");
    try {
        PurgeProfiles(bench.context);
        ADD_FAILURE() << "the purge went through another program's record lock";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, ErrorCode::PermissionDenied);
        EXPECT_EQ(failure.fileName.rfind("KELVARO.USR record 2", 0), 0u) << failure.fileName;
    }
    close(other);
    EXPECT_EQ(RecordAt(ReadFile("KELVARO.USR"), 2), records[1]);
}

} // namespace
} // namespace quimbret::test
