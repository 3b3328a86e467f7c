#pragma once
// The question catalogue KELVARO.DAT.

#include <array>
#include <string>

#include "data/profile_record.h"

namespace quimbret {

class TextInputFile;

constexpr size_t LabelWidth = 18;

struct QuestionEntry {
    std::string firstItem;
    std::string secondItem; // upper-cased (a to z only)
    std::string label;      // exactly 18 characters once loaded
};

struct QuestionCatalogue {
    std::array<QuestionEntry, MaxQuestions> entries; // entries 1..38 as entries[0..37]
    int questionCount = 0;
};

// Reads at most 38 entries of three items from an open text file.
QuestionCatalogue ReadQuestionCatalogue(TextInputFile& file);
// Opens KELVARO.DAT in the current directory and reads the catalogue.
QuestionCatalogue LoadQuestionCatalogue();

} // namespace quimbret
