// The row of two labelled counters: labels placed so that no number covers one.

#include "operations/counter_row.h"

#include <algorithm>

namespace quimbret {

// The counter row for a file of `recordCount` records.
CounterRow FitCounterRow(const CounterRow& given, int64_t recordCount) {
    // A number takes its sign position, its digits and one trailing blank.
    const int digits = static_cast<int>(std::to_string(std::max<int64_t>(recordCount, 0)).size());
    CounterRow row = given;
    row.secondLabelCol = std::max(given.secondLabelCol, given.firstNumberCol + digits + 2);
    return row;
}

// The text printed at labelCol: both labels with the blanks between them.
std::string CounterHeader(const CounterRow& row) {
    const int gap = row.secondLabelCol - row.labelCol - static_cast<int>(row.first.size());
    return std::string(row.first) + std::string(static_cast<size_t>(std::max(gap, 1)), ' ') +
           std::string(row.second);
}

// Where the second number is printed: right after the second label.
int SecondNumberCol(const CounterRow& row) {
    return row.secondLabelCol + static_cast<int>(row.second.size());
}

} // namespace quimbret
