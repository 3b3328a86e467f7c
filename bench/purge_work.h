#pragma once
// The purge of a profile file, with the rebuild that follows it, as a benchmark work: its floor
// (the positioned reads, the writes of the purged records, then the rebuild's copy, flush and
// rename, with no screen) and the real program doing it on an 80x25 pseudo-terminal, measured
// in pairs over fresh copies of a generated file.

#include <cstdint>
#include <string>
#include <string_view>

#include "../tools/profile_generator.h"
#include "bench_common.h"
#include "operations/profile_age.h"
#include "rebuild_floor.h"
#include "support/profiles.h"
#include "support/pty_terminal.h"
#include "support/temp_dir.h"
#include "system/clock.h"

namespace quimbret::bench {

// The age in days beyond which the benchmark purges, as typed at the program's question.
constexpr double PurgeDays = 30;

// The purge without a screen: read each record at its offset, write back those to purge with
// the deleted word set, then the rebuild's copy, flush and rename. Returns the records purged,
// or -1 when a call fails.
inline int64_t FloorPurge(const std::string& dir, Date today) {
    const std::string path = dir + "/KELVARO.USR";
    const int64_t purged = RewriteRecords(path, [today](unsigned char* record) {
        const bool inactive =
            record[fields::activeFlag.offset] == 0 && record[fields::activeFlag.offset + 1] == 0;
        const std::string_view date(reinterpret_cast<const char*>(record) +
                                        fields::profileDate.offset,
                                    fields::profileDate.width);
        if (!inactive && !IsOlderThan(date, today, PurgeDays)) return false;
        record[fields::deletedFlag.offset] = 1;
        record[fields::deletedFlag.offset + 1] = 0;
        return true;
    });
    if (purged < 0) return -1;
    if (FloorRebuild(path, dir + "/TEMP") < 0) return -1;
    return purged;
}

// One purge by the program, timed from the confirming key to the end prompt.
inline ProgramRun RunPurge(const std::string& dir) {
    using test::Millis;
    ProgramRun run;
    test::PtyTerminal term(ProgramOptions(dir));
    if (!WaitForMenu(term)) return run;
    term.Send("2\r");
    if (!term.WaitForText(10, 47, " ", Millis(60000))) return run;
    if (!term.WaitForKeyWait(Millis(60000))) return run;
    term.Send("30\r");
    if (!term.WaitForText(12, 29, "Is this Correct? <Y/N>: ", Millis(60000))) return run;
    if (!TimePass(term, "y\r", 23, 27, " Press ENTER for Main Menu ", run)) return run;
    term.Send("4");
    term.Send("\r");
    run.ok = term.WaitExit() == 0;
    return run;
}

// Measures the purge of a generated file of a number of records, runs pairs of floor and
// program; false when a run fails (and says why).
inline bool MeasurePurge(int64_t records, int runs, Figures& figures) {
    const Date today = SystemClock().Today();
    const std::string profiles =
        gen::MakeProfileFile(records, static_cast<uint64_t>(records), today);
    test::TempDir dir;
    test::WriteSetup(dir.path(), 38, "PICTURES");
    return CollectFigures(
        runs, dir / "KELVARO.USR", profiles, "purge", [&] { return FloorPurge(dir.path(), today); },
        [&] { return RunPurge(dir.path()); }, figures);
}

// The table's label of a purge that purged some records.
inline std::string PurgeLabel(int64_t records, int64_t purged) {
    return "purge of " + Grouped(records) + " (" + Grouped(purged) + " purged) with the rebuild";
}

} // namespace quimbret::bench
