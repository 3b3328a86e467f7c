// --purge through the real program with the signals at their defaults, as a shell leaves them:
// a closed output pipe and a file-size limit are errors that the command survives the way the
// menu's purge does, and SIGTERM, SIGHUP and SIGINT end it between two runs of records, every
// record marked told on standard output and in the log, with the counts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "system/clock.h"

namespace quimbret::test {
namespace {

// How many profiles the file holds: enough that the purge's lines overfill a pipe.
constexpr int ProfileCount = 3000;

// Profiles of which two in three are old enough for --purge=30 and the rest are recent.
std::string MixedProfiles() {
    const std::string recent = DateText(DaysBefore(SystemClock().Today(), 2));
    std::vector<ProfileRecord> records;
    for (int n = 1; n <= ProfileCount; ++n)
        records.push_back(MakeProfile(
            {"USER " + std::to_string(n), n % 3 == 0 ? recent : std::string("01-02-98")}));
    return Concat(records);
}

// A directory with the setup files and the mixed profiles.
struct ProfileDirectory {
    TempDir dir;
    ProfileDirectory() {
        WriteSetup(dir.path());
        WriteFile(dir / "KELVARO.USR", MixedProfiles());
    }
};

// How a command run ended.
struct CommandEnd {
    int status = -1; // exit status, or -1 when a signal ended it
    int signal = 0;  // the signal that ended it
    std::string errors;
    std::string output; // what was left of standard output once read up to then
};

// A command started with its standard output on a pipe and the signals at their defaults.
class PipedCommand {
  public:
    PipedCommand(const std::string& dir, const std::vector<std::string>& args, long long limit = -1)
        : errors_(dir + "/stderr.txt") {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            const int err = ::open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(120);
            ::dup2(out[1], 1);
            ::dup2(err, 2);
            ::close(out[0]);
            ::close(out[1]);
            for (int sig : {SIGPIPE, SIGXFSZ, SIGTERM, SIGHUP, SIGINT})
                std::signal(sig, SIG_DFL);
            if (limit >= 0) {
                const rlimit lim{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
                ::setrlimit(RLIMIT_FSIZE, &lim);
            }
            ::setenv("QUIMBRET_LOG", (dir + "/audit.log").c_str(), 1);
            ExecProgram(args);
        }
        ::close(out[1]);
        reader_ = out[0];
    }
    ~PipedCommand() {
        CloseOutput();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PipedCommand(const PipedCommand&) = delete;
    PipedCommand& operator=(const PipedCommand&) = delete;

    // Closes the reading end: the command's output has nowhere to go.
    void CloseOutput() {
        if (reader_ >= 0) ::close(reader_);
        reader_ = -1;
    }
    // Reads at least a number of bytes of the output; fewer only when it ends.
    std::string Read(size_t atLeast) {
        std::string got;
        char buffer[4096];
        while (got.size() < atLeast) {
            const ssize_t n = ::read(reader_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    void Kill(int sig) { ::kill(pid_, sig); }
    // Reads the rest of the output, then waits for the end.
    CommandEnd Wait() {
        CommandEnd end;
        if (reader_ >= 0) end.output = Read(SIZE_MAX);
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
        pid_ = -1;
        if (WIFEXITED(raw)) end.status = WEXITSTATUS(raw);
        if (WIFSIGNALED(raw)) end.signal = WTERMSIG(raw);
        end.errors = ReadFile(errors_);
        return end;
    }

  private:
    std::string errors_;
    pid_t pid_ = -1;
    int reader_ = -1;
};

// What the menu's purge (choice 2, 30 days, confirmed) makes of the same files, with its stderr.
RunResult MenuPurge(const std::string& dir, long long limit = -1) {
    RunOptions options{dir, {"KELVARO.CFG"}, "2\r30\ry\r4\r", limit};
    return RunScripted(options);
}

TEST(CommandSignals, AClosedOutputPipeLetsThePurgeFinishAndEndsWithStatusOne) {
    ProfileDirectory command, menu;
    PipedCommand run(command.dir.path(), {"--purge=30", "KELVARO.CFG"});
    run.CloseOutput();
    const CommandEnd end = run.Wait();

    EXPECT_EQ(end.signal, 0) << "killed by signal " << end.signal;
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.errors, "quimbret: standard output: Broken pipe\n");
    EXPECT_EQ(MenuPurge(menu.dir.path()).exitStatus, 0);
    const std::string purged = ReadFile(command.dir / "KELVARO.USR");
    EXPECT_EQ(purged.size(), static_cast<size_t>(ProfileCount / 3) * RecordSize);
    EXPECT_TRUE(purged == ReadFile(menu.dir / "KELVARO.USR")) << "differs from the menu's purge";
    const std::string log = ReadFile(command.dir / "audit.log");
    EXPECT_NE(log.find("purge: more than 30 days old or inactive: 3000 read, 2000 purged"),
              std::string::npos);
    EXPECT_NE(log.find("rebuild: KELVARO.USR rewritten, 1000 kept"), std::string::npos);
}

TEST(CommandSignals, ASizeLimitBelowTheFileIsReportedAsTheMenuReportsIt) {
    ProfileDirectory command, menu;
    const std::string before = ReadFile(command.dir / "KELVARO.USR");
    const long long limit = static_cast<long long>(before.size()) / 2;
    PipedCommand run(command.dir.path(), {"--purge=30", "KELVARO.CFG"}, limit);
    const CommandEnd end = run.Wait();
    const RunResult byMenu = MenuPurge(menu.dir.path(), limit);

    EXPECT_EQ(end.signal, 0) << "killed by signal " << end.signal;
    EXPECT_EQ(end.status, 255);
    ASSERT_NE(byMenu.errors, "");
    EXPECT_EQ(end.errors, byMenu.errors);
    EXPECT_TRUE(ReadFile(command.dir / "KELVARO.USR") == ReadFile(menu.dir / "KELVARO.USR"))
        << "differs from the menu's purge";
    EXPECT_NE(ReadFile(command.dir / "audit.log").find("fatal: " + end.errors.substr(0, 20)),
              std::string::npos);
}

TEST(CommandSignals, ATerminatingSignalEndsThePurgeBetweenTwoRecords) {
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        ProfileDirectory files;
        const std::string before = ReadFile(files.dir / "KELVARO.USR");
        PipedCommand run(files.dir.path(), {"--purge=30", "KELVARO.CFG"});
        // Some lines are read, then none: the command waits on a full pipe in mid-pass.
        const std::string first = run.Read(2000);
        ASSERT_GE(first.size(), 2000u);
        run.Kill(sig);
        const CommandEnd end = run.Wait();
        const std::string output = first + end.output;

        EXPECT_EQ(end.signal, 0) << "killed by signal " << end.signal;
        EXPECT_EQ(end.status, 128 + sig) << end.errors;
        EXPECT_NE(end.errors.find("purge: interrupted by SIG"), std::string::npos) << end.errors;
        EXPECT_NE(ReadFile(files.dir / "audit.log").find("purge: interrupted by SIG"),
                  std::string::npos);
        // Not rebuilt: every record whole, either as it was or marked deleted, and some of each.
        const std::string after = ReadFile(files.dir / "KELVARO.USR");
        ASSERT_EQ(after.size(), before.size());
        const auto was = Split(before), now = Split(after);
        int marked = 0;
        std::string markedLines;
        std::string markedLog;
        for (size_t i = 0; i < now.size(); ++i) {
            ProfileRecord deleted = was[i];
            deleted.SetDeletedFlag(1);
            if (now[i] == deleted) {
                ++marked;
                const std::string name = "USER " + std::to_string(i + 1);
                markedLines += "purged\t" + std::to_string(i + 1) + "\t" + name + "\t01-02-98\n";
                markedLog += "purge: purged record " + std::to_string(i + 1) + " \"" + name +
                             "\" dated \"01-02-98\"\n";
            } else {
                EXPECT_TRUE(now[i] == was[i]) << "record " << i + 1 << " written in part";
            }
        }
        EXPECT_GT(marked, 0);
        EXPECT_LT(marked, ProfileCount * 2 / 3) << "the pass ran to its end";
        // Every record marked is told, on standard output and in the log, and counted.
        const size_t total = output.find("total\t");
        ASSERT_NE(total, std::string::npos) << output.substr(output.size() - 200);
        EXPECT_TRUE(output.substr(0, total) == markedLines) << "the purged lines are not the "
                                                               "records marked";
        EXPECT_EQ(output.substr(total).rfind("total\tread=", 0), 0u);
        EXPECT_NE(output.find("\tpurged=" + std::to_string(marked) + "\tstopped\n", total),
                  std::string::npos)
            << output.substr(total);
        std::string logged;
        const std::string log = ReadFile(files.dir / "audit.log");
        for (size_t at = log.find("purge: purged record"); at != std::string::npos;
             at = log.find("purge: purged record", at + 1))
            logged += log.substr(at, log.find('\n', at) + 1 - at);
        EXPECT_TRUE(logged == markedLog) << "the log does not name the records marked";
    }
}

} // namespace
} // namespace quimbret::test
