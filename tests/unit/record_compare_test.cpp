// The profile-file comparison of the tests names the record and field that differ first.

#include <gtest/gtest.h>

#include "support/profiles.h"
#include "support/record_compare.h"

namespace quimbret::test {
namespace {

// The failure message of a comparison, "" when it passes.
std::string Message(const std::string& actual, const std::string& expected) {
    const ::testing::AssertionResult result = SameProfiles(actual, expected);
    // An AssertionResult tests true on success, so message() is read only for a failing
    // comparison.
    return result ? "" : result.message();
}

TEST(SameProfiles, NamesTheFirstDifferingRecordAndField) {
    const std::vector<ProfileRecord> records = {MakeProfile({"ANN"}), MakeProfile({"BOB"}),
                                                MakeProfile({"CAT"})};
    const std::string expected = Concat(records);
    EXPECT_EQ(Message(expected, expected), "");

    std::vector<ProfileRecord> changed = records;
    StoreText(changed[1], fields::Answer(7), "OTHER");
    changed[2].SetDeletedFlag(1);
    // Records 2 and 3 both differ, yet only record 2 (counted from 1) is named. Answer 7 spans
    // bytes 147 to 164, which is 18 bytes, so "OTHER" shows padded with 13 blanks.
    EXPECT_EQ(Message(Concat(changed), expected),
              "record 2 first differs in answer 7 (record bytes 147 to 164): \"OTHER" +
                  std::string(13, ' ') + "\", expected \"" +
                  FieldText(records[1], fields::Answer(7)) + "\"");

    changed = records;
    changed[0].SetDeletedFlag(1);
    // A change in record 1's deletedFlag must be named by that field.
    EXPECT_NE(Message(Concat(changed), expected).find("record 1 first differs in deletedFlag"),
              std::string::npos);
}

TEST(SameProfiles, TellsTheSizesOfAFileCutShortOrLonger) {
    const std::string two = Concat({MakeProfile({"ANN"}), MakeProfile({"BOB"})});
    // Cutting the file to one RecordSize drops record 2 entirely.
    const std::string one = two.substr(0, RecordSize);
    // After the size line, the missing record is shown as "(missing)" against its userName, which
    // spans bytes 0 to 29 (30 bytes: "BOB" and 27 blanks).
    EXPECT_EQ(Message(one, two),
              "the file holds 1 records, expected 2 records\nrecord 2 first differs in userName "
              "(record bytes 0 to 29): (missing), expected \"BOB" +
                  std::string(27, ' ') + "\"");
    // Four extra bytes are reported as a partial third record, which then differs from nothing in
    // its userName.
    const std::string longer = Message(two + "tail", two);
    EXPECT_NE(longer.find("the file holds 2 records and 4 bytes, expected 2 records"),
              std::string::npos)
        << longer;
    EXPECT_NE(longer.find("record 3 first differs in userName"), std::string::npos) << longer;
}

} // namespace
} // namespace quimbret::test
