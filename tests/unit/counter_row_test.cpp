// The counter rows of Purge and Reset questions: the given columns while the numbers fit
// them, and every label readable beside numbers of up to 10 digits.
#include <gtest/gtest.h>

#include <string>

#include "operations/counter_row.h"
#include "terminal/screen.h"

namespace quimbret {
namespace {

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
    int moved; // columns the second label moves right of where it is given
};

TEST(CounterRow, LabelsStayReadableBesideEveryCount) {
    const RowCase cases[] = {
        {"reset, empty file", ResetCounters, 0, 0},
        {"reset, five digits fit", ResetCounters, 99'999, 0},
        {"reset, six digits", ResetCounters, 100'000, 1},
        {"reset, ten digits", ResetCounters, 9'999'999'999, 5},
        {"purge, eight digits fit", PurgeCounters, 99'999'999, 0},
        {"purge, nine digits", PurgeCounters, 100'000'000, 1},
        {"purge, ten digits", PurgeCounters, 9'999'999'999, 2},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CounterRow row = FitCounterRow(c.given, c.records);
        EXPECT_EQ(row.secondLabelCol, c.given.secondLabelCol + c.moved);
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
