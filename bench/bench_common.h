#pragma once
// What the benchmarks share: medians and timings, the run count from the command line, the bare
// record-by-record rewrite of a profile file in place, the real program driven on a
// pseudo-terminal through one timed pass, and the printing of the figures.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "data/profile_record.h"
#include "support/pty_terminal.h"
#include "support/temp_dir.h"

namespace quimbret::bench {

using SteadyClock = std::chrono::steady_clock;

// The median of some figures.
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds since a moment.
inline double MsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Milliseconds a routine takes.
template <typename Routine> double TimeMs(Routine routine) {
    const auto start = SteadyClock::now();
    routine();
    return MsSince(start);
}

// The number of runs given as the first argument (at least 1), or the fallback without one.
inline int RunsFromArguments(int argc, char** argv, int fallback) {
    return argc > 1 ? std::max(1, std::atoi(argv[1])) : fallback;
}

// Reads each record of a profile file at its offset and writes back, at the same offset, those
// the routine changed (it returns true for them). Returns the records written back, or -1 when
// a call fails.
template <typename Change> int64_t RewriteRecords(const std::string& path, Change change) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    const int64_t count = ::lseek(fd, 0, SEEK_END) / static_cast<off_t>(quimbret::RecordSize);
    unsigned char record[quimbret::RecordSize];
    int64_t written = 0;
    for (int64_t r = 0; r < count; ++r) {
        const off_t at = static_cast<off_t>(r * static_cast<int64_t>(quimbret::RecordSize));
        if (::pread(fd, record, quimbret::RecordSize, at) !=
            static_cast<ssize_t>(quimbret::RecordSize)) {
            ::close(fd);
            return -1;
        }
        if (!change(record)) continue;
        if (::pwrite(fd, record, quimbret::RecordSize, at) !=
            static_cast<ssize_t>(quimbret::RecordSize)) {
            ::close(fd);
            return -1;
        }
        ++written;
    }
    ::close(fd);
    return written;
}

// What one pass of the program gave: its time, the bytes it sent to the terminal, and whether
// the program ran to its end.
struct ProgramRun {
    double ms = 0;
    size_t bytes = 0;
    bool ok = false;
};

// How the program is started for a pass: on the set-up in a directory, 80x25, with no backup
// (the floors make none; the backup's cost is measured apart).
inline quimbret::test::PtyOptions ProgramOptions(const std::string& dir) {
    return {.program = QUIMBRET_BINARY,
            .args = {"KELVARO.CFG"},
            .workDir = dir,
            .env = {"QUIMBRET_BACKUP=0"}};
}

// Waits for the main menu's choice prompt; false when it never came.
inline bool WaitForMenu(quimbret::test::PtyTerminal& term) {
    return term.WaitForText(13, 34, " Your Choice: ");
}

// Times one pass: lets the screen settle, sends the keys that start the pass and waits (up to
// two minutes) for the text that ends it at a position. Fills the milliseconds and the bytes
// sent to the terminal meanwhile; false when the end text never came.
inline bool TimePass(quimbret::test::PtyTerminal& term, std::string_view keys, int row, int col,
                     std::string_view endText, ProgramRun& run) {
    using quimbret::test::Millis;
    term.Settle(Millis(50));
    const size_t before = term.BytesReceived();
    const auto start = SteadyClock::now();
    term.Send(keys);
    if (!term.WaitForText(row, col, endText, Millis(120000))) return false;
    run.ms = MsSince(start);
    term.Settle(Millis(50));
    run.bytes = term.BytesReceived() - before;
    return true;
}

// The figures of several runs of a floor and of the program.
struct Figures {
    std::vector<double> floorMs, programMs, programBytes;
    int64_t floorCount = 0; // what the last run of the floor reported (records it changed)
};

// Runs the floor and then the program, each over a fresh copy of the profile file, runs times;
// the floor returns a count of records (-1 when a call fails), the program a ProgramRun. Says
// what failed and returns false when either fails.
template <typename Floor, typename Program>
bool CollectFigures(int runs, const std::string& path, const std::string& profiles,
                    const std::string& operation, Floor floor, Program program, Figures& figures) {
    for (int i = 0; i < runs; ++i) {
        quimbret::test::WriteFile(path, profiles);
        figures.floorMs.push_back(TimeMs([&] { figures.floorCount = floor(); }));
        if (figures.floorCount < 0) {
            std::perror(("floor " + operation).c_str());
            return false;
        }

        quimbret::test::WriteFile(path, profiles);
        const ProgramRun run = program();
        if (!run.ok) {
            std::fprintf(stderr, "the program's %s did not run to its end\n", operation.c_str());
            return false;
        }
        figures.programMs.push_back(run.ms);
        figures.programBytes.push_back(static_cast<double>(run.bytes));
    }
    return true;
}

// Prints the medians of the floor and of the program under their labels (padded to a width),
// their ratio, and the median bytes sent to the terminal with a note after the KiB.
inline void PrintFigures(const Figures& figures, int labelWidth, const char* floorLabel,
                         const char* programLabel, const char* bytesNote) {
    const double floor = Median(figures.floorMs), program = Median(figures.programMs);
    const double bytes = Median(figures.programBytes);
    std::printf("  %-*s median %8.1f ms\n", labelWidth, floorLabel, floor);
    std::printf("  %-*s median %8.1f ms\n", labelWidth, programLabel, program);
    std::printf("  ratio program / floor: %.2f (target at most 1.30)\n", program / floor);
    std::printf("  bytes sent to the terminal during the pass: median %.0f (%.1f KiB%s)\n", bytes,
                bytes / 1024.0, bytesNote);
}

} // namespace quimbret::bench
