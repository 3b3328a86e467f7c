// The profile record's fields and the open profile file: records read at their offsets, and
// the change routine (only the bytes a change sets, decided again under the record's lock,
// held off by other programs' record locks and by another writing operation).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "data/profile_file.h"
#include "data/profile_record.h"
#include "data_fixture.h"
#include "files/lock_offsets.h"

namespace quimbret::test {
namespace {

// A record whose every byte is a non-blank pattern, to see which bytes a change touches.
ProfileRecord Patterned() {
    ProfileRecord record;
    // Byte i holds 0xa0 + i % 50, cycling 0xa0 to 0xd1 (byte 49 is 0xd1, byte 50 is 0xa0 again);
    // no byte is a space or zero, so padding or clearing anywhere shows.
    for (size_t i = 0; i < RecordSize; ++i)
        record.bytes[i] = static_cast<uint8_t>(0xa0 + i % 50);
    return record;
}

// stored is the field's whole expected text after the store, padding included.
struct StoreCase {
    const char* what;
    Field field;
    std::string text;
    std::string stored;
};

TEST(ProfileRecord, StoreTextCutsOrPadsAndTouchesNothingElse) {
    // The widths show in the results: the picture holds 12 characters (15 are cut, 3 gain nine
    // spaces), the reset mark 1, the name 30 and an answer 18; empty text leaves only padding.
    const StoreCase cases[] = {
        {"15 characters into the picture", fields::pictureFile, "ABCDEFGHIJKLMNO", "ABCDEFGHIJKL"},
        {"3 characters into the picture", fields::pictureFile, "ABC", "ABC         "},
        {"Y into the reset mark", fields::resetMark, "Y", "Y"},
        {"nothing into the reset mark", fields::resetMark, "", " "},
        {"a full-width name", fields::userName, std::string(30, 'N'), std::string(30, 'N')},
        {"the last answer", fields::Answer(38), "yes", "yes" + std::string(15, ' ')},
    };
    for (const auto& c : cases) {
        const ProfileRecord before = Patterned();
        // A copy is changed so that before keeps the pattern to compare against.
        ProfileRecord record = before;
        StoreText(record, c.field, c.text);
        EXPECT_EQ(FieldText(record, c.field), c.stored) << c.what;
        // Every byte outside [offset, offset + width) must keep its pattern; ASSERT ends the whole
        // test at the first stray byte rather than reporting the rest of the record.
        for (size_t i = 0; i < RecordSize; ++i)
            if (i < c.field.offset || i >= c.field.offset + c.field.width) {
                ASSERT_EQ(record.bytes[i], before.bytes[i]) << c.what << ": byte " << i;
            }
    }
}

TEST(ProfileRecord, FieldTextYieldsEveryByteOfTheField) {
    ProfileRecord record;
    StoreText(record, fields::userName, "JO");
    // The name starts at byte 0, so these are its characters 5 and 6, inside the padding left
    // after "JO".
    record.bytes[5] = 0x01;
    record.bytes[6] = 0xff;
    const std::string name = FieldText(record, fields::userName);
    // FieldText trims nothing: the control byte, the 0xff byte and the trailing spaces all come
    // back, 30 bytes in all.
    ASSERT_EQ(name.size(), 30u);
    EXPECT_EQ(name.substr(0, 2), "JO");
    EXPECT_EQ(name[5], '\x01');
    EXPECT_EQ(name[6], '\xff');
    EXPECT_EQ(name.substr(7), std::string(23, ' '));
    // Answer i lies at 39 + 18 (i - 1).
    StoreText(record, fields::Answer(2), "SECOND");
    // Answer 2 starts at 39 + 18 = 57, and SECOND fills 6 of its 18 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record.bytes[57]), 6), "SECOND");
}

TEST(ProfileRecord, FlagsAreSigned16BitLowByteFirst) {
    ProfileRecord record;
    // -1 is stored as two 0xff bytes at 761 and 762.
    record.SetDeletedFlag(-1);
    EXPECT_EQ(record.bytes[761], 0xff);
    EXPECT_EQ(record.bytes[762], 0xff);
    // 0x0102 goes to bytes 759 and 760 low byte first: 0x02, then 0x01.
    record.SetActiveFlag(0x0102);
    EXPECT_EQ(record.bytes[759], 0x02);
    EXPECT_EQ(record.bytes[760], 0x01);
    record.bytes[761] = 0x00;
    // Bytes 0x00, 0x80 make 0x8000, which read as signed 16-bit is -32768.
    record.bytes[762] = 0x80;
    EXPECT_EQ(record.DeletedFlag(), -32768);
    record.bytes[762] = 0x01;
    // Bytes 0x00, 0x01 make 0x0100, which is 256.
    EXPECT_EQ(record.DeletedFlag(), 256);
    // Writes to 761 and 762 leave the active flag at 759 and 760 alone.
    EXPECT_EQ(record.ActiveFlag(), 0x0102);
}

class ProfileFileTest : public ::testing::Test {
  protected:
    InFreshDirectory here;
    // The bytes of KELVARO.USR.
    std::string Contents() { return ReadFile(here / "KELVARO.USR"); }
    // Settings with no backup and waits short enough for a test.
    static ChangeSettings Quick() {
        // No backup is kept, and both lock waits are 200 ms, so a lock that is never let go fails
        // a test quickly instead of stalling it.
        ChangeSettings settings;
        settings.keepBackup = false;
        settings.recordLockWait = std::chrono::milliseconds(200);
        settings.operationLockWait = std::chrono::milliseconds(200);
        return settings;
    }
};

// A change that sets the picture of any record not deleted.
RecordChange SetPicture(std::string_view picture) {
    // The field names the bytes the change may write; decide gets the record number and the record
    // as read at change time, and returning false declines the change.
    return {fields::pictureFile, [picture](int64_t, ProfileRecord& record) {
                // Any non-zero deleted flag declines, so the record is left unwritten.
                if (record.DeletedFlag() != 0) return false;
                StoreText(record, fields::pictureFile, picture);
                return true;
            }};
}

// A lock another program takes on a byte range of KELVARO.USR through its own open file.
struct OtherProgramLock {
    int fd;
    // Opens a second descriptor of its own on the name in the current directory.
    OtherProgramLock(int64_t offset, int64_t length) : fd(open("KELVARO.USR", O_RDWR)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = offset;
        lock.l_len = length;
        // F_OFD_SETLK locks belong to the open file description, not the process, so they conflict
        // with locks the profile file takes in this same process, which F_SETLK locks would not;
        // it does not wait, and fails at once if the range is held.
        EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    }
    ~OtherProgramLock() { Release(); }
    // Closing the descriptor drops the lock; fd then becomes -1, so the destructor does not close
    // it twice, and a failed open is never closed.
    void Release() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

TEST_F(ProfileFileTest, AMissingFileIsCreatedEmptyAndALowerCaseOneIsTheOneOpened) {
    // With no KELVARO.USR present, the open creates one with no bytes.
    ProfileFile::OpenShared().Close();
    EXPECT_EQ(Contents(), "");
    std::filesystem::remove(here / "KELVARO.USR");
    // Only the lower-case name exists now; the open uses it, and no capitalised file is created
    // beside it.
    WriteFile(here / "kelvaro.usr", Concat(Profiles(2)));
    ProfileFile file = ProfileFile::OpenShared();
    EXPECT_EQ(file.RecordCount(), 2);
    ProfileRecord record;
    // Records are numbered from 1: record 2 is the second profile written.
    EXPECT_TRUE(file.ReadRecord(2, record));
    EXPECT_EQ(record, Profile(2));
    EXPECT_FALSE(Exists(here / "KELVARO.USR"));
}

TEST_F(ProfileFileTest, APartialLastRecordIsNotCountedAndReadsShortZeroFilled) {
    // 500 bytes, less than one record, follow three whole ones.
    const std::string tail(500, '\x5a');
    WriteFile(here / "KELVARO.USR", Concat(Profiles(3)) + tail);
    ProfileFile file = ProfileFile::OpenShared();
    // RecordCount counts whole records only, so the 500-byte tail is not a fourth.
    EXPECT_EQ(file.RecordCount(), 3);
    // Filled with the pattern first so the zero fill past the tail is visible.
    ProfileRecord record = Patterned();
    // A short read returns false yet still fills the record: its first 500 bytes are the tail's
    // 0x5a, and every later byte is 0.
    EXPECT_FALSE(file.ReadRecord(4, record));
    for (size_t i = 0; i < RecordSize; ++i)
        ASSERT_EQ(record.bytes[i], i < tail.size() ? 0x5a : 0) << "byte " << i;
    record = Patterned();
    EXPECT_FALSE(file.ReadRecord(9, record));
    EXPECT_EQ(record, ProfileRecord{}) << "a record wholly beyond the end reads as zeros";
}

TEST_F(ProfileFileTest, AChangeWritesOnlyItsFieldsAndKeepsWhatAnotherProgramChangedMeanwhile) {
    // TAIL, four bytes after the last record, must come through the change unaltered.
    WriteFile(here / "KELVARO.USR", Concat(Profiles(4)) + "TAIL");
    ProfileFile file = ProfileFile::OpenShared(Quick());
    ProfileRecord shown;
    file.ReadRecord(3, shown);
    // Another program renames the record and renews its date after it was shown.
    ProfileRecord peer = Profile(3);
    StoreText(peer, fields::profileDate, "12-31-99");
    WriteFile(here / "KELVARO.USR", Concat({Profile(1), Profile(2), peer, Profile(4)}) + "TAIL");
    // ChangeRecord reads record 3 again before writing and writes back only the picture field, so
    // the date 12-31-99 written meanwhile is kept.
    EXPECT_EQ(file.ChangeRecord(3, SetPicture("NEW.GIF")), ChangeOutcome::Changed);
    StoreText(peer, fields::pictureFile, "NEW.GIF");
    // The expected bytes are the other program's record plus the new picture, with the other
    // records and TAIL unchanged.
    EXPECT_EQ(Contents(), Concat({Profile(1), Profile(2), peer, Profile(4)}) + "TAIL");
}

TEST_F(ProfileFileTest, TheDecisionIsTakenAgainOnTheRecordAsItIsNow) {
    WriteFile(here / "KELVARO.USR", Concat(Profiles(2)));
    ProfileFile file = ProfileFile::OpenShared(Quick());
    ProfileRecord deleted = Profile(2);
    // The record is marked deleted after the file was opened.
    deleted.SetDeletedFlag(1);
    WriteFile(here / "KELVARO.USR", Concat({Profile(1), deleted}));
    // decide sees the deleted flag on the record as it is now and declines.
    EXPECT_EQ(file.ChangeRecord(2, SetPicture("NEW.GIF")), ChangeOutcome::Declined);
    // Record 3 lies past the end of a two-record file, so the change reports Gone without writing.
    EXPECT_EQ(file.ChangeRecord(3, SetPicture("NEW.GIF")), ChangeOutcome::Gone);
    EXPECT_EQ(Contents(), Concat({Profile(1), deleted})) << "nothing written, nothing grown";
}

TEST_F(ProfileFileTest, AWalkEndsWhereTheFileNowEnds) {
    WriteFile(here / "KELVARO.USR", Concat(Profiles(200)));
    ProfileFile file = ProfileFile::OpenShared(Quick());
    // 200, taken before the cut; the walk is asked for all of them.
    const int64_t count = file.RecordCount();
    std::vector<int64_t> seen;
    // Another program cuts the file to 70 records and a half once the walk has begun.
    RecordChange change = SetPicture("NEW.GIF");
    // The original decision is kept and wrapped, so the first call cuts the file and then decides
    // as before.
    const auto decide = change.decide;
    bool cut = false;
    change.decide = [&](int64_t r, ProfileRecord& record) {
        // 70 * RecordSize + 400 bytes leaves 70 whole records and part of a 71st; cut stays true
        // after the first success, so the file is cut only once.
        if (!cut) cut = truncate("KELVARO.USR", 70 * static_cast<off_t>(RecordSize) + 400) == 0;
        return decide(r, record);
    };
    // ChangeEach stops at the file's current end rather than at count and returns how many records
    // it walked: 70, since the partial 71st does not count.
    const int64_t walked =
        file.ChangeEach(count, change, [&](int64_t r, const ProfileRecord&, bool changed) {
            if (changed) seen.push_back(r);
        });
    EXPECT_TRUE(cut);
    EXPECT_EQ(walked, 70);
    ASSERT_EQ(seen.size(), 70u);
    EXPECT_EQ(seen.back(), 70);
    // The partial record is neither completed nor extended.
    EXPECT_EQ(Contents().size(), 70 * RecordSize + 400) << "nothing written past the end";
}

TEST_F(ProfileFileTest, ARecordLockOfAnotherProgramHoldsTheChangeOffUntilItLetsGo) {
    WriteFile(here / "KELVARO.USR", Concat(Profiles(3)));
    // Locks the bytes from RecordSize to 2 * RecordSize, where record 2 stands in the file.
    OtherProgramLock other(static_cast<int64_t>(RecordSize), static_cast<int64_t>(RecordSize));
    ChangeSettings settings = Quick();
    // A 30 s wait, so the change can end only through the release and not through the timeout.
    settings.recordLockWait = std::chrono::seconds(30);
    int waits = 0;
    // Called while the record lock is found held; each call checks that nothing was written yet,
    // and the third releases the other lock.
    settings.whileRecordLocked = [&](int64_t) {
        EXPECT_EQ(Contents(), Concat(Profiles(3))) << "written under another program's lock";
        if (++waits == 3) other.Release();
    };
    ProfileFile file = ProfileFile::OpenShared(settings);
    EXPECT_EQ(file.ChangeRecord(2, SetPicture("NEW.GIF")), ChangeOutcome::Changed);
    // Exactly three waits: once the lock is gone, the change goes ahead without calling again.
    EXPECT_EQ(waits, 3);
    ProfileRecord changed = Profile(2);
    StoreText(changed, fields::pictureFile, "NEW.GIF");
    EXPECT_EQ(Contents(), Concat({Profile(1), changed, Profile(3)}));
}

TEST_F(ProfileFileTest, LocksHeldPastTheWaitArePermissionDeniedNamingWhatHeldThem) {
    struct HeldCase {
        const char* what;
        int64_t offset;
        const char* named;
    };
    // One case holds the single byte at RecordSize + 800, which the change takes as record 2's
    // lock; the other holds the byte at OperationLockOffset that marks a writing operation in
    // progress.
    const HeldCase cases[] = {
        {"another program's lock on record 2", static_cast<int64_t>(RecordSize) + 800,
         "KELVARO.USR record 2 (locked by another program)"},
        {"another writing operation", OperationLockOffset,
         "KELVARO.USR (being changed by another copy: pid "},
    };
    for (const HeldCase& c : cases) {
        WriteFile(here / "KELVARO.USR", Concat(Profiles(3)));
        // A new lock each pass; its destructor at the end of the pass lets go before the next case
        // rewrites the file.
        OtherProgramLock other(c.offset, 1);
        ProfileFile file = ProfileFile::OpenShared(Quick());
        try {
            file.ChangeRecord(2, SetPicture("NEW.GIF"));
            ADD_FAILURE() << c.what << ": changed";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, ErrorCode::PermissionDenied) << c.what;
            // rfind with start 0 tests only for the prefix, so whatever follows "pid " is not
            // compared.
            EXPECT_EQ(failure.fileName.rfind(c.named, 0), 0u) << c.what << ": " << failure.fileName;
        }
        // A refused change leaves the file as it was.
        EXPECT_EQ(Contents(), Concat(Profiles(3))) << c.what;
    }
}

TEST_F(ProfileFileTest, HandlesFilesOfMoreThan32767Records) {
    // 40000 zero-filled records, with profiles only at indexes 32767 and 39999, which are record
    // numbers 32768 and 40000.
    std::vector<ProfileRecord> records(40000);
    records[32767] = Profile(32768);
    records[39999] = Profile(40000);
    WriteFile(here / "KELVARO.USR", Concat(records));
    ProfileFile file = ProfileFile::OpenShared(Quick());
    EXPECT_EQ(file.RecordCount(), 40000);
    // Record 40000 lies beyond the signed 16-bit maximum 32767, at byte (40000 - 1) * RecordSize.
    EXPECT_EQ(file.ChangeRecord(40000, SetPicture("FAR.GIF")), ChangeOutcome::Changed);
    ProfileRecord record;
    // 32768 is the first record number past 32767.
    file.ReadRecord(32768, record);
    EXPECT_EQ(record, Profile(32768));
    file.ReadRecord(40000, record);
    // The expected record is the stored profile with the new picture.
    StoreText(records[39999], fields::pictureFile, "FAR.GIF");
    EXPECT_EQ(record, records[39999]);
}

TEST_F(ProfileFileTest, ADirectoryAtTheNameIsRefused) {
    // A directory named KELVARO.USR blocks the open: it is refused as an access error rather than
    // taken as missing and created.
    mkdir((here / "KELVARO.USR").c_str(), 0755);
    try {
        ProfileFile::OpenShared();
        ADD_FAILURE() << "opened";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, ErrorCode::PathFileAccessError);
    }
}

} // namespace
} // namespace quimbret::test
