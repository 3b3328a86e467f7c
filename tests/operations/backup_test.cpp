// KELVARO.BAK around the operations: kept once, before the first write of a purge, a review and
// a reset, byte for byte the file before the operation, with its permissions; never when turned
// off or when nothing changes; beside the file a link leads to; never written through a link;
// and a backup that cannot be made stops the operation before it writes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "data/data_fixture.h"
#include "data/write_turn.h"
#include "files/file_copy.h"
#include "operations/operations.h"
#include "ops_fixture.h"
#include "support/record_compare.h"

namespace quimbret::test {
namespace {

constexpr std::string_view Tail = "PARTIAL";
constexpr mode_t ProfileMode = 0640;

// ANN is 244 days old on the bench's date, BOB six days; both live and active.
std::vector<ProfileRecord> Records() {
    return {MakeRecord("ANN", "01-15-99"), MakeRecord("BOB", "09-10-99")};
}

// One operation as the operator runs it.
struct OperationCase {
    const char* title;
    std::function<void(ScriptedKeyboard&)> type;
    void (*run)(Context&);
};

// Names the case in test output.
void PrintTo(const OperationCase& c, std::ostream* os) {
    *os << c.title;
}

// The names in the current directory but the lock file of the writing turn, which stays beside
// the profile file for good.
std::set<std::string> Entries(const std::string& dir = ".") {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename() != TurnFileName) names.insert(entry.path().filename());
    return names;
}

// The permission bits of what stands at a path, links not followed, or 0 when it is a link.
mode_t PermissionBits(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return 0;
    return st.st_mode & 07777;
}

// Writes the profile file with its tail and the profile file's mode.
std::string StoreProfiles(const std::vector<ProfileRecord>& records = Records()) {
    const std::string bytes = FileBytes(records, Tail);
    WriteFile("KELVARO.USR", bytes);
    chmod("KELVARO.USR", ProfileMode);
    return bytes;
}

// Runs an operation on a fresh bench, the backup on or off; returns KELVARO.USR afterwards.
std::string RunOperation(OperationBench& bench, const OperationCase& c, bool keepBackup) {
    bench.context.changes.keepBackup = keepBackup;
    c.type(bench.keys);
    c.run(bench.context);
    EXPECT_TRUE(bench.keys.keys.empty()) << "the operation did not read every key";
    return ReadFile("KELVARO.USR");
}

class BackupOfAnOperation : public ::testing::TestWithParam<OperationCase> {};

// QUIMBRET_BACKUP=0 turns the backup off for a new context; any other value, or none, keeps it.
TEST(BackupSetting, OnlyZeroTurnsItOff) {
    const struct {
        const char* value; // nullptr: not set
        bool kept;
    } cases[] = {{nullptr, true}, {"0", false}, {"1", true}, {"", true}, {"00", true}};
    const char* outside = getenv(BackupVariable);
    const std::string before = outside ? outside : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        if (c.value) {
            setenv(BackupVariable, c.value, 1);
        } else {
            unsetenv(BackupVariable);
        }
        OperationBench bench;
        EXPECT_EQ(bench.context.changes.keepBackup, c.kept);
    }
    if (outside) {
        setenv(BackupVariable, before.c_str(), 1);
    } else {
        unsetenv(BackupVariable);
    }
}

// The backup is the file as it was before the operation, once per operation (not the file after
// its first write), with the file's mode; putting it back in place, as docs/operations.md says,
// undoes the whole operation, its rebuild included. With the backup off, the operation does the
// same to the file and keeps nothing.
TEST_P(BackupOfAnOperation, KeepsTheFileAsItWasAndNothingWhenOff) {
    const OperationCase& c = GetParam();
    std::string withoutBackup;
    {
        OperationBench bench;
        StoreProfiles();
        withoutBackup = RunOperation(bench, c, false);
        EXPECT_EQ(Entries(), std::set<std::string>{"KELVARO.USR"});
    }
    OperationBench bench;
    const std::string original = StoreProfiles();

    const std::string after = RunOperation(bench, c, true);

    EXPECT_NE(after, original) << "the operation changed nothing";
    EXPECT_EQ(after, withoutBackup) << "the backup changed what the operation did";
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.BAK"), original));
    EXPECT_EQ(PermissionBits("KELVARO.BAK"), ProfileMode);
    EXPECT_EQ(Entries(), (std::set<std::string>{"KELVARO.BAK", "KELVARO.USR"}));
    ASSERT_EQ(rename("KELVARO.BAK", "KELVARO.USR"), 0);
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), original));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, BackupOfAnOperation,
    ::testing::Values(
        OperationCase{"PurgeAndItsRebuild", [](ScriptedKeyboard& k) { k.Line("30").Line("y"); },
                      PurgeProfiles},
        OperationCase{"ReviewDeletingBothAndItsRebuild",
                      [](ScriptedKeyboard& k) { k.Line("!").Line("D").Line("D"); }, ReviewProfiles},
        OperationCase{
            "ReviewRemovingAPictureThenDeleting",
            [](ScriptedKeyboard& k) { k.Line("!").Line("U").Line(" ").Line("").Line("D"); },
            ReviewProfiles},
        OperationCase{"Reset", [](ScriptedKeyboard& k) { k.Line(""); }, ResetQuestions}),
    [](const auto& tc) { return std::string(tc.param.title); });

// An operation that writes nothing keeps no backup and leaves the last one as it was.
TEST(BackupWhenNothingChanges, LeavesTheLastBackupAlone) {
    const std::vector<ProfileRecord> deletedOnly = {MakeRecord("ANN", "01-15-99", 1, 1)};
    const struct {
        const char* what;
        std::vector<ProfileRecord> records;
        std::function<void(ScriptedKeyboard&)> type;
        void (*run)(Context&);
    } cases[] = {
        {"a purge that finds nothing to purge", Records(),
         [](ScriptedKeyboard& k) { k.Line("100000").Line("y"); }, PurgeProfiles},
        {"a purge that is not confirmed", Records(),
         [](ScriptedKeyboard& k) { k.Line("30").Line("n").Line(""); }, PurgeProfiles},
        {"a review that only looks", Records(),
         [](ScriptedKeyboard& k) { k.Line("!").Line("").Line("Q"); }, ReviewProfiles},
        {"a review given a picture that does not exist", Records(),
         [](ScriptedKeyboard& k) { k.Line("!").Line("U").Line("NOPE.GIF").Line("Q"); },
         ReviewProfiles},
        {"a reset of a file whose records are all deleted", deletedOnly,
         [](ScriptedKeyboard& k) { k.Line(""); }, ResetQuestions},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OperationBench bench;
        bench.context.changes.keepBackup = true;
        const std::string original = StoreProfiles(c.records);
        WriteFile("KELVARO.BAK", "the last backup");
        c.type(bench.keys);

        c.run(bench.context);

        EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), original));
        EXPECT_EQ(ReadFile("KELVARO.BAK"), "the last backup");
        EXPECT_EQ(Entries(), (std::set<std::string>{"KELVARO.BAK", "KELVARO.USR"}));
    }
}

// Another program is half way through a locked update of record 2 when the purge's first change
// comes: the backup waits for that program's lock and holds record 2 whole, as it was written.
TEST(BackupUnderTheRecordsLock, HoldsNoRecordHalfWayThroughAnotherProgramsUpdate) {
    OperationBench bench;
    bench.context.changes.keepBackup = true;
    const std::vector<ProfileRecord> records = {MakeRecord("OLD", "01-01-98"),
                                                MakeRecord("ANN", "09-10-99")};
    WriteFile("KELVARO.USR", FileBytes(records));
    ProfileRecord updated = records[1];
    StoreText(updated, fields::Answer(1), "NEW ANSWER");
    StoreText(updated, fields::pictureFile, "NEW.GIF");
    constexpr size_t Half = 500;
    const off_t second = static_cast<off_t>(RecordSize);
    const int other = open("KELVARO.USR", O_RDWR);
    ASSERT_GE(other, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = second;
    lock.l_len = static_cast<off_t>(RecordSize);
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &lock), 0);
    ASSERT_EQ(pwrite(other, updated.bytes.data(), Half, second), static_cast<ssize_t>(Half));
    // The other program finishes its update and lets go while the purge waits for it.
    struct FinishUpdate final : WriteHooks {
        int fd;
        const ProfileRecord& record;
        off_t at;
        struct flock unlock {};
        int waits = 0;
        FinishUpdate(int f, const ProfileRecord& r, off_t a) : fd(f), record(r), at(a) {}
        void WhileRecordLocked(int64_t) override {
            if (waits++ != 2) return;
            ASSERT_EQ(pwrite(fd, record.bytes.data() + Half, RecordSize - Half,
                             at + static_cast<off_t>(Half)),
                      static_cast<ssize_t>(RecordSize - Half));
            unlock.l_type = F_UNLCK;
            unlock.l_whence = SEEK_SET;
            unlock.l_start = at;
            unlock.l_len = static_cast<off_t>(RecordSize);
            ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &unlock), 0);
            close(fd); // the rebuild that follows finds nobody else holding the file
        }
    } finish(other, updated, second);
    bench.context.changes.hooks = &finish;
    bench.keys.Line("30").Line("y");

    PurgeProfiles(bench.context);

    EXPECT_GT(finish.waits, 2) << "the purge never waited for the other program's lock";
    EXPECT_TRUE(ReadFile("KELVARO.BAK") == FileBytes({records[0], updated}))
        << "the backup holds a record half way through an update";
    EXPECT_TRUE(ReadFile("KELVARO.USR") == FileBytes({updated}));
}

// One generation: the second operation's backup is the file the first one left.
TEST(BackupGenerations, EachOperationReplacesTheLastBackup) {
    OperationBench bench;
    bench.context.changes.keepBackup = true;
    const std::string original = StoreProfiles();
    bench.keys.Line("!").Line("D").Line("Q");
    ReviewProfiles(bench.context);
    const std::string afterReview = ReadFile("KELVARO.USR");
    ASSERT_NE(afterReview, original);
    ASSERT_TRUE(SameProfiles(ReadFile("KELVARO.BAK"), original));

    bench.keys.Line("");
    ResetQuestions(bench.context);

    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.BAK"), afterReview));
    EXPECT_EQ(PermissionBits("KELVARO.BAK"), ProfileMode);
}

// KELVARO.USR as a link: the backup goes beside the file it leads to, where the rebuild puts the
// new file, and the link stays a link.
TEST(BackupThroughLinks, GoesBesideTheFileALinkLeadsTo) {
    OperationBench bench;
    bench.context.changes.keepBackup = true;
    std::filesystem::create_directory("DATA");
    const std::string original = FileBytes(Records(), Tail);
    WriteFile("DATA/PROFILES.USR", original);
    ASSERT_EQ(symlink("DATA/PROFILES.USR", "KELVARO.USR"), 0);
    bench.keys.Line("30").Line("y");

    PurgeProfiles(bench.context);

    EXPECT_TRUE(SameProfiles(ReadFile("DATA/KELVARO.BAK"), original));
    EXPECT_FALSE(Exists("KELVARO.BAK"));
    EXPECT_TRUE(std::filesystem::is_symlink("KELVARO.USR"));
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), FileBytes({Records()[1]})));
}

// Links planted at KELVARO.BAK or at the scratch name the backup would take are never written
// through: what they lead to stays as it was, and the backup stands at KELVARO.BAK.
TEST(BackupThroughLinks, NeverWritesThroughAPlantedLink) {
    for (const bool atScratch : {false, true}) {
        SCOPED_TRACE(atScratch ? "a link at the scratch name" : "a link at KELVARO.BAK");
        OperationBench bench;
        bench.context.changes.keepBackup = true;
        const std::string original = StoreProfiles();
        WriteFile("VICTIM", "not to be touched");
        const std::string here = std::filesystem::current_path();
        const std::string link = atScratch ? ScratchName(here, "KELVARO.BAK", 1) : "KELVARO.BAK";
        ASSERT_EQ(symlink("VICTIM", link.c_str()), 0);
        bench.keys.Line("");

        ResetQuestions(bench.context);

        EXPECT_EQ(ReadFile("VICTIM"), "not to be touched");
        EXPECT_EQ(PermissionBits("KELVARO.BAK"), ProfileMode);
        EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.BAK"), original));
    }
}

// A backup that cannot be made (the file-size limit is below the file's size) stops the
// operation with "Disk full" before its first write: KELVARO.USR and the last KELVARO.BAK are
// whole and as they were, and no scratch file is left.
TEST(BackupFailure, StopsTheOperationBeforeItWrites) {
    const OperationCase cases[] = {
        {"purge", [](ScriptedKeyboard& k) { k.Line("30").Line("y"); }, PurgeProfiles},
        {"review", [](ScriptedKeyboard& k) { k.Line("!").Line("D"); }, ReviewProfiles},
        {"reset", [](ScriptedKeyboard& k) { k.Line(""); }, ResetQuestions},
    };
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.title);
        OperationBench bench;
        bench.context.changes.keepBackup = true;
        const std::string original = StoreProfiles();
        WriteFile("KELVARO.BAK", "the last backup");
        c.type(bench.keys);

        const int status = RunInChild([&] { c.run(bench.context); },
                                      {.fileSizeLimit = static_cast<long long>(RecordSize)});

        EXPECT_EQ(status, static_cast<int>(ErrorCode::DiskFull));
        EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), original));
        EXPECT_EQ(ReadFile("KELVARO.BAK"), "the last backup");
        EXPECT_EQ(Entries(), (std::set<std::string>{"KELVARO.BAK", "KELVARO.USR"}));
    }
}

// Makes the writer's descriptor of KELVARO.USR (the one open for reading and writing) read-only,
// so its next write fails before a byte reaches the file.
void BreakTheWritersDescriptor() {
    std::vector<int> writers;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (error || target.filename() != "KELVARO.USR") continue;
        const int fd = std::stoi(entry.path().filename());
        if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR) writers.push_back(fd);
    }
    const int readOnly = open("KELVARO.USR", O_RDONLY | O_CLOEXEC);
    for (int fd : writers)
        dup2(readOnly, fd);
    close(readOnly);
}

// The first write of the operation fails once the backup stands at KELVARO.BAK: the operation
// changed nothing, so the last backup is KELVARO.BAK again (or there is none, as before), the
// copy is gone and nothing is left beside them.
TEST(BackupFailure, AFirstWriteThatFailsLeavesTheLastBackup) {
    constexpr int NoBackupBeforeTheWrite = 99; // the child's status when the hook found none
    const OperationCase cases[] = {
        {"purge", [](ScriptedKeyboard& k) { k.Line("30").Line("y"); }, PurgeProfiles},
        {"review", [](ScriptedKeyboard& k) { k.Line("!").Line("D"); }, ReviewProfiles},
        {"reset", [](ScriptedKeyboard& k) { k.Line(""); }, ResetQuestions},
    };
    for (const OperationCase& c : cases) {
        for (const bool lastBackup : {true, false}) {
            SCOPED_TRACE(std::string(c.title) + (lastBackup ? ", a last backup" : ", none"));
            OperationBench bench;
            bench.context.changes.keepBackup = true;
            const std::string original = StoreProfiles();
            if (lastBackup) WriteFile("KELVARO.BAK", "the last backup");
            AfterBackupDo hook([&] {
                if (ReadFile("KELVARO.BAK") != original) _exit(NoBackupBeforeTheWrite);
                BreakTheWritersDescriptor();
            });
            bench.context.changes.hooks = &hook;
            c.type(bench.keys);

            const int status = RunInChild([&] { c.run(bench.context); });

            EXPECT_EQ(status, static_cast<int>(ErrorCode::PathFileAccessError)); // EBADF
            EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), original));
            if (lastBackup) {
                EXPECT_TRUE(ReadFile("KELVARO.BAK") == "the last backup")
                    << "KELVARO.BAK is not the last backup";
                EXPECT_EQ(Entries(), (std::set<std::string>{"KELVARO.BAK", "KELVARO.USR"}));
            } else {
                EXPECT_EQ(Entries(), (std::set<std::string>{"KELVARO.USR"}));
            }
        }
    }
}

} // namespace
} // namespace quimbret::test
