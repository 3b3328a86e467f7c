// The profile record's fields and the record file: whole records at their offsets,
// shared with other programs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "data/profile_record.h"
#include "data/record_file.h"
#include "data_fixture.h"
#include "support/record_compare.h"

namespace quimbret::test {
namespace {

// A record whose every byte is a non-blank pattern, to see which bytes a change touches.
ProfileRecord Patterned() {
    // The bytes run from 0xa0 to 0xd1, so none is a space or zero, and any padding or zero fill
    // stands out.
    ProfileRecord record;
    for (size_t i = 0; i < RecordSize; ++i)
        record.bytes[i] = static_cast<uint8_t>(0xa0 + i % 50);
    return record;
}

// stored is the field's full text after the store, padding included.
struct StoreCase {
    const char* what;
    Field field;
    std::string text;
    std::string stored;
};

TEST(ProfileRecord, StoreTextCutsOrPadsAndTouchesNothingElse) {
    // From these cases, the picture field is 12 wide, so 15 characters are cut to 12 and 3 are
    // padded with 9 spaces. The reset mark is 1 wide, and empty text stores one blank. The name is
    // 30 wide and answer 38 is 18 wide.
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
        ProfileRecord record = before;
        StoreText(record, c.field, c.text);
        EXPECT_EQ(FieldText(record, c.field), c.stored) << c.what;
        // Every byte outside [offset, offset + width) must keep its patterned value.
        for (size_t i = 0; i < RecordSize; ++i)
            if (i < c.field.offset || i >= c.field.offset + c.field.width) {
                ASSERT_EQ(record.bytes[i], before.bytes[i]) << c.what << ": byte " << i;
            }
    }
}

TEST(ProfileRecord, FieldTextYieldsEveryByteOfTheField) {
    // Bytes 5 and 6 show up as name[5] and name[6], so the name starts at offset 0. FieldText
    // returns raw bytes, 0x01 and 0xff included, and does not trim.
    ProfileRecord record;
    StoreText(record, fields::userName, "JO");
    record.bytes[5] = 0x01;
    record.bytes[6] = 0xff;
    const std::string name = FieldText(record, fields::userName);
    ASSERT_EQ(name.size(), 30u);
    EXPECT_EQ(name.substr(0, 2), "JO");
    EXPECT_EQ(name[5], '\x01');
    EXPECT_EQ(name[6], '\xff');
    EXPECT_EQ(name.substr(7), std::string(23, ' '));
    // Answer i lies at 39 + 18 (i - 1).
    StoreText(record, fields::Answer(2), "SECOND");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record.bytes[57]), 6), "SECOND");
}

// The deleted flag sits at bytes 761–762 and the active flag at 759–760. For example, -1 is stored
// as ff ff, 0x0102 as 02 01, bytes 00 80 read back as -32768, and 00 01 as 256.
TEST(ProfileRecord, FlagsAreSigned16BitLowByteFirst) {
    ProfileRecord record;
    record.SetDeletedFlag(-1);
    EXPECT_EQ(record.bytes[761], 0xff);
    EXPECT_EQ(record.bytes[762], 0xff);
    record.SetActiveFlag(0x0102);
    EXPECT_EQ(record.bytes[759], 0x02);
    EXPECT_EQ(record.bytes[760], 0x01);
    record.bytes[761] = 0x00;
    record.bytes[762] = 0x80;
    EXPECT_EQ(record.DeletedFlag(), -32768);
    record.bytes[762] = 0x01;
    EXPECT_EQ(record.DeletedFlag(), 256);
    EXPECT_EQ(record.ActiveFlag(), 0x0102);
}

class RecordFileTest : public ::testing::Test {
  protected:
    InFreshDirectory here;
    RecordFiles files;
    // The bytes of KELVARO.USR.
    std::string Contents() { return ReadFile(here / "KELVARO.USR"); }
};

// The name is given in lower case, yet the file is created only in capitals, and it starts with 0
// records.
TEST_F(RecordFileTest, AMissingFileIsCreatedEmptyUnderItsNameInCapitals) {
    files.OpenRecordFile("kelvaro.usr", ProfileChannel);
    EXPECT_EQ(files.RecordCount(ProfileChannel), 0);
    files.CloseAllFiles();
    EXPECT_TRUE(Exists(here / "KELVARO.USR"));
    EXPECT_FALSE(Exists(here / "kelvaro.usr"));
    EXPECT_EQ(Contents(), "");
}

// An existing lower-case file is opened as it is, and no capitalised copy is made beside it.
TEST_F(RecordFileTest, AFileInLowerCaseIsTheOneOpened) {
    WriteFile(here / "kelvaro.usr", Concat(Profiles(2)));
    files.OpenRecordFile("KELVARO.USR", ProfileChannel);
    EXPECT_EQ(files.RecordCount(ProfileChannel), 2);
    ProfileRecord record;
    files.ReadRecord(ProfileChannel, 2, record);
    EXPECT_EQ(record, Profile(2));
    files.CloseAllFiles();
    EXPECT_FALSE(Exists(here / "KELVARO.USR"));
}

// 3 whole records plus 500 bytes count as 3. Reading record 4 yields the 500 bytes of 0x5a
// followed by zeros, and record 9, wholly past the end, is all zeros. Both reads overwrite every
// byte of the patterned record.
TEST_F(RecordFileTest, APartialLastRecordIsNotCountedAndReadsZeroFilled) {
    const std::string tail(500, '\x5a');
    WriteFile(here / "KELVARO.USR", Concat(Profiles(3)) + tail);
    files.OpenRecordFile("KELVARO.USR", ProfileChannel);
    EXPECT_EQ(files.RecordCount(ProfileChannel), 3);

    ProfileRecord record = Patterned();
    files.ReadRecord(ProfileChannel, 4, record);
    for (size_t i = 0; i < RecordSize; ++i)
        ASSERT_EQ(record.bytes[i], i < tail.size() ? 0x5a : 0) << "byte " << i;

    record = Patterned();
    files.ReadRecord(ProfileChannel, 9, record);
    EXPECT_EQ(record, ProfileRecord{}) << "a record wholly beyond the end reads as zeros";
    EXPECT_EQ(record.DeletedFlag(), 0);
}

// Writing record 3 with its deleted flag set to 1 changes only bytes 2 * RecordSize + 761 and +
// 762.
TEST_F(RecordFileTest, WritesOneWholeRecordAtItsOffsetAndNothingElse) {
    const std::string before = Concat(Profiles(4)) + "TAIL";
    WriteFile(here / "KELVARO.USR", before);
    files.OpenRecordFile("KELVARO.USR", ProfileChannel);

    ProfileRecord record;
    files.ReadRecord(ProfileChannel, 3, record);
    files.WriteRecord(ProfileChannel, 3, record);
    EXPECT_TRUE(SameProfiles(Contents(), before)) << "a record written back unchanged leaves the file as it was";

    record.SetDeletedFlag(1);
    files.WriteRecord(ProfileChannel, 3, record);
    std::string expected = before;
    expected[2 * RecordSize + 761] = 1;
    expected[2 * RecordSize + 762] = 0;
    EXPECT_TRUE(SameProfiles(Contents(), expected));

    // Record 6 is written past the 4 records and "TAIL". The count becomes 6 and every earlier
    // byte, TAIL included, is kept. The gap before record 6 is not checked.
    files.WriteRecord(ProfileChannel, 6, Profile(6));
    EXPECT_EQ(files.RecordCount(ProfileChannel), 6);
    const std::string grown = Contents();
    EXPECT_EQ(grown.substr(0, expected.size()), expected);
    EXPECT_EQ(grown.substr(5 * RecordSize), Concat({Profile(6)}));
}

// Record numbers above 32767 do not fit a signed 16-bit value. Record 40000 is written first, so
// 39999 lies in the gap and reads as zeros.
TEST_F(RecordFileTest, HandlesFilesOfMoreThan32767Records) {
    files.OpenRecordFile("KELVARO.USR", ProfileChannel);
    files.WriteRecord(ProfileChannel, 40000, Profile(40000));
    files.WriteRecord(ProfileChannel, 32768, Profile(32768));
    EXPECT_EQ(files.RecordCount(ProfileChannel), 40000);
    ProfileRecord record;
    files.ReadRecord(ProfileChannel, 32768, record);
    EXPECT_EQ(record, Profile(32768));
    files.ReadRecord(ProfileChannel, 40000, record);
    EXPECT_EQ(record, Profile(40000));
    files.ReadRecord(ProfileChannel, 39999, record);
    EXPECT_EQ(record, ProfileRecord{});
}

// The "temp" channel creates TEMP in capitals. After CloseAllFiles each channel's descriptor reads
// -1.
TEST_F(RecordFileTest, KeepsTwoChannelsApartAndClosesThemAll) {
    WriteFile(here / "KELVARO.USR", Concat(Profiles(2)));
    files.OpenRecordFile("KELVARO.USR", ProfileChannel);
    files.OpenRecordFile("temp", TempChannel);
    ProfileRecord record;
    files.ReadRecord(ProfileChannel, 2, record);
    files.WriteRecord(TempChannel, 1, record);
    EXPECT_EQ(files.RecordCount(TempChannel), 1);
    EXPECT_EQ(files.RecordCount(ProfileChannel), 2);
    files.CloseAllFiles();
    EXPECT_EQ(files.Descriptor(ProfileChannel), -1);
    EXPECT_EQ(files.Descriptor(TempChannel), -1);
    EXPECT_EQ(ReadFile(here / "TEMP"), Concat({Profile(2)}));
}

struct OpenCase {
    const char* what;
    std::string name;
    ErrorCode code;
};

// The directory is made before the loop, so it is present for every case. NODIR\KELVARO.USR uses a
// backslash separator for a directory that does not exist. After each refused open the channel
// must still have no descriptor.
TEST_F(RecordFileTest, RefusedOpensCarryTheirMessages) {
    mkdir((here / "KELVARO.USR").c_str(), 0755);
    const OpenCase cases[] = {
        {"a directory of that name", "KELVARO.USR", ErrorCode::PathFileAccessError},
        {"a missing directory", "NODIR\\KELVARO.USR", ErrorCode::PathNotFound},
        {"a name with a NUL byte", std::string("KEL\0VARO.USR", 12), ErrorCode::BadFileName},
    };
    for (const auto& c : cases) {
        try {
            files.OpenRecordFile(c.name, ProfileChannel);
            ADD_FAILURE() << c.what << ": opened";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, c.code) << c.what;
        }
        EXPECT_EQ(files.Descriptor(ProfileChannel), -1) << c.what;
    }
}

} // namespace
} // namespace quimbret::test
