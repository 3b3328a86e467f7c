#pragma once
// The row of two labelled counters that Purge and Reset questions count on: where each
// label and number stands, chosen once from the file's record count.

#include <cstdint>
#include <string>
#include <string_view>

namespace quimbret {

// The labels of a counter row and where each stands.
struct CounterRow {
    int labelCol;            // the column of the first label
    std::string_view first;  // the first label, e.g. "Records Read:"
    int firstNumberCol;      // where the first number is printed (its sign position)
    std::string_view second; // the second label, e.g. "Records Reset:"
    int secondLabelCol;      // the column of the second label
};

// The counters of Purge and of Reset questions, as their screens give them.
inline constexpr CounterRow PurgeCounters{20, "Profiles Read:", 35, "Profiles Purged:", 45};
inline constexpr CounterRow ResetCounters{20, "Records Read:", 33, "Records Reset:", 40};

// The counter row for a file of `recordCount` records: as given while the largest number
// fits before the second label; otherwise the second label moves right just enough to stay
// readable after it.
CounterRow FitCounterRow(const CounterRow& given, int64_t recordCount);
// The text printed at labelCol: both labels with the blanks between them.
std::string CounterHeader(const CounterRow& row);
// Where the second number is printed: right after the second label.
int SecondNumberCol(const CounterRow& row);

} // namespace quimbret
