// The profile screen: the name banner, the labels and answers in two columns, the picture line.

#include <string>

#include "console/console.h"
#include "data/profile_record.h"
#include "operations/context.h"
#include "operations/operations.h"

namespace quimbret {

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

// Prints the texts of questions 1 to QuestionsShown in one colour on black, two to a row from
// row 3, the odd ones at the left column and the even ones at the right; returns the last row.
template <typename TextOf>
int PrintInTwoColumns(Context& context, int colour, int leftColumn, int rightColumn,
                      TextOf textOf) {
    Console& console = context.console;
    int row = 2;
    for (int i = 1; i <= QuestionsShown(context); ++i) {
        const std::string text = textOf(i);
        const bool left = i % 2 == 1;
        if (left) ++row;
        console.SetColours(colour, 0);
        console.MoveCursor(row, left ? leftColumn : rightColumn);
        console.PrintText(text, true);
    }
    return row;
}

} // namespace

// Clears the screen and draws the banner, the labels and the picture line of currentRecord.
void ShowProfile(Context& context) {
    Console& console = context.console;
    const ProfileRecord& record = context.currentRecord;
    console.ClearScreen();
    console.SetColours(0, 7);
    console.PrintCentered(1, BannerText(record));

    int row = PrintInTwoColumns(context, 13, LeftLabelColumn, RightLabelColumn, [&](int i) {
        return FittedLabel(context.catalogue.entries[i - 1].label) + ": ";
    });

    row += 2;
    console.SetColours(12, 0);
    console.PrintCentered(row, "Picture File Name: " + FieldText(record, fields::pictureFile));
}

// Draws the answers of currentRecord beside the labels.
void ShowAnswers(Context& context) {
    const ProfileRecord& record = context.currentRecord;
    PrintInTwoColumns(context, 14, LeftAnswerColumn, RightAnswerColumn,
                      [&](int i) { return FieldText(record, fields::Answer(i)); });
}

} // namespace quimbret
