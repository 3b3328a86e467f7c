// Times a reset of the answers of 32,766 profiles run by the real program on an 80x25
// pseudo-terminal and driven by keys, against the floor of the same work in the same run: the
// positioned read of every record and the write of every live one, with no screen. Prints the
// medians, their ratio and the bytes the program sent to the terminal during the pass. It
// measures; it does not judge.
//
//   bench_reset_bench [runs]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "../tools/profile_generator.h"
#include "bench_common.h"
#include "platform/clock.h"
#include "support/profiles.h"
#include "support/pty_terminal.h"
#include "support/temp_dir.h"

namespace {

constexpr int64_t RecordTotal = 32766;
constexpr uint64_t Seed = 4096;

// The reset without a screen: read each record at its offset and write every live one back
// with blank answers, the active word 0 and the reset mark. Returns the records reset, or -1
// when a call fails.
int64_t FloorReset(const std::string& path) {
    return quimbret::bench::RewriteRecords(path, [](unsigned char* record) {
        if (record[quimbret::fields::deletedFlag.offset] != 0 ||
            record[quimbret::fields::deletedFlag.offset + 1] != 0)
            return false;
        std::fill_n(record + quimbret::fields::answers.offset, quimbret::fields::answers.width,
                    ' ');
        record[quimbret::fields::activeFlag.offset] = 0;
        record[quimbret::fields::activeFlag.offset + 1] = 0;
        record[quimbret::fields::resetMark.offset] = 'Y';
        return true;
    });
}

// One reset by the program, timed from the menu choice to the ENTER prompt.
quimbret::bench::ProgramRun RunProgram(const std::string& dir) {
    quimbret::bench::ProgramRun run;
    quimbret::test::PtyTerminal term(quimbret::bench::ProgramOptions(dir));
    if (!quimbret::bench::WaitForMenu(term)) return run;
    if (!quimbret::bench::TimePass(term, "3\r", 18, 28, " Press ENTER to Continue ", run))
        return run;
    term.Send("\r");
    if (!quimbret::bench::WaitForMenu(term)) return run;
    term.Send("4\r");
    run.ok = term.WaitExit() == 0;
    return run;
}

} // namespace

// Runs the floor and the program several times each and prints the figures.
int main(int argc, char** argv) {
    const int runs = quimbret::bench::RunsFromArguments(argc, argv, 5);
    const std::string profiles =
        quimbret::gen::MakeProfileFile(RecordTotal, Seed, quimbret::SystemClock().Today());
    quimbret::test::TempDir dir;
    quimbret::test::WriteSetup(dir.path(), 38, "PICTURES");

    quimbret::bench::Figures figures;
    if (!quimbret::bench::CollectFigures(
            runs, dir / "KELVARO.USR", profiles, "reset",
            [&] { return FloorReset(dir / "KELVARO.USR"); }, [&] { return RunProgram(dir.path()); },
            figures))
        return 1;

    std::printf("reset of %lld records, %lld reset, %d runs each\n",
                static_cast<long long>(RecordTotal), static_cast<long long>(figures.floorCount),
                runs);
    quimbret::bench::PrintFigures(figures, 38, "floor (positioned reads and writes):",
                                  "program on an 80x25 pseudo-terminal:", "");
    return 0;
}
