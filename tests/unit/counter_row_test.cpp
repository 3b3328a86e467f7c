// The counter rows of Purge and Reset questions: the given columns while the numbers fit
// them, and every label readable beside numbers of up to 10 digits.
#include <gtest/gtest.h>

#include <string>

#include "terminal/screen.h"
#include "operations/counter_row.h"

namespace quimbret {
namespace {

constexpr CounterRow ResetRow{20, "Records Read:", 33, "Records Reset:", 40};
constexpr CounterRow PurgeRow{20, "Profiles Read:", 35, "Profiles Purged:", 45};

// The text of a row of a screen from a column.
std::string RowText(const Screen& s, int row, int col, int len) {
    std::string out;
    for (int c = col; c < col + len; ++c)
        out += static_cast<char>(s.At(row, c).ch);
    return out;
}

struct RowCase {
    const char* name;
    CounterRow given;
    int64_t records;
    int secondLabelCol;
};

TEST(CounterRow, LabelsStayReadableBesideEveryCount) {
    const RowCase cases[] = {
        {"reset, empty file", ResetRow, 0, 40},
        {"reset, five digits fit", ResetRow, 99'999, 40},
        {"reset, six digits", ResetRow, 100'000, 41},
        {"reset, ten digits", ResetRow, 9'999'999'999, 45},
        {"purge, eight digits fit", PurgeRow, 99'999'999, 45},
        {"purge, nine digits", PurgeRow, 100'000'000, 46},
        {"purge, ten digits", PurgeRow, 9'999'999'999, 47},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CounterRow row = FitCounterRow(c.given, c.records);
        EXPECT_EQ(row.secondLabelCol, c.secondLabelCol);
        // Both counters at their largest, drawn the way the operations draw them.
        Screen s;
        s.MoveCursor(15, row.labelCol);
        s.PrintText(CounterHeader(row), true);
        s.MoveCursor(15, row.firstNumberCol);
        s.PrintNumber(c.records, false);
        s.MoveCursor(15, SecondNumberCol(row));
        s.PrintNumber(c.records, false);
        EXPECT_EQ(RowText(s, 15, row.labelCol, static_cast<int>(row.first.size())), row.first);
        EXPECT_EQ(RowText(s, 15, row.secondLabelCol, static_cast<int>(row.second.size())),
                  row.second);
        const std::string digits = std::to_string(c.records);
        EXPECT_EQ(RowText(s, 15, row.firstNumberCol + 1, static_cast<int>(digits.size())), digits);
        EXPECT_EQ(RowText(s, 15, SecondNumberCol(row) + 1, static_cast<int>(digits.size())),
                  digits);
        EXPECT_EQ(s.Row(), 15); // nothing wrapped onto the next row
    }
}

} // namespace
} // namespace quimbret
