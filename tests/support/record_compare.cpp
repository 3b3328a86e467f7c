// Profile files compared record by record, a difference named by record and field.

#include "support/record_compare.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/profile_record.h"
#include "system/control_bytes.h"

namespace quimbret::test {

namespace {

struct NamedField {
    std::string name;
    Field field;
};

// Every field of the record in order, answers one by one, with the record's own offsets.
std::vector<NamedField> RecordFields() {
    std::vector<NamedField> table = {{"userName", fields::userName},
                                     {"profileDate", fields::profileDate},
                                     {"gapAfterDate", fields::gapAfterDate}};
    for (int i = 1; i <= MaxQuestions; ++i)
        table.push_back({"answer " + std::to_string(i), fields::Answer(i)});
    table.insert(table.end(), {{"gapAfterAnswers", fields::gapAfterAnswers},
                               {"activeFlag", fields::activeFlag},
                               {"deletedFlag", fields::deletedFlag},
                               {"gapAfterDeleted", fields::gapAfterDeleted},
                               {"resetMark", fields::resetMark},
                               {"pictureFile", fields::pictureFile},
                               {"recordTail", fields::recordTail}});
    return table;
}

// A field's bytes of a record that may be cut short, quoted, control bytes as \xHH.
std::string Shown(std::string_view record, Field field) {
    if (field.offset >= record.size()) return "(missing)";
    return "\"" + ControlBytesAsHex(record.substr(field.offset, field.width)) + "\"";
}

// What the bytes hold, in records and a partial tail.
std::string SizeText(size_t bytes) {
    std::string text = std::to_string(bytes / RecordSize) + " records";
    if (bytes % RecordSize != 0) text += " and " + std::to_string(bytes % RecordSize) + " bytes";
    return text;
}

} // namespace

// Success when the bytes are the same; otherwise the first differing record and field.
::testing::AssertionResult SameProfiles(std::string_view actual, std::string_view expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    auto result = ::testing::AssertionFailure();
    if (actual.size() != expected.size())
        result << "the file holds " << SizeText(actual.size()) << ", expected "
               << SizeText(expected.size()) << "\n";
    const size_t common = std::min(actual.size(), expected.size());
    const size_t at = static_cast<size_t>(
        std::mismatch(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(common),
                      expected.begin())
            .first -
        actual.begin());
    const size_t start = at / RecordSize * RecordSize;
    const std::string_view got = actual.substr(start, std::min(RecordSize, actual.size() - start));
    const std::string_view meant =
        expected.substr(start, std::min(RecordSize, expected.size() - start));
    for (const NamedField& f : RecordFields()) {
        if (at >= start + f.field.offset + f.field.width) continue;
        result << "record " << at / RecordSize + 1 << " first differs in " << f.name
               << " (record bytes " << f.field.offset << " to "
               << f.field.offset + f.field.width - 1 << "): " << Shown(got, f.field)
               << ", expected " << Shown(meant, f.field);
        break;
    }
    return result;
}

} // namespace quimbret::test
