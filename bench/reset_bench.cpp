// Times the reset of the answers of profile files (32,766 and 1,000,000 records unless sizes
// are given) run by the real program on an 80x25 pseudo-terminal and driven by keys, against
// the floor of the same work in the same run, and prints the table of medians and ratios and
// the bytes the program sent to the terminal. It measures; it does not judge.
//
//   bench_reset_bench [runs [records ...]]

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench_common.h"
#include "reset_work.h"

// Runs the floor and the program several times at each size and prints the figures.
int main(int argc, char** argv) {
    using namespace quimbret::bench;
    const int runs = RunsFromArguments(argc, argv, 5);
    std::vector<TableRow> rows;
    for (const int64_t records : SizesFromArguments(argc, argv)) {
        Figures figures;
        if (!MeasureReset(records, runs, figures)) return 1;
        std::printf("reset of %s records, %s reset, %d runs each: terminal bytes median %.0f\n",
                    Grouped(records).c_str(), Grouped(figures.floorCount).c_str(), runs,
                    Median(figures.programBytes));
        PrintPairDetails(figures);
        rows.push_back(RowOf(ResetLabel(records), figures));
    }
    PrintTable(rows);
    return 0;
}
