// The profile screen: the name banner, the labels and answers in two columns, the picture line.

#include <string>

#include "console/console.h"
#include "data/profile_record.h"
#include "operations/context.h"
#include "operations/operations.h"

namespace qb {

namespace {

constexpr int LeftLabelColumn = 1;
constexpr int RightLabelColumn = 41;
constexpr int LeftAnswerColumn = 21;
constexpr int RightAnswerColumn = 61;

// A catalogue label brought to exactly 18 characters, so the columns never shift.
std::string FittedLabel(const std::string& label) {
    std::string fitted = label.substr(0, LabelWidth);
    fitted.resize(LabelWidth, ' ');
    return fitted;
}

// The user name without its trailing blanks, with one blank on each side.
std::string BannerText(const ProfileRecord& record) {
    std::string name = FieldText(record, fields::userName);
    const size_t last = name.find_last_not_of(' ');
    name.erase(last == std::string::npos ? 0 : last + 1);
    return " " + name + " ";
}

// The number of questions drawn: the catalogue's count, never more than a record holds.
int QuestionsShown(const Context& context) {
    const int count = context.catalogue.questionCount;
    return count < 0 ? 0 : (count > MaxQuestions ? MaxQuestions : count);
}

} // namespace

// Clears the screen and draws the banner, the labels and the picture line of currentRecord.
void ShowProfile(Context& context) {
    Console& console = context.console;
    const ProfileRecord& record = context.currentRecord;
    console.ClearScreen();
    console.SetColours(0, 7);
    console.PrintCentered(1, BannerText(record));

    int row = 2;
    int column = LeftLabelColumn;
    for (int i = 1; i <= QuestionsShown(context); ++i) {
        const std::string text = FittedLabel(context.catalogue.entries[i - 1].label) + ": ";
        if (column == LeftLabelColumn) {
            ++row;
            console.SetColours(13, 0);
            console.MoveCursor(row, LeftLabelColumn);
            console.PrintText(text, true);
            column = RightLabelColumn;
        } else {
            console.SetColours(13, 0);
            console.MoveCursor(row, RightLabelColumn);
            console.PrintText(text, true);
            column = LeftLabelColumn;
        }
    }

    row += 2;
    console.SetColours(12, 0);
    console.PrintCentered(row, "Picture File Name: " + FieldText(record, fields::pictureFile));
}

// Draws the answers of currentRecord beside the labels.
void ShowAnswers(Context& context) {
    Console& console = context.console;
    const ProfileRecord& record = context.currentRecord;
    int row = 2;
    int column = LeftAnswerColumn;
    for (int i = 1; i <= QuestionsShown(context); ++i) {
        const std::string answer = FieldText(record, fields::Answer(i));
        if (column == LeftAnswerColumn) {
            ++row;
            console.SetColours(14, 0);
            console.MoveCursor(row, LeftAnswerColumn);
            console.PrintText(answer, true);
            column = RightAnswerColumn;
        } else {
            console.SetColours(14, 0);
            console.MoveCursor(row, RightAnswerColumn);
            console.PrintText(answer, true);
            column = LeftAnswerColumn;
        }
    }
}

} // namespace qb
