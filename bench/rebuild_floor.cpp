// The floor of a rebuild on its own: rebuilds the KELVARO.USR of the current directory (or of
// the directory given) with bare per-record reads and writes and prints how long it took.

#include <chrono>
#include <cstdio>
#include <string>

#include "rebuild_floor.h"

// Runs the floor once and prints the records kept and the time taken.
int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? std::string(argv[1]) + "/" : std::string();
    const auto start = std::chrono::steady_clock::now();
    const int64_t kept = qb::bench::FloorRebuild(dir + "KELVARO.USR", dir + "TEMP");
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (kept < 0) {
        std::perror("floor rebuild");
        return 1;
    }
    std::printf("floor rebuild: %lld records kept in %.2f ms\n", static_cast<long long>(kept),
                took.count());
    return 0;
}
