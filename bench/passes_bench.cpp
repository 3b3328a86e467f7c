// The table of the passes: the purge with its rebuild and the reset, at 32,766 and at
// 1,000,000 records unless sizes are given, each run by the real program on an 80x25
// pseudo-terminal against its floor in the same run, in pairs. Prints work, floor, program and
// ratio (medians) as a Markdown table. It measures; it does not judge.
//
//   bench_passes_bench [runs [records ...]]

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench_common.h"
#include "purge_work.h"
#include "reset_work.h"

// Measures every pass at every size and prints the table.
int main(int argc, char** argv) {
    using namespace quimbret::bench;
    const int runs = RunsFromArguments(argc, argv, 5);
    const std::vector<int64_t> sizes = SizesFromArguments(argc, argv);
    std::vector<TableRow> rows;
    for (const int64_t records : sizes) {
        Figures purge, reset;
        if (!MeasurePurge(records, runs, purge) || !MeasureReset(records, runs, reset)) return 1;
        rows.push_back(RowOf(PurgeLabel(records, purge.floorCount), purge));
        rows.push_back(RowOf(ResetLabel(records), reset));
        std::fprintf(stderr, "measured %s records (%d pairs each)\n", Grouped(records).c_str(),
                     runs);
    }
    std::printf("medians of %d pairs, floor and program in turn\n", runs);
    PrintTable(rows);
    return 0;
}
