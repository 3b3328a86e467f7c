// Times the program's rebuild of profile files (32,766 and 1,000,000 records unless sizes are
// given), half of their records marked deleted, against the floor of the same work in the same
// run, in pairs over fresh flushed copies, and prints the table of medians and ratios. It
// measures; it does not judge.
//
//   bench_rebuild_bench [runs [records ...]]

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench_common.h"
#include "data/profile_file.h"
#include "data/profile_record.h"
#include "data/rebuild.h"
#include "data/write_session.h"
#include "rebuild_floor.h"
#include "support/temp_dir.h"

namespace {

// A profile file of n records with varied content, every second record marked deleted.
std::string MakeProfileFile(int64_t n) {
    std::string bytes(static_cast<size_t>(n) * quimbret::RecordSize, '\0');
    for (int64_t r = 0; r < n; ++r) {
        quimbret::ProfileRecord record;
        for (size_t i = 0; i < quimbret::RecordSize; ++i)
            record.bytes[i] =
                static_cast<uint8_t>(32 + (r * 131 + static_cast<int64_t>(i) * 7) % 90);
        quimbret::StoreText(record, quimbret::fields::userName, "USER " + std::to_string(r + 1));
        record.SetDeletedFlag(static_cast<int16_t>(r % 2));
        std::copy(record.bytes.begin(), record.bytes.end(),
                  bytes.begin() +
                      static_cast<std::ptrdiff_t>(static_cast<size_t>(r) * quimbret::RecordSize));
    }
    return bytes;
}

// Runs both rebuilds of a file of a number of records in pairs; returns the table's row, or
// nothing when a result differs or a call fails (and says so).
std::optional<quimbret::bench::TableRow> MeasureRebuild(int64_t records, int runs) {
    quimbret::test::TempDir dir;
    quimbret::test::CurrentDirectory here(dir.path());
    const std::string original = MakeProfileFile(records);
    std::string expected;
    for (int64_t r = 0; r < records; r += 2)
        expected.append(original, static_cast<size_t>(r) * quimbret::RecordSize,
                        quimbret::RecordSize);

    quimbret::bench::Figures figures;
    for (int run = 0; run < runs; ++run) {
        bool ok = quimbret::bench::WriteFlushed("KELVARO.USR", original);
        int64_t kept = -1;
        figures.floorMs.push_back(quimbret::bench::TimeMs(
            [&] { kept = quimbret::bench::FloorRebuild("KELVARO.USR", "TEMP"); }));
        if (!ok || kept < 0 || quimbret::test::ReadFile("KELVARO.USR") != expected) {
            std::fprintf(stderr, "the floor's rebuild failed or left another file\n");
            return std::nullopt;
        }

        ok = quimbret::bench::WriteFlushed("KELVARO.USR", original);
        figures.programMs.push_back(quimbret::bench::TimeMs([&] {
            quimbret::ChangeSettings changes;
            changes.keepBackup = false;
            quimbret::WriteSession writer(changes, {}, quimbret::TurnTaking::BeforeReading,
                                          quimbret::MissingProfile::Refuse, {});
            writer.Rebuild();
            writer.Finish();
        }));
        if (!ok || quimbret::test::ReadFile("KELVARO.USR") != expected) {
            std::fprintf(stderr, "the program's rebuild left another file\n");
            return std::nullopt;
        }
    }
    return quimbret::bench::RowOf("rebuild of " + quimbret::bench::Grouped(records) + " (" +
                                      quimbret::bench::Grouped(records / 2) + " deleted)",
                                  figures);
}

} // namespace

// Runs both rebuilds several times at each size and prints the table.
int main(int argc, char** argv) {
    const int runs = quimbret::bench::RunsFromArguments(argc, argv, 5);
    std::vector<quimbret::bench::TableRow> rows;
    for (const int64_t records : quimbret::bench::SizesFromArguments(argc, argv)) {
        std::optional<quimbret::bench::TableRow> row = MeasureRebuild(records, runs);
        if (!row) return 1;
        rows.push_back(*row);
    }
    std::printf("rebuild by the program's routine, no screen; medians of %d pairs\n", runs);
    quimbret::bench::PrintTable(rows);
    return 0;
}
