// Times a purge of 1,000,000 profiles, with its rebuild, run by the real program (scripted
// input) while another process writes an answer of a random live record every 50-100 ms,
// opening the file for each write; and the same purge on a quiet file. Prints how each run
// ended, how long it took and how many writes of the other process were lost. It measures;
// it does not judge.
//
//   bench_busy_purge_bench [runs]

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "../tools/profile_generator.h"
#include "bench_common.h"
#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "system/clock.h"

namespace {

constexpr int64_t BlockRecords = 1000;
constexpr int Blocks = 1000; // 1,000,000 records
constexpr size_t Answer1 = quimbret::fields::Answer(1).offset;

// Writes the profile file: one generated block of records, repeated.
bool WriteProfiles(const std::string& path, quimbret::Date today) {
    const std::string block = quimbret::gen::MakeProfileFile(BlockRecords, 1000000, today);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int b = 0; b < Blocks; ++b)
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return static_cast<bool>(out);
}

// Which bytes of a record identify it for the count of lost writes: the name, the date and the
// active word, which together also decide whether the purge drops it.
std::string KeyOf(const unsigned char* record) {
    std::string key(reinterpret_cast<const char*>(record), 38);
    key.append(reinterpret_cast<const char*>(record) + quimbret::fields::activeFlag.offset, 2);
    return key;
}
constexpr size_t KeySize = 40;

// The other process: until told to stop, every 50-100 ms opens the file, writes a numbered
// answer 1 into a random live record and closes it; logs each write as the value written and
// the key of the record, fixed-size, so the bench can look for it afterwards.
void Writer(const std::string& dir, int stopFd) {
    if (chdir(dir.c_str()) != 0) _exit(2);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(50, 100);
    FILE* log = std::fopen("writer.log", "wb");
    unsigned char record[quimbret::RecordSize];
    for (long n = 1;; ++n) {
        pollfd p{stopFd, POLLIN, 0};
        if (poll(&p, 1, pause(random)) > 0) break;
        const int fd = open("KELVARO.USR", O_RDWR);
        if (fd < 0) continue;
        struct stat st {};
        fstat(fd, &st);
        const off_t count = st.st_size / static_cast<off_t>(quimbret::RecordSize);
        if (count > 0) {
            const off_t at = std::uniform_int_distribution<off_t>(0, count - 1)(random) *
                             static_cast<off_t>(quimbret::RecordSize);
            if (pread(fd, record, sizeof record, at) == static_cast<ssize_t>(sizeof record) &&
                record[quimbret::fields::deletedFlag.offset] == 0) {
                char value[32];
                std::snprintf(value, sizeof value, "BUSY%-14ld", n);
                if (pwrite(fd, value, 18, at + static_cast<off_t>(Answer1)) == 18) {
                    std::fwrite(value, 1, 18, log);
                    std::fwrite(KeyOf(record).data(), 1, KeySize, log);
                }
            }
        }
        close(fd);
    }
    std::fclose(log);
    _exit(0);
}

// Counts the records (by key) that the purge kept and that hold none of the last value written
// to that key: a later write to the same key overwrites an earlier one, so only the last counts.
long LostWrites(const std::string& dir) {
    std::map<std::string, std::string> last; // key -> last value
    std::ifstream log(dir + "/writer.log", std::ios::binary);
    std::string entry(18 + KeySize, '\0');
    while (log.read(entry.data(), static_cast<std::streamsize>(entry.size())))
        last[entry.substr(18)] = entry.substr(0, 18);
    std::map<std::string, bool> found; // key -> some record of that key holds the last value
    std::ifstream file(dir + "/KELVARO.USR", std::ios::binary);
    std::string record(quimbret::RecordSize, '\0');
    while (file.read(record.data(), static_cast<std::streamsize>(record.size()))) {
        const std::string key = KeyOf(reinterpret_cast<const unsigned char*>(record.data()));
        const auto it = last.find(key);
        if (it != last.end())
            found[key] = found[key] || record.compare(Answer1, 18, it->second) == 0;
    }
    // A key the purge dropped altogether is not counted.
    long lost = 0;
    for (const auto& [key, holds] : found)
        if (!holds) {
            ++lost;
            std::fprintf(stderr, "lost: %s to \"%.30s\"\n", last[key].c_str(), key.c_str());
        }
    return lost;
}

} // namespace

// Runs the busy and the quiet purge and prints the figures.
int main(int argc, char** argv) {
    const int runs = quimbret::bench::RunsFromArguments(argc, argv, 2);
    const quimbret::Date today = quimbret::SystemClock().Today();
    for (const bool busy : {false, true}) {
        for (int run = 0; run < runs; ++run) {
            quimbret::test::TempDir dir;
            quimbret::test::WriteSetup(dir.path(), 4, "PICS");
            if (!WriteProfiles(dir / "KELVARO.USR", today)) return 1;
            int stop[2];
            if (pipe(stop) != 0) return 1;
            pid_t writer = -1;
            if (busy) {
                writer = fork();
                if (writer == 0) {
                    close(stop[1]);
                    Writer(dir.path(), stop[0]);
                }
            }
            close(stop[0]);
            const auto start = std::chrono::steady_clock::now();
            const quimbret::test::RunResult result =
                quimbret::test::RunScripted({dir.path(), {"KELVARO.CFG"}, "2\r30\ry\r4\r"});
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            close(stop[1]);
            if (writer > 0) waitpid(writer, nullptr, 0);
            struct stat st {};
            stat((dir / "KELVARO.USR").c_str(), &st);
            const std::string output = result.output;
            const size_t report = output.find(" in module QUIMBRET");
            std::string ending = "rebuilt";
            if (result.exitStatus != 0) {
                const size_t from = output.rfind('\n', report) + 1;
                ending = report == std::string::npos ? "exit " + std::to_string(result.exitStatus)
                                                     : output.substr(from, report - from);
            }
            std::printf("%s purge of %lld records, run %d: %s in %.2f s; %lld records left; "
                        "writes lost: %ld\n",
                        busy ? "busy" : "quiet", static_cast<long long>(BlockRecords * Blocks),
                        run + 1, ending.c_str(), seconds,
                        static_cast<long long>(st.st_size) /
                            static_cast<long long>(quimbret::RecordSize),
                        busy ? LostWrites(dir.path()) : 0L);
        }
    }
    return 0;
}
