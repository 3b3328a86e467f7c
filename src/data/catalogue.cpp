#include "data/catalogue.h"

#include "data/text_input.h"
#include "files/paths.h"
#include "system/errors.h"

namespace quimbret {

namespace {
constexpr std::string_view CatalogueFileName = "KELVARO.DAT";
// The bytes kept of the first two items of an entry: they are held but used nowhere.
constexpr size_t KeptItemLength = 255;
} // namespace

// Reads at most 38 entries of three items from an open text file.
QuestionCatalogue ReadQuestionCatalogue(TextInputFile& file) {
    QuestionCatalogue catalogue;
    while (!file.AtEndOfFile() && catalogue.questionCount < MaxQuestions) {
        QuestionEntry& entry = catalogue.entries[static_cast<size_t>(catalogue.questionCount)];
        ++catalogue.questionCount;
        entry.firstItem = file.ReadFileItem(KeptItemLength);
        entry.secondItem = UpperCase(file.ReadFileItem(KeptItemLength));
        // The profile screen has room for exactly 18 characters: longer labels are cut.
        entry.label = file.ReadFileItem(LabelWidth);
        entry.label.resize(LabelWidth, ' ');
    }
    return catalogue;
}

// Opens KELVARO.DAT in the current directory and reads the catalogue.
QuestionCatalogue LoadQuestionCatalogue() {
    return ForFile(CatalogueFileName, [] {
        TextInputFile file = TextInputFile::Open(CatalogueFileName);
        QuestionCatalogue catalogue = ReadQuestionCatalogue(file);
        file.Close();
        return catalogue;
    });
}

} // namespace quimbret
