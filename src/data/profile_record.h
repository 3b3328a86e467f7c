#pragma once
// The 971-byte profile record of KELVARO.USR and its text-field rules.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quimbret {

constexpr size_t RecordSize = 971;
constexpr int MaxQuestions = 38;
constexpr size_t AnswerWidth = 18;

// A field's place in the record.
struct Field {
    size_t offset;
    size_t width;
};

namespace fields {
constexpr Field userName{0, 30};
constexpr Field profileDate{30, 8};
constexpr Field gapAfterDate{38, 1};
constexpr Field answers{39, 684};
constexpr Field gapAfterAnswers{723, 36};
constexpr Field activeFlag{759, 2};
constexpr Field deletedFlag{761, 2};
constexpr Field gapAfterDeleted{763, 8};
constexpr Field resetMark{771, 1};
constexpr Field pictureFile{772, 12};
constexpr Field recordTail{784, 187};
// Answer i (1..38).
constexpr Field Answer(int i) {
    return Field{39 + AnswerWidth * static_cast<size_t>(i - 1), AnswerWidth};
}
} // namespace fields

struct ProfileRecord {
    std::array<uint8_t, RecordSize> bytes{};

    // The active word (signed 16-bit, low byte first).
    int16_t ActiveFlag() const;
    void SetActiveFlag(int16_t value);
    // The deleted word (signed 16-bit, low byte first); nonzero marks a deleted record.
    int16_t DeletedFlag() const;
    void SetDeletedFlag(int16_t value);
    bool operator==(const ProfileRecord&) const = default;
};

// Copies a text into a field, cut to its width or padded with blanks.
void StoreText(ProfileRecord& record, Field field, std::string_view text);
// Yields all of a field's characters, trailing blanks included.
std::string FieldText(const ProfileRecord& record, Field field);
// Yields a field's characters without its trailing blanks.
std::string TrimmedFieldText(const ProfileRecord& record, Field field);
// A view of all of a field's characters in the record, valid while the record is.
std::string_view FieldView(const ProfileRecord& record, Field field);

} // namespace quimbret
