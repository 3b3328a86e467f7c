// Times the program's rebuild of a profile file of 32,766 records, half of them marked
// deleted, against the floor of the same work in the same run, and prints the medians and
// their ratio. It measures; it does not judge.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.h"
#include "console/console.h"
#include "data/profile_record.h"
#include "data/rebuild.h"
#include "data/record_file.h"
#include "rebuild_floor.h"
#include "support/scripted_keyboard.h"
#include "support/temp_dir.h"

namespace {

constexpr int64_t RecordTotal = 32766;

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

} // namespace

// Runs both rebuilds several times over fresh copies of the same file and prints the figures.
int main(int argc, char** argv) {
    const int runs = quimbret::bench::RunsFromArguments(argc, argv, 9);
    quimbret::test::TempDir dir;
    quimbret::test::CurrentDirectory here(dir.path());
    const std::string original = MakeProfileFile(RecordTotal);
    std::string expected;
    for (int64_t r = 0; r < RecordTotal; r += 2)
        expected.append(original, static_cast<size_t>(r) * quimbret::RecordSize,
                        quimbret::RecordSize);

    quimbret::test::ScriptedKeyboard keyboard;
    quimbret::NullDisplay display;
    quimbret::Console console(keyboard, display);
    quimbret::RecordFiles files;
    quimbret::ProfileRecord current;

    std::vector<double> floorMs, ourMs;
    for (int run = 0; run < runs; ++run) {
        quimbret::test::WriteFile("KELVARO.USR", original);
        floorMs.push_back(quimbret::bench::TimeMs([] {
            if (quimbret::bench::FloorRebuild("KELVARO.USR", "TEMP") < 0)
                std::perror("floor rebuild");
        }));
        if (quimbret::test::ReadFile("KELVARO.USR") != expected)
            std::printf("floor result differs\n");

        quimbret::test::WriteFile("KELVARO.USR", original);
        ourMs.push_back(quimbret::bench::TimeMs(
            [&] { quimbret::RebuildProfileFile(console, files, current); }));
        if (quimbret::test::ReadFile("KELVARO.USR") != expected)
            std::printf("rebuild result differs\n");
    }
    const double floorMedian = quimbret::bench::Median(floorMs);
    const double ourMedian = quimbret::bench::Median(ourMs);
    std::printf("records: %lld (half marked deleted), runs: %d\n",
                static_cast<long long>(RecordTotal), runs);
    std::printf("floor   (per-record pread/pwrite, fsync, rename): median %8.2f ms\n", floorMedian);
    std::printf("RebuildProfileFile:                               median %8.2f ms\n", ourMedian);
    std::printf("ratio rebuild / floor: %.3f\n", ourMedian / floorMedian);
    return 0;
}
