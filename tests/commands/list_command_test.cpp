// --list over a small file whose names hold tabs, line ends, backslashes, quotes, control bytes
// and code page 437 letters: TSV escaped to one line per record, JSON valid UTF-8 that reads back
// to the names' characters; impossible dates give no age; the file is only read.

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "json_reader.h"
#include "support/record_compare.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

// A name with every kind of byte the escapes are for: 0x9A is U-umlaut (and, to an 8-bit
// terminal, CSI), 0xFF a no-break space.
const std::string OddName = std::string("A\tB\nC\\D\"E") + "\x01\x9A\xFF\x7F";

// Three records: the odd name, one with blanks around and an impossible date, one deleted with
// a blank date and raw flag values.
std::vector<ProfileRecord> OddRecords() {
    ProfileRecord odd = MakeProfile({OddName, "09-01-99", 1, 0, "BOB.GIF"});
    ProfileRecord blanks = MakeProfile({"  LEAD  INNER", "02-30-99", 0, 0, ""});
    StoreText(blanks, fields::resetMark, "Y");
    ProfileRecord deleted = MakeProfile({"GONE", "", -1, 2, "X\tY.GIF"});
    return {odd, blanks, deleted};
}

TEST(ListCommand, TsvEscapesEveryFieldToOneLinePerRecord) {
    CommandBench bench;
    const std::string bytes = Concat(OddRecords()) + "PARTIAL";
    WriteFile("KELVARO.USR", bytes);

    const CommandOutcome result = bench.Run(ListCommand(ListFormat::Tsv));

    EXPECT_EQ(result.status, ExitSuccess);
    EXPECT_EQ(result.out,
              "record\tname\tdate\tage_days\tactive\tdeleted\treset\tpicture\n"
              "1\tA\\tB\\nC\\\\D\"E\\x01\\x9A\xFF\\x7F\t09-01-99\t15\t1\t0\tN\tBOB.GIF\n"
              "2\t  LEAD  INNER\t02-30-99\t\t0\t0\tY\t\n"
              "3\tGONE\t\t\t-1\t2\tN\tX\\tY.GIF\n");
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), bytes)); // read only
}

TEST(ListCommand, JsonIsValidUtf8AndReadsBackToTheNamesCharacters) {
    CommandBench bench;
    WriteFile("KELVARO.USR", Concat(OddRecords()));

    const CommandOutcome result = bench.Run(ListCommand(ListFormat::Json));

    EXPECT_EQ(result.status, ExitSuccess);
    const std::optional<JsonValue> json = ReadJson(result.out);
    ASSERT_TRUE(json) << result.out;
    const JsonArray& records = json->Array();
    ASSERT_EQ(records.size(), 3u);
    // U-umlaut and the no-break space as UTF-8, the control bytes as themselves.
    EXPECT_EQ(records[0]["name"].Str(), "A\tB\nC\\D\"E\x01\xC3\x9C\xC2\xA0\x7F");
    EXPECT_EQ(records[0]["record"].Int(), 1);
    EXPECT_EQ(records[0]["date"].Str(), "09-01-99");
    EXPECT_EQ(records[0]["age_days"].Int(), 15);
    EXPECT_EQ(records[0]["active"].Int(), 1);
    EXPECT_EQ(records[0]["picture"].Str(), "BOB.GIF");
    EXPECT_EQ(records[1]["name"].Str(), "  LEAD  INNER");
    EXPECT_TRUE(records[1]["age_days"].IsNull());
    EXPECT_EQ(records[1]["reset"].Str(), "Y");
    EXPECT_EQ(records[2]["deleted"].Int(), 2);
    EXPECT_EQ(records[2]["active"].Int(), -1);
    EXPECT_TRUE(records[2]["age_days"].IsNull());
    EXPECT_EQ(records[2]["picture"].Str(), "X\tY.GIF");
    // Only the eight documented keys.
    EXPECT_EQ(records[0].Object().size(), 8u);
}

TEST(ListCommand, AnEmptyFileListsNothing) {
    CommandBench bench;
    WriteFile("KELVARO.USR", "");
    EXPECT_EQ(bench.Run(ListCommand(ListFormat::Tsv)).out,
              "record\tname\tdate\tage_days\tactive\tdeleted\treset\tpicture\n");
    const CommandOutcome json = bench.Run(ListCommand(ListFormat::Json));
    ASSERT_TRUE(ReadJson(json.out)) << json.out;
    EXPECT_TRUE(ReadJson(json.out)->Array().empty());
}

} // namespace
} // namespace quimbret::test
