// Times a purge of 32,766 profiles (about half of them purged, then the rebuild) run by the
// real program on an 80x25 pseudo-terminal and driven by keys, against the floor of the same
// work in the same run: the positioned reads, the writes of the purged records, the rebuild's
// copy, flush and rename, with no screen. Prints the medians, their ratio and the bytes the
// program sent to the terminal during the pass. It measures; it does not judge.
//
//   bench_purge_bench [runs]

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "../tools/profile_generator.h"
#include "bench_common.h"
#include "operations/profile_age.h"
#include "platform/clock.h"
#include "rebuild_floor.h"
#include "support/profiles.h"
#include "support/pty_terminal.h"
#include "support/temp_dir.h"

namespace {

constexpr int64_t RecordTotal = 32766;
constexpr double DaysThreshold = 30;
constexpr uint64_t Seed = 32766;

// The purge without a screen: read each record at its offset, write back those to purge with
// the deleted word set, then the rebuild's copy, flush and rename. Returns the records purged,
// or -1 when a call fails.
int64_t FloorPurge(const std::string& dir, quimbret::Date today) {
    const std::string path = dir + "/KELVARO.USR";
    const int64_t purged = quimbret::bench::RewriteRecords(path, [today](unsigned char* record) {
        const bool inactive = record[quimbret::fields::activeFlag.offset] == 0 &&
                              record[quimbret::fields::activeFlag.offset + 1] == 0;
        const std::string_view date(reinterpret_cast<const char*>(record) +
                                        quimbret::fields::profileDate.offset,
                                    quimbret::fields::profileDate.width);
        if (!inactive && !quimbret::IsOlderThan(date, today, DaysThreshold)) return false;
        record[quimbret::fields::deletedFlag.offset] = 1;
        record[quimbret::fields::deletedFlag.offset + 1] = 0;
        return true;
    });
    if (purged < 0) return -1;
    if (quimbret::bench::FloorRebuild(path, dir + "/TEMP") < 0) return -1;
    return purged;
}

// One purge by the program, timed from the confirming key to the end prompt.
quimbret::bench::ProgramRun RunProgram(const std::string& dir) {
    using namespace quimbret::test;
    quimbret::bench::ProgramRun run;
    PtyTerminal term(quimbret::bench::ProgramOptions(dir));
    if (!quimbret::bench::WaitForMenu(term)) return run;
    term.Send("2\r");
    if (!term.WaitForText(10, 47, " ")) return run;
    term.Settle(Millis(50));
    term.Send("30\r");
    if (!term.WaitForText(12, 29, "Is this Correct? <Y/N>: ")) return run;
    if (!quimbret::bench::TimePass(term, "y\r", 23, 27, " Press ENTER for Main Menu ", run))
        return run;
    term.Send("4");
    term.Send("\r");
    run.ok = term.WaitExit() == 0;
    return run;
}

} // namespace

// Runs the floor and the program several times each and prints the figures.
int main(int argc, char** argv) {
    const int runs = quimbret::bench::RunsFromArguments(argc, argv, 5);
    const quimbret::Date today = quimbret::SystemClock().Today();
    const std::string profiles = quimbret::gen::MakeProfileFile(RecordTotal, Seed, today);
    quimbret::test::TempDir dir;
    quimbret::test::WriteSetup(dir.path(), 38, "PICTURES");

    quimbret::bench::Figures figures;
    if (!quimbret::bench::CollectFigures(
            runs, dir / "KELVARO.USR", profiles, "purge",
            [&] { return FloorPurge(dir.path(), today); }, [&] { return RunProgram(dir.path()); },
            figures))
        return 1;

    std::printf("purge of %lld records, %lld purged (threshold %.0f days), %d runs each\n",
                static_cast<long long>(RecordTotal), static_cast<long long>(figures.floorCount),
                DaysThreshold, runs);
    quimbret::bench::PrintFigures(
        figures, 51, "floor (reads, writes, rebuild copy, flush, rename):",
        "program on an 80x25 pseudo-terminal:", "; target at most 64 KiB");
    return 0;
}
