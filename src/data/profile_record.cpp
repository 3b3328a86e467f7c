#include "data/profile_record.h"

#include <algorithm>

namespace quimbret {

// The layout covers the record without gaps or overlaps.
static_assert(fields::userName.offset + fields::userName.width == fields::profileDate.offset);
static_assert(fields::profileDate.offset + fields::profileDate.width ==
              fields::gapAfterDate.offset);
static_assert(fields::gapAfterDate.offset + fields::gapAfterDate.width == fields::answers.offset);
static_assert(fields::answers.width == MaxQuestions * AnswerWidth);
static_assert(fields::Answer(1).offset == fields::answers.offset);
static_assert(fields::Answer(MaxQuestions).offset + AnswerWidth ==
              fields::answers.offset + fields::answers.width);
static_assert(fields::Answer(MaxQuestions).offset + AnswerWidth - 1 == 722);
static_assert(fields::answers.offset + fields::answers.width == fields::gapAfterAnswers.offset);
static_assert(fields::gapAfterAnswers.offset + fields::gapAfterAnswers.width ==
              fields::activeFlag.offset);
static_assert(fields::activeFlag.offset + fields::activeFlag.width == fields::deletedFlag.offset);
static_assert(fields::deletedFlag.offset + fields::deletedFlag.width ==
              fields::gapAfterDeleted.offset);
static_assert(fields::gapAfterDeleted.offset + fields::gapAfterDeleted.width ==
              fields::resetMark.offset);
static_assert(fields::resetMark.offset + fields::resetMark.width == fields::pictureFile.offset);
static_assert(fields::pictureFile.offset + fields::pictureFile.width == fields::recordTail.offset);
static_assert(fields::recordTail.offset + fields::recordTail.width == RecordSize);
static_assert(sizeof(ProfileRecord) == RecordSize);

namespace {

// Reads a signed 16-bit word stored low byte first.
int16_t ReadWord(const ProfileRecord& record, Field field) {
    const auto low = static_cast<uint16_t>(record.bytes[field.offset]);
    const auto high = static_cast<uint16_t>(record.bytes[field.offset + 1]);
    return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

// Stores a signed 16-bit word low byte first.
void WriteWord(ProfileRecord& record, Field field, int16_t value) {
    const auto word = static_cast<uint16_t>(value);
    record.bytes[field.offset] = static_cast<uint8_t>(word & 0xff);
    record.bytes[field.offset + 1] = static_cast<uint8_t>(word >> 8);
}

} // namespace

// The active word (signed 16-bit, low byte first).
int16_t ProfileRecord::ActiveFlag() const {
    return ReadWord(*this, fields::activeFlag);
}
// Sets the active word.
void ProfileRecord::SetActiveFlag(int16_t value) {
    WriteWord(*this, fields::activeFlag, value);
}
// The deleted word; nonzero marks a deleted record.
int16_t ProfileRecord::DeletedFlag() const {
    return ReadWord(*this, fields::deletedFlag);
}
// Sets the deleted word.
void ProfileRecord::SetDeletedFlag(int16_t value) {
    WriteWord(*this, fields::deletedFlag, value);
}

// Copies a text into a field, cut to its width or padded with blanks.
void StoreText(ProfileRecord& record, Field field, std::string_view text) {
    const size_t n = std::min(text.size(), field.width);
    auto out = record.bytes.begin() + static_cast<std::ptrdiff_t>(field.offset);
    std::copy_n(text.begin(), n, out);
    std::fill(out + static_cast<std::ptrdiff_t>(n), out + static_cast<std::ptrdiff_t>(field.width),
              static_cast<uint8_t>(' '));
}

// Yields all of a field's characters, trailing blanks included.
std::string FieldText(const ProfileRecord& record, Field field) {
    return std::string(FieldView(record, field));
}

// A view of all of a field's characters in the record.
std::string_view FieldView(const ProfileRecord& record, Field field) {
    return {reinterpret_cast<const char*>(record.bytes.data() + field.offset), field.width};
}

// Yields a field's characters without its trailing blanks.
std::string TrimmedFieldText(const ProfileRecord& record, Field field) {
    std::string text = FieldText(record, field);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

} // namespace quimbret
