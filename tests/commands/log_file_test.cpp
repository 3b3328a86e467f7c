// The log file QUIMBRET_LOG names, through the real program: opened by the link rule of the
// profile file, only a regular file or a FIFO with a reader, created 0640 under the umask; and
// every line in it whole, even when the disk or the size limit fills in the middle of one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

namespace fs = std::filesystem;

// An ordinary user's id, for links that are not the program's own.
constexpr uid_t Nobody = 65534;

// A directory with the setup files and one profile old enough for --purge=30 to purge: a run
// logs three lines (the purged profile, the counts, the rebuild).
struct PurgeDirectory {
    TempDir dir;
    PurgeDirectory() {
        WriteSetup(dir.path());
        WriteFile(dir / "KELVARO.USR", Concat({MakeProfile({"OLD", "01-02-98"})}));
    }
    // Runs --purge=30 with its log at a path, under a file-size limit when one is given.
    RunResult Purge(const std::string& log, long long fileSizeLimit = -1) const {
        RunOptions options{dir.path(), {"--purge=30", "KELVARO.CFG"}, ""};
        options.env = {"QUIMBRET_LOG=" + log};
        options.fileSizeLimit = fileSizeLimit;
        return RunScripted(options);
    }
};

// True when every line of a text is a whole log line, a line end after each.
bool AllWholeLogLines(const std::string& text) {
    static const std::regex line(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d quimbret\[\d+\]: [^\n]*)");
    if (!text.empty() && text.back() != '\n') return false;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);)
        if (!std::regex_match(l, line)) return false;
    return true;
}

// How many times a text occurs in another.
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct LinkCase {
    const char* what;
    std::function<void(const TempDir&, const std::string& log)> lay; // puts the log's name
    const char* written; // the file the lines reach, or nullptr when the log is refused
};

TEST(LogFile, FollowsOnlyTheLinksTheProfileFileWouldFollow) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to an ordinary user";
    // Root's own file, readable by root alone: no line may reach it through another's link.
    const auto rootOnly = [](const TempDir& d) {
        WriteFile(d / "secret", "root only\n");
        ASSERT_EQ(::chmod((d / "secret").c_str(), 0600), 0);
    };
    const auto foreign = [](const std::string& link) {
        ASSERT_EQ(::lchown(link.c_str(), Nobody, Nobody), 0);
    };
    // clang-format off
    const LinkCase cases[] = {
        {"an ordinary user's link to root's file", [&](const TempDir& d, const std::string& log) {
             rootOnly(d);
             fs::create_symlink(d / "secret", log);
             foreign(log);
         }, nullptr},
        {"an ordinary user's link that leads nowhere", [&](const TempDir& d, const std::string& log) {
             fs::create_symlink(d / "made.log", log);
             foreign(log);
         }, nullptr},
        {"the program's own link that leads nowhere", [](const TempDir& d, const std::string& log) {
             fs::create_symlink(d / "made.log", log);
         }, nullptr},
        {"a directory", [](const TempDir&, const std::string& log) {
             fs::create_directory(log);
         }, nullptr},
        {"the program's own link to a file", [](const TempDir& d, const std::string& log) {
             WriteFile(d / "real.log", "");
             fs::create_symlink("real.log", log);
         }, "real.log"},
        {"root's link to a file", [](const TempDir& d, const std::string& log) {
             WriteFile(d / "real.log", "");
             fs::create_symlink(d / "real.log", log);
         }, "real.log"},
    };
    // clang-format on
    for (const LinkCase& c : cases) {
        PurgeDirectory files;
        TempDir logs;
        ASSERT_EQ(::chmod(logs.path().c_str(), 0777), 0);
        const std::string log = logs / "audit.log";
        c.lay(logs, log);
        const RunResult r = files.Purge(log);
        EXPECT_EQ(r.exitStatus, 0) << c.what;
        EXPECT_EQ(ReadFile(files.dir / "KELVARO.USR"), "") << c.what << ": not purged";
        if (c.written != nullptr) {
            const std::string text = ReadFile(logs / c.written);
            EXPECT_EQ(Occurrences(text, "\n"), 3u) << c.what << ": " << text;
            EXPECT_TRUE(AllWholeLogLines(text)) << c.what << ": " << text;
            EXPECT_EQ(r.errors, "") << c.what;
        } else {
            EXPECT_EQ(Occurrences(r.errors, "(audit log not written)"), 1u)
                << c.what << ": " << r.errors;
            EXPECT_FALSE(Exists(logs / "made.log")) << c.what << ": created through a link";
            if (Exists(logs / "secret")) {
                EXPECT_EQ(ReadFile(logs / "secret"), "root only\n") << c.what;
            }
        }
    }
}

TEST(LogFile, AMissingLogIsCreatedReadableByTheGroupAtMostAsTheUmaskAllows) {
    const struct {
        mode_t umask;
        mode_t mode;
    } cases[] = {{022, 0640}, {027, 0640}, {077, 0600}, {0, 0640}};
    for (const auto& c : cases) {
        PurgeDirectory files;
        TempDir logs;
        const std::string log = logs / "audit.log";
        const mode_t before = ::umask(c.umask);
        const RunResult r = files.Purge(log);
        ::umask(before);
        EXPECT_EQ(r.exitStatus, 0);
        struct stat st {};
        ASSERT_EQ(::stat(log.c_str(), &st), 0) << "umask " << c.umask;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << "umask " << std::oct << c.umask;
    }
}

TEST(LogFile, AFifoWithAReaderGetsTheLines) {
    PurgeDirectory files;
    TempDir logs;
    const std::string fifo = logs / "audit.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const RunResult r = files.Purge(fifo);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.errors, "");
    std::string text(4096, '\0');
    const ssize_t n = ::read(reader, text.data(), text.size());
    ::close(reader);
    ASSERT_GT(n, 0);
    text.resize(static_cast<size_t>(n));
    EXPECT_EQ(Occurrences(text, "\n"), 3u) << text;
    EXPECT_TRUE(AllWholeLogLines(text)) << text;
}

// Earlier whole lines, about a page of them, for a log that fills up.
std::string EarlierLines(size_t bytes) {
    std::string text;
    while (text.size() + 64 < bytes)
        text += "2026-01-01T00:00:00+00:00 quimbret[1]: purge: an earlier line ...........\n";
    return text;
}

TEST(LogFile, ALineCutShortBySizeLimitIsTakenAwaySoTheNextRunStartsOnAWholeLine) {
    PurgeDirectory files;
    TempDir logs;
    const std::string log = logs / "audit.log";
    const std::string earlier = EarlierLines(4000);
    WriteFile(log, earlier);

    // The limit leaves room for the profile file and its backup, and for part of a log line.
    const RunResult cut = files.Purge(log, static_cast<long long>(earlier.size()) + 20);
    EXPECT_EQ(cut.exitStatus, 0) << cut.errors;
    EXPECT_EQ(Occurrences(cut.errors, "File too large (audit log not written)"), 1u) << cut.errors;
    EXPECT_EQ(ReadFile(log), earlier);

    WriteFile(files.dir / "KELVARO.USR", Concat({MakeProfile({"OLD", "01-02-98"})}));
    EXPECT_EQ(files.Purge(log).exitStatus, 0);
    // The second run's three lines follow the earlier ones, each whole.
    const std::string text = ReadFile(log);
    EXPECT_TRUE(AllWholeLogLines(text)) << text;
    EXPECT_EQ(Occurrences(text, "\n"), Occurrences(earlier, "\n") + 3);
}

TEST(LogFile, AFragmentLeftByAnotherWriterIsEndedBeforeTheNextLine) {
    PurgeDirectory files;
    TempDir logs;
    const std::string log = logs / "audit.log";
    const std::string fragment = "2026-12-1";
    WriteFile(log, fragment);
    EXPECT_EQ(files.Purge(log).exitStatus, 0);
    const std::string text = ReadFile(log);
    ASSERT_EQ(text.substr(0, fragment.size() + 1), fragment + "\n");
    EXPECT_TRUE(AllWholeLogLines(text.substr(fragment.size() + 1))) << text;
}

// A tiny file system of its own, mounted for the test when the system lets it.
class TinyFileSystem {
  public:
    TinyFileSystem() {
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=8k") == 0;
    }
    ~TinyFileSystem() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    TinyFileSystem(const TinyFileSystem&) = delete;
    TinyFileSystem& operator=(const TinyFileSystem&) = delete;
    bool Mounted() const { return mounted_; }
    std::string operator/(std::string_view name) const { return dir_ / name; }

  private:
    TempDir dir_;
    bool mounted_ = false;
};

TEST(LogFile, ALogOnAFullFileSystemKeepsOnlyWholeLines) {
    TinyFileSystem tiny;
    if (!tiny.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    PurgeDirectory files;
    const std::string log = tiny / "audit.log";
    // Filled to a little short of its two pages, so the first line does not fit whole.
    const std::string earlier = EarlierLines(8192 - 16);
    WriteFile(log, earlier);

    const RunResult full = files.Purge(log);
    EXPECT_EQ(full.exitStatus, 0) << full.errors;
    EXPECT_EQ(Occurrences(full.errors, "(audit log not written)"), 1u) << full.errors;
    const std::string text = ReadFile(log);
    EXPECT_TRUE(AllWholeLogLines(text))
        << text.substr(earlier.size() > 200 ? earlier.size() - 200 : 0);
    EXPECT_EQ(text.substr(0, earlier.size()), earlier);
}

} // namespace
} // namespace quimbret::test
