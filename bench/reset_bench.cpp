// Times a reset of the answers of 32,766 profiles run by the real program on an 80x25
// pseudo-terminal and driven by keys, against the floor of the same work in the same run: the
// positioned read of every record and the write of every live one, with no screen. Prints the
// medians, their ratio and the bytes the program sent to the terminal during the pass. It
// measures; it does not judge.
//
//   bench_reset_bench [runs]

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
#include "support/profiles.h"
#include "support/pty_terminal.h"
#include "support/temp_dir.h"

namespace {

constexpr int64_t RecordTotal = 32766;
constexpr uint64_t Seed = 4096;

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

// Today's local date.
qb::Date LocalToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return qb::Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// The reset without a screen: read each record at its offset and write every live one back
// with blank answers, the active word 0 and the reset mark. Returns the records reset, or -1
// when a call fails.
int64_t FloorReset(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    const int64_t count = ::lseek(fd, 0, SEEK_END) / static_cast<off_t>(qb::RecordSize);
    unsigned char record[qb::RecordSize];
    int64_t reset = 0;
    for (int64_t r = 0; r < count; ++r) {
        const off_t at = static_cast<off_t>(r * static_cast<int64_t>(qb::RecordSize));
        if (::pread(fd, record, qb::RecordSize, at) != static_cast<ssize_t>(qb::RecordSize))
            return -1;
        if (record[qb::fields::deletedFlag.offset] != 0 ||
            record[qb::fields::deletedFlag.offset + 1] != 0)
            continue;
        std::fill_n(record + qb::fields::answers.offset, qb::fields::answers.width, ' ');
        record[qb::fields::activeFlag.offset] = 0;
        record[qb::fields::activeFlag.offset + 1] = 0;
        record[qb::fields::resetMark.offset] = 'Y';
        if (::pwrite(fd, record, qb::RecordSize, at) != static_cast<ssize_t>(qb::RecordSize))
            return -1;
        ++reset;
    }
    ::close(fd);
    return reset;
}

struct ProgramRun {
    double ms = 0;
    size_t bytes = 0;
    bool ok = false;
};

// One reset by the program, timed from the menu choice to the ENTER prompt.
ProgramRun RunProgram(const std::string& dir) {
    using namespace qb::test;
    ProgramRun run;
    PtyTerminal term({.program = QUIMBRET_BINARY, .args = {"KELVARO.CFG"}, .workDir = dir});
    if (!term.WaitForText(13, 34, " Your Choice: ")) return run;
    term.Settle(Millis(50));
    const size_t before = term.BytesReceived();
    const auto start = Clock::now();
    term.Send("3\r");
    if (!term.WaitForText(18, 28, " Press ENTER to Continue ", Millis(120000))) return run;
    run.ms = MsSince(start);
    term.Settle(Millis(50));
    run.bytes = term.BytesReceived() - before;
    term.Send("\r");
    if (!term.WaitForText(13, 34, " Your Choice: ")) return run;
    term.Send("4\r");
    run.ok = term.WaitExit() == 0;
    return run;
}

} // namespace

// Runs the floor and the program several times each and prints the figures.
int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string profiles = qb::gen::MakeProfileFile(RecordTotal, Seed, LocalToday());
    qb::test::TempDir dir;
    qb::test::WriteSetup(dir.path(), 38, "PICTURES");

    std::vector<double> floorMs, programMs, programBytes;
    int64_t reset = 0;
    for (int i = 0; i < runs; ++i) {
        qb::test::WriteFile(dir / "KELVARO.USR", profiles);
        const auto start = Clock::now();
        reset = FloorReset(dir / "KELVARO.USR");
        floorMs.push_back(MsSince(start));
        if (reset < 0) {
            std::perror("floor reset");
            return 1;
        }

        qb::test::WriteFile(dir / "KELVARO.USR", profiles);
        const ProgramRun run = RunProgram(dir.path());
        if (!run.ok) {
            std::fprintf(stderr, "the program's reset did not run to its end\n");
            return 1;
        }
        programMs.push_back(run.ms);
        programBytes.push_back(static_cast<double>(run.bytes));
    }

    const double floor = Median(floorMs), program = Median(programMs);
    std::printf("reset of %lld records, %lld reset, %d runs each\n",
                static_cast<long long>(RecordTotal), static_cast<long long>(reset), runs);
    std::printf("  floor (positioned reads and writes):   median %8.1f ms\n", floor);
    std::printf("  program on an 80x25 pseudo-terminal:   median %8.1f ms\n", program);
    std::printf("  ratio program / floor: %.2f (target at most 1.30)\n", program / floor);
    std::printf("  bytes sent to the terminal during the pass: median %.0f (%.1f KiB)\n",
                Median(programBytes), Median(programBytes) / 1024.0);
    return 0;
}
