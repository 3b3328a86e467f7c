#pragma once
// What the benchmarks share: medians and timings, the run count and the file sizes from the
// command line, fresh flushed copies of a profile file, the bare record-by-record rewrite of a
// profile file in place, the real program driven on a pseudo-terminal through one timed pass,
// and the printing of the figures and of the table of floor, program and ratio.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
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

// The file sizes, in records, measured when the command line names none.
inline const std::vector<int64_t> DefaultSizes = {32766, 1000000};

// The record counts given after the run count, or the default sizes without any.
inline std::vector<int64_t> SizesFromArguments(int argc, char** argv) {
    std::vector<int64_t> sizes;
    for (int i = 2; i < argc; ++i)
        if (const long long n = std::atoll(argv[i]); n > 0) sizes.push_back(n);
    return sizes.empty() ? DefaultSizes : sizes;
}

// A count with thousands separators: 1,000,000.
inline std::string Grouped(int64_t n) {
    const std::string digits = std::to_string(n < 0 ? -n : n);
    std::string text = n < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

// Writes bytes as the whole content of a file and flushes them to disk, so that every timed
// run starts from the same state: the file in the page cache, nothing left to write back.
// False when a call fails.
inline bool WriteFlushed(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    const bool flushed = ::fsync(fd) == 0;
    return ::close(fd) == 0 && flushed;
}

// A 64-bit FNV-1a digest of a file's bytes and its size, to tell whether two runs left the same
// file; 0 when the file cannot be read.
inline uint64_t FileDigest(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::vector<unsigned char> buffer(1 << 20);
    uint64_t digest = 1469598103934665603ull, size = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
        size += static_cast<uint64_t>(n);
        for (ssize_t i = 0; i < n; ++i)
            digest = (digest ^ buffer[static_cast<size_t>(i)]) * 1099511628211ull;
    }
    ::close(fd);
    return (digest ^ size) * 1099511628211ull;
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

// How the program is started for a pass: on the set-up in a directory, 80x25, without the
// backup copy it otherwise makes before a change (the floor makes none). When
// QUIMBRET_BENCH_WRAP names a command (its words separated by blanks, the first a full path,
// say "/usr/bin/valgrind --tool=callgrind"), the program runs under it, to be profiled.
inline quimbret::test::PtyOptions ProgramOptions(const std::string& dir) {
    quimbret::test::PtyOptions options{.program = QUIMBRET_BINARY,
                                       .args = {"KELVARO.CFG"},
                                       .workDir = dir,
                                       .env = {"QUIMBRET_BACKUP=0"}};
    const char* wrap = std::getenv("QUIMBRET_BENCH_WRAP");
    if (wrap == nullptr || *wrap == '\0') return options;
    std::istringstream words(wrap);
    std::vector<std::string> command;
    for (std::string word; words >> word;)
        command.push_back(word);
    options.program = command.front();
    command.erase(command.begin());
    command.push_back(QUIMBRET_BINARY);
    command.push_back("KELVARO.CFG");
    options.args = command;
    return options;
}

// Waits (up to a minute, for a program run under a profiler) for the main menu's choice
// prompt; false when it never came.
inline bool WaitForMenu(quimbret::test::PtyTerminal& term) {
    return term.WaitForText(13, 34, " Your Choice: ", quimbret::test::Millis(60000));
}

// Times one pass: waits until the program waits for a key, sends the keys that start the pass
// and waits (up to two minutes) for the text that ends it at a position and for the program to
// wait again. Fills the milliseconds and the bytes sent to the terminal meanwhile; false when
// the end never came.
inline bool TimePass(quimbret::test::PtyTerminal& term, std::string_view keys, int row, int col,
                     std::string_view endText, ProgramRun& run) {
    using quimbret::test::Millis;
    if (!term.WaitForKeyWait(Millis(60000))) return false;
    const size_t before = term.BytesReceived();
    const auto start = SteadyClock::now();
    term.Send(keys);
    if (!term.WaitForText(row, col, endText, Millis(120000))) return false;
    run.ms = MsSince(start);
    if (!term.WaitForKeyWait(Millis(60000))) return false;
    run.bytes = term.BytesReceived() - before;
    return true;
}

// The figures of several runs of a floor and of the program.
struct Figures {
    std::vector<double> floorMs, programMs, programBytes;
    int64_t floorCount = 0; // what the last run of the floor reported (records it changed)
    // Processor time in user and in kernel mode: the floor's during its pass, the program's
    // over its whole run (start-up and the menu included), which a busy machine changes less
    // than the wall clock.
    std::vector<double> floorUserMs, floorSystemMs, programUserMs, programSystemMs;
};

// Processor time used so far, in milliseconds, in user and in kernel mode, by this process
// (RUSAGE_SELF) or by its children that have ended (RUSAGE_CHILDREN).
struct CpuTime {
    double userMs = 0, systemMs = 0;
};
inline CpuTime CpuTimeOf(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return {ms(usage.ru_utime), ms(usage.ru_stime)};
}

// Runs the floor and then the program, in pairs, each over a fresh flushed copy of the profile
// file, runs times; the floor returns a count of records (-1 when a call fails), the program a
// ProgramRun. The first pair's files are compared: the program must leave the file the floor
// leaves. Says what failed and returns false when either fails or the files differ.
template <typename Floor, typename Program>
bool CollectFigures(int runs, const std::string& path, const std::string& profiles,
                    const std::string& operation, Floor floor, Program program, Figures& figures) {
    for (int i = 0; i < runs; ++i) {
        if (!WriteFlushed(path, profiles)) {
            std::perror(path.c_str());
            return false;
        }
        const CpuTime floorStart = CpuTimeOf(RUSAGE_SELF);
        figures.floorMs.push_back(TimeMs([&] { figures.floorCount = floor(); }));
        const CpuTime floorEnd = CpuTimeOf(RUSAGE_SELF);
        figures.floorUserMs.push_back(floorEnd.userMs - floorStart.userMs);
        figures.floorSystemMs.push_back(floorEnd.systemMs - floorStart.systemMs);
        if (figures.floorCount < 0) {
            std::perror(("floor " + operation).c_str());
            return false;
        }
        const uint64_t floorDigest = i == 0 ? FileDigest(path) : 0;

        if (!WriteFlushed(path, profiles)) {
            std::perror(path.c_str());
            return false;
        }
        const CpuTime programStart = CpuTimeOf(RUSAGE_CHILDREN);
        const ProgramRun run = program();
        const CpuTime programEnd = CpuTimeOf(RUSAGE_CHILDREN);
        figures.programUserMs.push_back(programEnd.userMs - programStart.userMs);
        figures.programSystemMs.push_back(programEnd.systemMs - programStart.systemMs);
        if (!run.ok) {
            std::fprintf(stderr, "the program's %s did not run to its end\n", operation.c_str());
            return false;
        }
        if (i == 0 && FileDigest(path) != floorDigest) {
            std::fprintf(stderr, "the program's %s left a file other than the floor's\n",
                         operation.c_str());
            return false;
        }
        figures.programMs.push_back(run.ms);
        figures.programBytes.push_back(static_cast<double>(run.bytes));
    }
    return true;
}

// One row of the table: the work, the median milliseconds of its floor and of the program.
struct TableRow {
    std::string work;
    double floorMs = 0, programMs = 0;
    double pairRatio = 0; // the median of the ratios within each pair
};

// The ratios of program to floor within each pair.
inline std::vector<double> PairRatios(const Figures& figures) {
    std::vector<double> ratios;
    for (size_t i = 0; i < figures.floorMs.size() && i < figures.programMs.size(); ++i)
        ratios.push_back(figures.programMs[i] / figures.floorMs[i]);
    return ratios;
}

// The row of a work's figures under a label.
inline TableRow RowOf(std::string work, const Figures& figures) {
    const std::vector<double> ratios = PairRatios(figures);
    return {std::move(work), Median(figures.floorMs), Median(figures.programMs),
            ratios.empty() ? 0.0 : Median(ratios)};
}

// Prints the median processor times of the floor and of the program, user and kernel mode, and
// the lowest, median and highest ratio of program to floor within a pair (a pair runs close
// together in time, so a change of the machine's load moves both of its halves).
inline void PrintPairDetails(const Figures& figures) {
    const std::vector<double> ratios = PairRatios(figures);
    if (!ratios.empty())
        std::printf("  ratio within each pair: lowest %.2f, median %.2f, highest %.2f\n",
                    *std::min_element(ratios.begin(), ratios.end()), Median(ratios),
                    *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  processor time, medians: floor user %.1f ms, kernel %.1f ms; program (whole "
                "run) user %.1f ms, kernel %.1f ms\n",
                Median(figures.floorUserMs), Median(figures.floorSystemMs),
                Median(figures.programUserMs), Median(figures.programSystemMs));
}

// Milliseconds as the table shows them: one decimal below a second, grouped whole ones above.
inline std::string MsText(double ms) {
    if (ms >= 1000) return Grouped(static_cast<int64_t>(ms + 0.5)) + " ms";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}

// Prints rows as a Markdown table of work, floor, program, the ratio of the medians and the
// median of the ratios within each pair (the figure a busy machine disturbs least).
inline void PrintTable(const std::vector<TableRow>& rows) {
    std::printf("| work | floor | program | ratio | ratio within pairs |\n|---|---|---|---|---|\n");
    for (const TableRow& row : rows)
        std::printf("| %s | %s | %s | %.2f\u00d7 | %.2f\u00d7 |\n", row.work.c_str(),
                    MsText(row.floorMs).c_str(), MsText(row.programMs).c_str(),
                    row.programMs / row.floorMs, row.pairRatio);
    std::fflush(stdout);
}

// Prints the medians of the floor and of the program under their labels (padded to a width),
// their ratio, and the median bytes sent to the terminal with a note after the KiB.
inline void PrintFigures(const Figures& figures, int labelWidth, const char* floorLabel,
                         const char* programLabel, const char* bytesNote) {
    const double floor = Median(figures.floorMs), program = Median(figures.programMs);
    const double bytes = Median(figures.programBytes);
    std::printf("  %-*s median %8.1f ms\n", labelWidth, floorLabel, floor);
    std::printf("  %-*s median %8.1f ms\n", labelWidth, programLabel, program);
    std::printf("  ratio program / floor: %.2f (target at most 1.10)\n", program / floor);
    std::printf("  bytes sent to the terminal during the pass: median %.0f (%.1f KiB%s)\n", bytes,
                bytes / 1024.0, bytesNote);
}

} // namespace quimbret::bench
