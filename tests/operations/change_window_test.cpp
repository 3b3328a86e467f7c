// Another program writes a record while an operation keeps its backup before its first change:
// the change is decided and written on the record as it is after that, so nothing the other
// program wrote is undone.

#include <gtest/gtest.h>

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
        {"a purge, the record renewed meanwhile", {old, keep},
         [](ScriptedKeyboard& k) { k.Line("30").Line("y"); }, PurgeProfiles,
         [] { OtherProgramWrites(1, fields::profileDate, "09-15-99"); },
         {With(old, fields::profileDate, "09-15-99"), keep}},
        {"a delete, the file compacted meanwhile", {ann, bob, cat},
         [](ScriptedKeyboard& k) { k.Line("!").Line("D").Line("Q"); }, ReviewProfiles,
         [&] { WriteFile("KELVARO.USR", FileBytes({bob, cat})); }, {bob, cat}},
        {"a picture, an answer written meanwhile", {ann},
         [](ScriptedKeyboard& k) { k.Line("!").Line("U").Line(" ").Line(""); }, ReviewProfiles,
         [] { OtherProgramWrites(1, fields::Answer(2), "PEER ANSWER"); },
         {With(ann, fields::Answer(2), "PEER ANSWER")}},
        {"a reset, a picture set meanwhile", {ann},
         [](ScriptedKeyboard& k) { k.Line("x"); }, ResetQuestions,
         [] { OtherProgramWrites(1, fields::pictureFile, "PEER.GIF"); },
         {With(AfterReset(ann), fields::pictureFile, "PEER.GIF")}},
    };
    for (const WindowCase& c : cases) {
        OperationBench bench;
        WriteFile("KELVARO.USR", FileBytes(c.records));
        bench.context.changes.keepBackup = true;
        int peerWrites = 0;
        bench.context.changes.afterBackup = [&] {
            ++peerWrites;
            c.peer();
        };
        c.keys(bench.keys);
        c.operation(bench.context);
        EXPECT_EQ(peerWrites, 1) << c.what;
        EXPECT_EQ(ReadFile("KELVARO.USR"), FileBytes(c.expected)) << c.what;
        EXPECT_EQ(ReadFile("KELVARO.BAK"), FileBytes(c.records)) << c.what;
    }
}

} // namespace
} // namespace quimbret::test
