// Times a purge of 32,766 profiles (about half of them purged, then the rebuild) run by the
// real program on an 80x25 pseudo-terminal and driven by keys, against the floor of the same
// work in the same run: the positioned reads, the writes of the purged records, the rebuild's
// copy, flush and rename, with no screen. Prints the medians, their ratio and the bytes the
// program sent to the terminal during the pass. It measures; it does not judge.
//
//   bench_purge_bench [runs]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "../tools/profile_generator.h"
#include "operations/profile_age.h"
#include "rebuild_floor.h"
#include "support/profiles.h"
#include "support/pty_terminal.h"
#include "support/temp_dir.h"

namespace {

constexpr int64_t RecordTotal = 32766;
constexpr double DaysThreshold = 30;
constexpr uint64_t Seed = 32766;

using Clock = std::chrono::steady_clock;

// The median of some figures.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds since a moment.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Today's local date, as the program reads it.
qb::Date LocalToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return qb::Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// The purge without a screen: read each record at its offset, write back those to purge with
// the deleted word set, then the rebuild's copy, flush and rename. Returns the records purged,
// or -1 when a call fails.
int64_t FloorPurge(const std::string& dir, qb::Date today) {
    const std::string path = dir + "/KELVARO.USR";
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    const int64_t count = ::lseek(fd, 0, SEEK_END) / static_cast<off_t>(qb::RecordSize);
    unsigned char record[qb::RecordSize];
    int64_t purged = 0;
    for (int64_t r = 0; r < count; ++r) {
        const off_t at = static_cast<off_t>(r * static_cast<int64_t>(qb::RecordSize));
        if (::pread(fd, record, qb::RecordSize, at) != static_cast<ssize_t>(qb::RecordSize))
            return -1;
        const bool inactive = record[qb::fields::activeFlag.offset] == 0 &&
                              record[qb::fields::activeFlag.offset + 1] == 0;
        const std::string_view date(reinterpret_cast<const char*>(record) +
                                        qb::fields::profileDate.offset,
                                    qb::fields::profileDate.width);
        if (!inactive && !qb::IsOlderThan(date, today, DaysThreshold)) continue;
        record[qb::fields::deletedFlag.offset] = 1;
        record[qb::fields::deletedFlag.offset + 1] = 0;
        if (::pwrite(fd, record, qb::RecordSize, at) != static_cast<ssize_t>(qb::RecordSize))
            return -1;
        ++purged;
    }
    ::close(fd);
    if (qb::bench::FloorRebuild(path, dir + "/TEMP") < 0) return -1;
    return purged;
}

struct ProgramRun {
    double ms = 0;
    size_t bytes = 0;
    bool ok = false;
};

// One purge by the program, timed from the confirming key to the end prompt.
ProgramRun RunProgram(const std::string& dir) {
    using namespace qb::test;
    ProgramRun run;
    PtyTerminal term({.program = QUIMBRET_BINARY, .args = {"KELVARO.CFG"}, .workDir = dir});
    if (!term.WaitForText(13, 34, " Your Choice: ")) return run;
    term.Send("2\r");
    if (!term.WaitForText(10, 47, " ")) return run;
    term.Settle(Millis(50));
    term.Send("30\r");
    if (!term.WaitForText(12, 29, "Is this Correct? <Y/N>: ")) return run;
    term.Settle(Millis(50));
    const size_t before = term.BytesReceived();
    const auto start = Clock::now();
    term.Send("y\r");
    if (!term.WaitForText(23, 27, " Press ENTER for Main Menu ", Millis(120000))) return run;
    run.ms = MsSince(start);
    term.Settle(Millis(50));
    run.bytes = term.BytesReceived() - before;
    term.Send("4");
    term.Send("\r");
    run.ok = term.WaitExit() == 0;
    return run;
}

} // namespace

// Runs the floor and the program several times each and prints the figures.
int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const qb::Date today = LocalToday();
    const std::string profiles = qb::gen::MakeProfileFile(RecordTotal, Seed, today);
    qb::test::TempDir dir;
    qb::test::WriteSetup(dir.path(), 38, "PICTURES");

    std::vector<double> floorMs, programMs, programBytes;
    int64_t purged = 0;
    for (int i = 0; i < runs; ++i) {
        qb::test::WriteFile(dir / "KELVARO.USR", profiles);
        const auto start = Clock::now();
        purged = FloorPurge(dir.path(), today);
        floorMs.push_back(MsSince(start));
        if (purged < 0) {
            std::perror("floor purge");
            return 1;
        }

        qb::test::WriteFile(dir / "KELVARO.USR", profiles);
        const ProgramRun run = RunProgram(dir.path());
        if (!run.ok) {
            std::fprintf(stderr, "the program's purge did not run to its end\n");
            return 1;
        }
        programMs.push_back(run.ms);
        programBytes.push_back(static_cast<double>(run.bytes));
    }

    const double floor = Median(floorMs), program = Median(programMs);
    std::printf("purge of %lld records, %lld purged (threshold %.0f days), %d runs each\n",
                static_cast<long long>(RecordTotal), static_cast<long long>(purged), DaysThreshold,
                runs);
    std::printf("  floor (reads, writes, rebuild copy, flush, rename): median %8.1f ms\n", floor);
    std::printf("  program on an 80x25 pseudo-terminal:                median %8.1f ms\n", program);
    std::printf("  ratio program / floor: %.2f (target at most 1.30)\n", program / floor);
    std::printf("  bytes sent to the terminal during the pass: median %.0f (%.1f KiB; target at "
                "most 64 KiB)\n",
                Median(programBytes), Median(programBytes) / 1024.0);
    return 0;
}
