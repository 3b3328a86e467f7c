// The rebuild of KELVARO.USR: what it keeps, its notice, and the safety of the replacement
// (the scratch file, links, permissions, other programs writing meanwhile).

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/profile_file.h"
#include "data/rebuild.h"
#include "data_fixture.h"
#include "operations/rebuild_notice.h"
#include "support/record_compare.h"

namespace quimbret::test {
namespace {

// Each test runs in its own fresh directory with a quiet console, and descriptorsBefore lets a
// test check that the rebuild closed every file it opened.
class RebuildTest : public ::testing::Test {
  protected:
    InFreshDirectory here;
    QuietConsole quiet;
    // Members initialise in declaration order, so this count is taken after here and quiet exist,
    // and any descriptors they hold are part of the baseline.
    size_t descriptorsBefore = OpenDescriptors();

    // The number of descriptors this process has open.
    static size_t OpenDescriptors() {
        // Counts the entries of /proc/self/fd. The iterator's own open directory is among them,
        // but it is counted on every call, so comparisons between calls still hold.
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator("/proc/self/fd"))
            ++count;
        return count;
    }
    // Writes KELVARO.USR.
    void Store(const std::string& bytes) { WriteFile(here / "KELVARO.USR", bytes); }
    // The bytes of a file in the test directory.
    std::string Contents(const char* name = "KELVARO.USR") { return ReadFile(here / name); }
    // Rebuilds with the given settings.
    void Rebuild(const RebuildSettings& settings = {}) { RebuildHere(settings); }
    // Rebuilds and returns the failure's error number (or fails the test).
    ErrorCode RebuildFailure(const RebuildSettings& settings = {}) {
        // Only a Failure is caught, so any other exception still ends the test.
        try {
            Rebuild(settings);
        } catch (const Failure& failure) {
            return failure.code;
        }
        ADD_FAILURE() << "the rebuild did not fail";
        // IllegalFunctionCall is returned only so the function has a value; ADD_FAILURE has
        // already failed the test.
        return ErrorCode::IllegalFunctionCall;
    }
    // The mode bits of a file.
    mode_t Mode(const char* name) {
        // lstat, not stat, so a link reports its own mode. That is what lets a test see that
        // KELVARO.USR is still a link. The struct is zeroed, so a failed lstat yields mode 0.
        struct stat st {};
        lstat((here / name).c_str(), &st);
        return st.st_mode;
    }
};

// A record with its deleted word set to an arbitrary value.
ProfileRecord WithDeletedWord(int number, uint8_t low, uint8_t high) {
    // The two bytes are stored low byte first, so (0xff, 0xff) reads as -1, (2, 0) as 2 and (0, 1)
    // as 256.
    ProfileRecord record = Profile(number);
    record.bytes[fields::deletedFlag.offset] = low;
    record.bytes[fields::deletedFlag.offset + 1] = high;
    return record;
}

// trailing holds bytes appended after the whole records, used to leave a partial last record.
struct KeepCase {
    const char* what;
    std::vector<ProfileRecord> records;
    std::string trailing;
};

TEST_F(RebuildTest, KeepsTheLiveRecordsInOrderByteForByte) {
    // With chunkRecords at 4, the 23-record case is read in six chunks (five of 4 and one of 3)
    // plus the 970 trailing bytes. The expected result never includes trailing, so a partial last
    // record is dropped.
    const KeepCase cases[] = {
        {"record 2 of 4 deleted", {Profile(1), Profile(2, 1), Profile(3), Profile(4)}, ""},
        {"every record deleted", {Profile(1, 1), Profile(2, 1)}, ""},
        {"nothing deleted", Profiles(3), ""},
        {"deleted words -1, 2 and 256",
         {WithDeletedWord(1, 0xff, 0xff), Profile(2), WithDeletedWord(3, 2, 0),
          WithDeletedWord(4, 0, 1)},
         ""},
        {"a partial last record", Profiles(3, true), std::string(300, 'p')},
        {"an empty file", {}, ""},
        {"records across several chunks", Profiles(23, true), std::string(970, 'q')},
    };
    // Every case reuses the same directory. Store overwrites KELVARO.USR, and each case must also
    // leave no TEMP and no open descriptor behind.
    for (const auto& c : cases) {
        Store(Concat(c.records) + c.trailing);
        RebuildSettings small;
        small.chunkRecords = 4;
        Rebuild(small);
        EXPECT_TRUE(SameProfiles(Contents(), Concat(Kept(c.records)))) << c.what;
        EXPECT_FALSE(Exists(here / "TEMP")) << c.what;
        EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << c.what << ": files left open";
    }
}

// With no KELVARO.USR at all, the rebuild must still end with an empty file of that name and no
// scratch file.
TEST_F(RebuildTest, AMissingProfileFileBecomesAnEmptyOne) {
    Rebuild();
    EXPECT_TRUE(Exists(here / "KELVARO.USR"));
    EXPECT_EQ(Contents(), "");
    EXPECT_FALSE(Exists(here / "TEMP"));
}

// Row 23 is first filled with 80 '#' characters, so any column the notice does not touch still
// shows '#'. The 31-character notice fills columns 25 to 55 in attribute 0x4f, white on red.
// Columns 1 to 24 and 56 to 79 are blanked in 0x07, and column 80 is left alone. The notice's
// colours stay set afterwards, and the cursor rests at column 56, just past the notice.
TEST_F(RebuildTest, ShowsItsNoticeOnRow23AndLeavesTheColours) {
    Store(Concat(Profiles(2, true)));
    quiet.console.SetColours(14, 1);
    quiet.console.MoveCursor(23, 1);
    quiet.console.PrintText(std::string(80, '#'), false);
    ShowRebuildNotice(quiet.console);
    RebuildHere();
    const Screen& screen = quiet.console.screen();
    const std::string notice = " Creating NEW KELVARO.USR File ";
    for (int col = 1; col <= 80; ++col) {
        const Cell& cell = screen.At(23, col);
        if (col >= 25 && col <= 55) {
            // For example, column 25 maps to notice[0], a space, and column 55 maps to notice[30],
            // the closing space.
            EXPECT_EQ(cell.ch, static_cast<uint8_t>(notice[static_cast<size_t>(col - 25)])) << col;
            EXPECT_EQ(cell.attr, 0x4f) << col;
        } else if (col < 80) {
            EXPECT_EQ(cell.ch, ' ') << col;
            EXPECT_EQ(cell.attr, 0x07) << col;
        } else {
            EXPECT_EQ(cell.ch, '#') << "column 80 keeps what it held";
        }
    }
    EXPECT_EQ(screen.Foreground(), 15);
    EXPECT_EQ(screen.Background(), 4);
    EXPECT_EQ(screen.Row(), 23);
    EXPECT_EQ(screen.Col(), 56);
}

// TEMP already holds 10 records. None of them may appear in the rebuilt file, and the stale file
// must be gone afterwards.
TEST_F(RebuildTest, AStaleScratchFileNeverPassesRecordsOn) {
    const auto records = Profiles(4, true);
    Store(Concat(records));
    WriteFile(here / "TEMP", Concat(Profiles(10)));
    Rebuild();
    EXPECT_TRUE(SameProfiles(Contents(), Concat(Kept(records))));
    EXPECT_FALSE(Exists(here / "TEMP"));

    // The scratch name matches without regard to case too.
    Store(Concat(records));
    WriteFile(here / "temp", Concat(Profiles(10)));
    Rebuild();
    EXPECT_TRUE(SameProfiles(Contents(), Concat(Kept(records))));
    EXPECT_FALSE(Exists(here / "temp"));
}

// TEMP is a link to VICTIM. The rebuild must leave VICTIM's bytes untouched and remove the link.
TEST_F(RebuildTest, NeverWritesThroughALinkNamedTemp) {
    const auto records = Profiles(5, true);
    Store(Concat(records));
    const std::string victim = Concat(Profiles(7));
    WriteFile(here / "VICTIM", victim);
    ASSERT_EQ(symlink("VICTIM", (here / "TEMP").c_str()), 0);
    Rebuild();
    EXPECT_TRUE(SameProfiles(Contents(), Concat(Kept(records))));
    EXPECT_EQ(Contents("VICTIM"), victim);
    EXPECT_FALSE(Exists(here / "TEMP"));
}

// The owner and group are checked only when running as root, because chown to other ids needs that
// privilege.
TEST_F(RebuildTest, KeepsPermissionBitsOwnerAndGroup) {
    Store(Concat(Profiles(3, true)));
    ASSERT_EQ(chmod((here / "KELVARO.USR").c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((here / "KELVARO.USR").c_str(), 1234, 2345), 0);
    }
    Rebuild();
    struct stat st {};
    ASSERT_EQ(stat((here / "KELVARO.USR").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
    }
}

// KELVARO.USR links to data/real.usr, and a stale data/TEMP sits beside the target. After the
// rebuild the link itself remains, its target holds the kept records, and no TEMP is left in
// either directory.
TEST_F(RebuildTest, ALinkedProfileFileStaysALinkAndItsTargetIsReplaced) {
    mkdir((here / "data").c_str(), 0755);
    const auto records = Profiles(6, true);
    WriteFile(here / "data/real.usr", Concat(records));
    ASSERT_EQ(symlink("data/real.usr", (here / "KELVARO.USR").c_str()), 0);
    WriteFile(here / "data/TEMP", "stale");
    Rebuild();
    EXPECT_TRUE(S_ISLNK(Mode("KELVARO.USR")));
    EXPECT_TRUE(SameProfiles(Contents("data/real.usr"), Concat(Kept(records))));
    EXPECT_FALSE(Exists(here / "data/TEMP")) << "the scratch file goes beside the target";
    EXPECT_FALSE(Exists(here / "TEMP"));
}

// Changes KELVARO.USR the way another program does: in place, through its own descriptor.
void ChangeInPlace(const std::string& path, int64_t recordNumber, const ProfileRecord& record) {
    // "r+b" opens the file for writing without creating or truncating it.
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // Records are numbered from 1, so record n starts at (n - 1) * RecordSize. The product is
    // formed in 64 bits before it is narrowed to long.
    std::fseek(f, static_cast<long>((recordNumber - 1) * static_cast<int64_t>(RecordSize)),
               SEEK_SET);
    std::fwrite(record.bytes.data(), 1, RecordSize, f);
    std::fclose(f);
}

// A write another program makes while the rebuild is copying.
struct ConcurrentCase {
    const char* what;
    int64_t recordNumber;  // the record the other program writes, 1-based
    ProfileRecord written; // what it writes there
};

// With chunkRecords at 3, afterChunk runs after records 3, 6, 9 and 12. The write lands when 6
// records have been read, which is after records 1 and 3 were copied, or just past the end for
// record 13.
TEST_F(RebuildTest, TakesInWhatAnotherProgramWritesDuringTheCopy) {
    const auto original = Profiles(12, true);
    ProfileRecord answered = original[0];
    StoreText(answered, fields::Answer(1), "CHANGED MEANWHILE");
    ProfileRecord marked = original[2];
    marked.SetDeletedFlag(1);
    const ConcurrentCase cases[] = {
        {"an answer changed in a record already copied", 1, answered},
        {"a record already copied marked deleted", 3, marked},
        {"a record appended", 13, Profile(13)},
    };
    for (const auto& c : cases) {
        Store(Concat(original));
        std::vector<int> attemptsSeen;
        RebuildSettings settings;
        settings.chunkRecords = 3;
        settings.afterChunk = [&](int attempt, int64_t read) {
            // Records each attempt number once, in the order seen, so a restarted copy would show
            // up as {1, 2}.
            if (attemptsSeen.empty() || attemptsSeen.back() != attempt)
                attemptsSeen.push_back(attempt);
            if (attempt == 1 && read == 6)
                ChangeInPlace(here / "KELVARO.USR", c.recordNumber, c.written);
        };
        Rebuild(settings);
        auto expected = original;
        // Record 13 lies past the 12 originals, so expected grows to 13 entries before index 12 is
        // set.
        if (c.recordNumber > static_cast<int64_t>(expected.size()))
            expected.resize(static_cast<size_t>(c.recordNumber));
        expected[static_cast<size_t>(c.recordNumber - 1)] = c.written;
        EXPECT_TRUE(SameProfiles(Contents(), Concat(Kept(expected)))) << c.what;
        EXPECT_EQ(attemptsSeen, (std::vector<int>{1}))
            << c.what << ": taken in without starting over";
    }
}

// 7 * RecordSize + 400 leaves records 1 to 7 whole and only a partial record 8, which is not kept.
TEST_F(RebuildTest, TakesInAFileCutShortDuringTheCopy) {
    // Records 9 to 12 go, and half of record 8, while records 1 to 6 are being copied.
    const auto original = Profiles(12, true);
    Store(Concat(original));
    RebuildSettings settings;
    settings.chunkRecords = 3;
    settings.afterChunk = [&](int, int64_t read) {
        if (read == 6) {
            ASSERT_EQ(
                truncate((here / "KELVARO.USR").c_str(), static_cast<off_t>(7 * RecordSize + 400)),
                0);
        }
    };
    Rebuild(settings);
    EXPECT_TRUE(SameProfiles(Contents(), Concat(Kept({original.begin(), original.begin() + 7}))));
}

// rename puts a different file under the name after the first chunk. The result must be exactly
// the replacement's bytes, with nothing from the copy of the old file.
TEST_F(RebuildTest, ACopyOfAFileReplacedMeanwhileIsNotUsed) {
    Store(Concat(Profiles(8, true)));
    const auto replacement = Profiles(5);
    RebuildSettings settings;
    settings.chunkRecords = 2;
    settings.afterChunk = [&](int attempt, int64_t read) {
        if (attempt == 1 && read == 2) {
            WriteFile(here / "NEW.USR", Concat(replacement));
            ASSERT_EQ(rename((here / "NEW.USR").c_str(), (here / "KELVARO.USR").c_str()), 0);
        }
    };
    Rebuild(settings);
    EXPECT_TRUE(SameProfiles(Contents(), Concat(replacement)));
}

// Every attempt is met by a fresh replacement after its first chunk. The replacements add
// Profile(101), (102) and (103) to the six records. After maxAttempts of 3 the rebuild fails with
// PermissionDenied, and the file must still be the third replacement, with no scratch file or open
// descriptor left.
TEST_F(RebuildTest, GivesUpWhenTheFileKeepsBeingReplacedAndLeavesItAsWritten) {
    Store(Concat(Profiles(6, true)));
    int replacements = 0;
    RebuildSettings settings;
    settings.chunkRecords = 2;
    settings.maxAttempts = 3;
    settings.afterChunk = [&](int, int64_t read) {
        if (read != 2) return;
        ++replacements;
        std::vector<ProfileRecord> replacement = Profiles(6, true);
        replacement.push_back(Profile(100 + replacements));
        WriteFile(here / "NEW.USR", Concat(replacement));
        ASSERT_EQ(rename((here / "NEW.USR").c_str(), (here / "KELVARO.USR").c_str()), 0);
    };
    EXPECT_EQ(RebuildFailure(settings), ErrorCode::PermissionDenied);
    EXPECT_EQ(replacements, 3);
    std::vector<ProfileRecord> expected = Profiles(6, true);
    expected.push_back(Profile(103));
    EXPECT_TRUE(SameProfiles(Contents(), Concat(expected)))
        << "nothing of the other program's work is undone";
    EXPECT_FALSE(Exists(here / "TEMP"));
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

// One change comes during the copy and one after each of the three looks allowed by maxLooks. The
// rebuild must then finish under a lease, so whileSoleHolder reports true.
TEST_F(RebuildTest, AFileThatKeepsChangingIsRebuiltUnderTheLease) {
    Store(Concat(Profiles(6, true)));
    std::vector<ProfileRecord> expected = Profiles(6, true);
    RebuildSettings settings;
    settings.chunkRecords = 2;
    settings.maxLooks = 3;
    int changes = 0;
    // Each change updates expected[0] and writes that same record to the file, so expected always
    // matches the latest write. On the fourth change, answer 2 reads "CHANGE 4".
    auto change = [&] {
        ++changes;
        StoreText(expected[0], fields::Answer(2), "CHANGE " + std::to_string(changes));
        ChangeInPlace(here / "KELVARO.USR", 1, expected[0]);
    };
    settings.afterChunk = [&](int, int64_t read) {
        if (read == 2) change();
    };
    settings.afterLook = [&](int) { change(); };
    bool leased = false;
    settings.whileSoleHolder = [&](bool underLease) { leased = underLease; };
    Rebuild(settings);
    EXPECT_TRUE(leased);
    EXPECT_EQ(changes, 4) << "one change during the copy, one after each of three looks";
    EXPECT_TRUE(SameProfiles(Contents(), Concat(Kept(expected))))
        << "the last change, before the lease, is kept";
    EXPECT_FALSE(Exists(here / "TEMP"));
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

// With leases off, whileSoleHolder reports false. The write made from inside that callback must
// still appear in the rebuilt file.
TEST_F(RebuildTest, WithoutALeaseTheLastLookTakesInWhatCameBeforeIt) {
    const auto original = Profiles(6, true);
    Store(Concat(original));
    auto expected = original;
    StoreText(expected[4], fields::Answer(1), "BEFORE THE LAST LOOK");
    RebuildSettings settings;
    settings.chunkRecords = 2;
    settings.leases = false;
    bool leased = true;
    settings.whileSoleHolder = [&](bool underLease) {
        leased = underLease;
        ChangeInPlace(here / "KELVARO.USR", 5, expected[4]);
    };
    Rebuild(settings);
    EXPECT_FALSE(leased);
    EXPECT_TRUE(SameProfiles(Contents(), Concat(Kept(expected))));
    EXPECT_FALSE(Exists(here / "TEMP"));
}

// After the first chunk, record 1 is rewritten with its own bytes, so the file is written to while
// its content stays the same. Record 4's change, written after the first look, must then appear in
// the result.
TEST_F(RebuildTest, ReplacesTheFileOnceAWriteDuringALookIsTakenIn) {
    const auto original = Profiles(6, true);
    Store(Concat(original));
    auto expected = original;
    StoreText(expected[3], fields::Answer(1), "WRITTEN IN A LOOK");
    RebuildSettings settings;
    settings.chunkRecords = 2;
    settings.afterChunk = [&](int, int64_t read) {
        if (read == 2) ChangeInPlace(here / "KELVARO.USR", 1, original[0]);
    };
    settings.afterLook = [&](int look) {
        if (look == 1) ChangeInPlace(here / "KELVARO.USR", 4, expected[3]);
    };
    Rebuild(settings);
    EXPECT_TRUE(SameProfiles(Contents(), Concat(Kept(expected))));
}

// The Failure thrown after 4 records propagates out of the rebuild. The original bytes must stay,
// and the scratch file and every descriptor must be gone.
TEST_F(RebuildTest, AFailureDuringTheCopyLeavesTheFileAndRemovesTheScratchFile) {
    const std::string before = Concat(Profiles(9, true));
    Store(before);
    RebuildSettings settings;
    settings.chunkRecords = 2;
    settings.afterChunk = [&](int, int64_t read) {
        if (read == 4) throw Failure(ErrorCode::DeviceIOError);
    };
    EXPECT_EQ(RebuildFailure(settings), ErrorCode::DeviceIOError);
    EXPECT_TRUE(SameProfiles(Contents(), before));
    EXPECT_FALSE(Exists(here / "TEMP"));
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

// A directory under the scratch name makes the rebuild fail with PathFileAccessError, and
// KELVARO.USR keeps its original bytes.
TEST_F(RebuildTest, ADirectoryNamedTempStopsTheRebuildBeforeAnyChange) {
    const std::string before = Concat(Profiles(4, true));
    Store(before);
    mkdir((here / "TEMP").c_str(), 0755);
    EXPECT_EQ(RebuildFailure(), ErrorCode::PathFileAccessError);
    EXPECT_TRUE(SameProfiles(Contents(), before));
}

} // namespace
} // namespace quimbret::test
