// The floor of a rebuild on its own: rebuilds the KELVARO.USR of the current directory (or of
// the directory given) with bare reads and writes of about 1 MiB and prints how long it took.

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_common.h"
#include "rebuild_floor.h"

// Runs the floor once and prints the records kept and the time taken.
int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? std::string(argv[1]) + "/" : std::string();
    int64_t kept = 0;
    const double took = quimbret::bench::TimeMs(
        [&] { kept = quimbret::bench::FloorRebuild(dir + "KELVARO.USR", dir + "TEMP"); });
    if (kept < 0) {
        std::perror("floor rebuild");
        return 1;
    }
    std::printf("floor rebuild: %lld records kept in %.2f ms\n", static_cast<long long>(kept),
                took);
    return 0;
}
