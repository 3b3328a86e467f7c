// Writes a profile file of N records with realistic, deterministic content.
//
//   make_profiles OUT N [seed] [MM-DD-YYYY]
//
// The dates are placed around the given day (today by default), so that a purge of
// "more than 30 days" finds both recent and old profiles.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

#include "profile_generator.h"

namespace {

// Prints how the tool is used and returns the failure status.
int Usage() {
    std::cerr << "usage: make_profiles OUT N [seed] [MM-DD-YYYY]\n";
    return 2;
}

// The local date of the system.
quimbret::Date Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return quimbret::Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Reads a whole non-negative number; false when the text is not one.
bool ReadNumber(const char* text, unsigned long long& value) {
    if (*text == '\0' || *text == '-') return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0';
}

// Reads a MM-DD-YYYY date; false when the text is not one.
bool ReadDate(const char* text, quimbret::Date& date) {
    int month = 0, day = 0, year = 0;
    char tail = 0;
    if (std::sscanf(text, "%2d-%2d-%4d%c", &month, &day, &year, &tail) != 3) return false;
    date = quimbret::Date{year, month, day};
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) return Usage();
    unsigned long long count = 0, seed = 1;
    if (!ReadNumber(argv[2], count) || count > 1000000) return Usage();
    if (argc >= 4 && !ReadNumber(argv[3], seed)) return Usage();
    quimbret::Date today = Today();
    if (argc == 5 && !ReadDate(argv[4], today)) return Usage();

    const std::string bytes =
        quimbret::gen::MakeProfileFile(static_cast<int64_t>(count), seed, today);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::cerr << "make_profiles: cannot write " << argv[1] << ": " << std::strerror(errno)
                  << "\n";
        return 1;
    }
    return 0;
}
