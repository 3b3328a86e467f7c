// Times a purge of 1,000,000 profiles, with its rebuild, run by the real program (scripted
// input) while another process writes an answer of a random live record every 50-100 ms,
// opening the file for each write; and the same purge on a quiet file. Prints how each run
// ended, how long it took and whether every write of the other process survived. It measures;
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
#include "platform/clock.h"
#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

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

// The other process: until told to stop, every 50-100 ms opens the file, writes a numbered
// answer 1 into a random live record and closes it; prints each write to its log as
// "value record-name" so the bench can look for it afterwards.
void Writer(const std::string& dir, int stopFd) {
    if (chdir(dir.c_str()) != 0) _exit(2);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(50, 100);
    FILE* log = std::fopen("writer.log", "w");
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
                if (pwrite(fd, value, 18, at + static_cast<off_t>(Answer1)) == 18)
                    std::fprintf(log, "%.18s %.30s\n", value, reinterpret_cast<char*>(record));
            }
        }
        close(fd);
    }
    std::fclose(log);
    _exit(0);
}

// Counts the writes of the log whose record is still in the file without the value written
// (a later write to the same record overwrites an earlier one, so only the last counts).
long LostWrites(const std::string& dir) {
    std::map<std::string, std::string> last; // record name -> last value
    std::ifstream log(dir + "/writer.log");
    for (std::string line; std::getline(log, line);)
        if (line.size() >= 49) last[line.substr(19, 30)] = line.substr(0, 18);
    if (last.empty()) return 0;
    std::map<std::string, bool> found; // name -> some record of that name holds the last value
    std::ifstream file(dir + "/KELVARO.USR", std::ios::binary);
    std::string record(quimbret::RecordSize, '\0');
    while (file.read(record.data(), static_cast<std::streamsize>(record.size()))) {
        const std::string name = record.substr(0, 30);
        const auto it = last.find(name);
        if (it != last.end())
            found[name] = found[name] || record.compare(Answer1, 18, it->second) == 0;
    }
    // The generated block repeats, so a name stands for many records; a write is kept when some
    // record of that name holds it. A name the purge dropped altogether is not counted.
    long lost = 0;
    for (const auto& [name, holds] : found)
        if (!holds) ++lost;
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
