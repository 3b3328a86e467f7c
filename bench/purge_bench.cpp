// Times the purge of profile files (32,766 and 1,000,000 records unless sizes are given; about
// half purged, then the rebuild) run by the real program on an 80x25 pseudo-terminal and driven
// by keys, against the floor of the same work in the same run: the positioned reads, the writes
// of the purged records, the rebuild's copy, flush and rename, with no screen. Prints the table
// of medians and ratios and the bytes the program sent to the terminal. It measures; it does
// not judge.
//
//   bench_purge_bench [runs [records ...]]

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench_common.h"
#include "purge_work.h"

// Runs the floor and the program several times at each size and prints the figures.
int main(int argc, char** argv) {
    using namespace quimbret::bench;
    const int runs = RunsFromArguments(argc, argv, 5);
    std::vector<TableRow> rows;
    for (const int64_t records : SizesFromArguments(argc, argv)) {
        Figures figures;
        if (!MeasurePurge(records, runs, figures)) return 1;
        std::printf("purge of %s records, %s purged (over %.0f days), %d runs each: terminal "
                    "bytes median %.0f\n",
                    Grouped(records).c_str(), Grouped(figures.floorCount).c_str(), PurgeDays, runs,
                    Median(figures.programBytes));
        PrintPairDetails(figures);
        rows.push_back(RowOf(PurgeLabel(records, figures.floorCount), figures));
    }
    PrintTable(rows);
    return 0;
}
