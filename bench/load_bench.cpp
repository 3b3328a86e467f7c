// The memory that loading costs when a text file holds one huge line or item: the
// configuration file and KELVARO.DAT are read in a child process each, and the child's peak
// resident size is printed beside that of loading the ordinary files. The size of the huge
// line in megabytes is the first argument (300 without one).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "data/catalogue.h"
#include "data/configuration.h"
#include "data/text_input.h"
#include "support/profiles.h"
#include "support/temp_dir.h"
#include "system/errors.h"

namespace {

using namespace quimbret;

// Writes a text file of a line, repeated bytes of one kind, and a tail, without holding it.
void WriteHugeFile(const std::string& path, const std::string& head, long long bytes,
                   const std::string& tail) {
    std::ofstream out(path, std::ios::binary);
    out << head;
    const std::string block(1 << 20, 'x');
    for (long long left = bytes; left > 0; left -= static_cast<long long>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(std::min<long long>(
                                    left, static_cast<long long>(block.size()))));
    out << tail;
}

// The peak resident size in KiB of a child process that runs a routine, or -1.
long PeakKiB(const std::function<void()>& routine) {
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            routine();
        } catch (const Failure&) {
            _exit(2);
        }
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// Loads the configuration file of a directory.
void LoadConfigurationIn(const std::string& path) {
    TextInputFile file = TextInputFile::Open(path);
    const Configuration config = ReadConfiguration(file);
    if (config.pictureDirectory.empty()) std::abort();
}

// Loads the catalogue of a directory.
void LoadCatalogueIn(const std::string& path) {
    TextInputFile file = TextInputFile::Open(path);
    const QuestionCatalogue catalogue = ReadQuestionCatalogue(file);
    if (catalogue.questionCount == 0) std::abort();
}

} // namespace

int main(int argc, char** argv) {
    const long long megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const long long huge = megabytes << 20;
    test::TempDir dir;
    test::WriteSetup(dir.path(), 4, "PICS");
    const long ordinaryConfig = PeakKiB([&] { LoadConfigurationIn(dir / "KELVARO.CFG"); });
    const long ordinaryCatalogue = PeakKiB([&] { LoadCatalogueIn(dir / "KELVARO.DAT"); });

    WriteHugeFile(dir / "LINE1.CFG", "", huge, "\r\nline 2\r\n");
    const long line1 = PeakKiB([&] { LoadConfigurationIn(dir / "LINE1.CFG"); });
    std::remove((dir / "LINE1.CFG").c_str());

    std::string tenLines;
    for (int i = 1; i <= 10; ++i)
        tenLines += "line\r\n";
    WriteHugeFile(dir / "LINE11.CFG", tenLines, huge, "\r\n");
    const long line11 = PeakKiB([&] { LoadConfigurationIn(dir / "LINE11.CFG"); });
    std::remove((dir / "LINE11.CFG").c_str());

    WriteHugeFile(dir / "ITEM.DAT", "first,second,", huge, "\r\n");
    const long item = PeakKiB([&] { LoadCatalogueIn(dir / "ITEM.DAT"); });
    std::remove((dir / "ITEM.DAT").c_str());

    std::printf("peak resident size while loading (KiB; -1: the load failed)\n");
    std::printf("  configuration, ordinary:                %8ld\n", ordinaryConfig);
    std::printf("  configuration, line 1 of %4lld MB:       %8ld\n", megabytes, line1);
    std::printf("  configuration, line 11 of %4lld MB:      %8ld\n", megabytes, line11);
    std::printf("  catalogue, ordinary:                    %8ld\n", ordinaryCatalogue);
    std::printf("  catalogue, a label of %4lld MB:          %8ld\n", megabytes, item);
    return 0;
}
