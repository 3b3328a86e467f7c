#pragma once
// The reset of a profile file's answers as a benchmark work: its floor (the positioned read of
// every record and the write of every live one, with no screen) and the real program doing it
// on an 80x25 pseudo-terminal, measured in pairs over fresh copies of a generated file.

#include <algorithm>
#include <cstdint>
#include <string>

#include "../tools/profile_generator.h"
#include "bench_common.h"
#include "support/profiles.h"
#include "support/pty_terminal.h"
#include "support/temp_dir.h"
#include "system/clock.h"

namespace quimbret::bench {

// The reset without a screen: read each record at its offset and write every live one back
// with blank answers, the active word 0 and the reset mark. Returns the records reset, or -1
// when a call fails.
inline int64_t FloorReset(const std::string& path) {
    return RewriteRecords(path, [](unsigned char* record) {
        if (record[fields::deletedFlag.offset] != 0 || record[fields::deletedFlag.offset + 1] != 0)
            return false;
        std::fill_n(record + fields::answers.offset, fields::answers.width, ' ');
        record[fields::activeFlag.offset] = 0;
        record[fields::activeFlag.offset + 1] = 0;
        record[fields::resetMark.offset] = 'Y';
        return true;
    });
}

// One reset by the program, timed from the menu choice to the ENTER prompt.
inline ProgramRun RunReset(const std::string& dir) {
    ProgramRun run;
    test::PtyTerminal term(ProgramOptions(dir));
    if (!WaitForMenu(term)) return run;
    if (!TimePass(term, "3\r", 18, 28, " Press ENTER to Continue ", run)) return run;
    term.Send("\r");
    if (!WaitForMenu(term)) return run;
    term.Send("4\r");
    run.ok = term.WaitExit() == 0;
    return run;
}

// Measures the reset of a generated file of a number of records, runs pairs of floor and
// program; false when a run fails (and says why).
inline bool MeasureReset(int64_t records, int runs, Figures& figures) {
    const std::string profiles = gen::MakeProfileFile(records, 4096, SystemClock().Today());
    test::TempDir dir;
    test::WriteSetup(dir.path(), 38, "PICTURES");
    return CollectFigures(
        runs, dir / "KELVARO.USR", profiles, "reset",
        [&] { return FloorReset(dir / "KELVARO.USR"); }, [&] { return RunReset(dir.path()); },
        figures);
}

// The table's label of a reset.
inline std::string ResetLabel(int64_t records) {
    return "reset of " + Grouped(records);
}

} // namespace quimbret::bench
