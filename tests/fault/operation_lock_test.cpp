// One writing operation at a time on a file: a second copy of the program waits for the first to
// end its rebuild, so each KELVARO.BAK is the file before its own operation and each profile is
// purged (and logged) once; a holder that never lets go is waited for a bounded while, then
// refused with "Permission denied" and named.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "data/data_fixture.h"
#include "data/profile_file.h"
#include "files/lock_offsets.h"
#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

// How many times each profile name is logged as purged in an audit log.
std::map<std::string, int> PurgedNames(const std::string& log) {
    std::map<std::string, int> names;
    const std::string text = ReadFile(log);
    static const std::regex purged(R"re(purged record \d+ "([^"]*)")re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), purged);
         it != std::sregex_iterator(); ++it)
        ++names[(*it)[1]];
    return names;
}

// Profiles named by group and number, dated days before today.
std::vector<ProfileRecord> Group(const std::string& name, int count, int days) {
    std::vector<ProfileRecord> records;
    const std::string date = DateText(DaysBefore(SystemClock().Today(), days));
    for (int i = 1; i <= count; ++i)
        records.push_back(MakeProfile({.name = name + std::to_string(i), .date = date}));
    return records;
}

TEST(OperationLock, TwoPurgesStartedTogetherTakeTurns) {
    TempDir dir;
    WriteSetup(dir.path());
    // The first purge takes the old profiles, the second the middle-aged ones; the second's
    // first change comes at once, while the first is still at work.
    const std::vector<ProfileRecord> middle = Group("MID", 3000, 20);
    const std::vector<ProfileRecord> old = Group("OLD", 12000, 200);
    const std::vector<ProfileRecord> recent = Group("NEW", 3000, 1);
    std::vector<ProfileRecord> all = middle;
    all.insert(all.end(), old.begin(), old.end());
    all.insert(all.end(), recent.begin(), recent.end());
    WriteFile(dir / "KELVARO.USR", Concat(all));

    RunOptions first{dir.path(), {"--purge=60", "KELVARO.CFG"}, ""};
    first.env = {"QUIMBRET_LOG=" + (dir / "first.log")};
    first.limit = std::chrono::seconds(60);
    RunOptions second{dir.path(), {"--purge=10", "KELVARO.CFG"}, ""};
    second.env = {"QUIMBRET_LOG=" + (dir / "second.log")};
    second.limit = std::chrono::seconds(60);
    ScriptedRun firstRun(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ScriptedRun secondRun(second);
    const RunResult a = firstRun.Wait();
    const RunResult b = secondRun.Wait();
    EXPECT_EQ(a.exitStatus, 0) << a.errors;
    EXPECT_EQ(b.exitStatus, 0) << b.errors;

    std::vector<ProfileRecord> afterFirst = middle;
    afterFirst.insert(afterFirst.end(), recent.begin(), recent.end());
    EXPECT_TRUE(ReadFile(dir / "KELVARO.BAK") == Concat(afterFirst))
        << "the second backup is the file as the first purge left it";
    EXPECT_TRUE(ReadFile(dir / "KELVARO.USR") == Concat(recent));

    const std::map<std::string, int> firstNames = PurgedNames(dir / "first.log");
    const std::map<std::string, int> secondNames = PurgedNames(dir / "second.log");
    EXPECT_EQ(firstNames.size(), old.size());
    EXPECT_EQ(secondNames.size(), middle.size());
    for (const auto& [name, times] : firstNames) {
        EXPECT_EQ(times, 1) << name;
        EXPECT_EQ(name.rfind("OLD", 0), 0u) << name;
        EXPECT_EQ(secondNames.count(name), 0u) << name << " logged by both";
    }
    for (const auto& [name, times] : secondNames) {
        EXPECT_EQ(times, 1) << name;
        EXPECT_EQ(name.rfind("MID", 0), 0u) << name;
    }
}

TEST(OperationLock, AHolderThatNeverLetsGoIsWaitedForThenRefusedAndNamed) {
    InFreshDirectory here;
    const std::string before = Concat(Profiles(3));
    WriteFile(here / "KELVARO.USR", before);
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(done[1]); // the test's close of its end is what lets the holder go
        const int fd = open("KELVARO.USR", O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = OperationLockOffset;
        lock.l_len = 1;
        const char ok = fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        char end;
        _exit(read(done[0], &end, 1) >= 0 ? 0 : 1); // holds until the test ends
    }
    close(done[0]);
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 'y');

    ChangeSettings settings;
    settings.keepBackup = true;
    settings.operationLockWait = std::chrono::milliseconds(300);
    int looks = 0;
    settings.whileOperationLocked = [&] { ++looks; };
    const auto start = std::chrono::steady_clock::now();
    std::string named;
    try {
        ProfileFile file = ProfileFile::OpenShared(settings);
        file.ChangeRecord(2, {fields::deletedFlag, [](int64_t, ProfileRecord& record) {
                                  record.SetDeletedFlag(1);
                                  return true;
                              }});
        ADD_FAILURE() << "changed while another operation held the file";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, ErrorCode::PermissionDenied);
        named = failure.fileName;
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_GT(looks, 1);
    EXPECT_NE(named.find("pid " + std::to_string(holder)), std::string::npos) << named;
    EXPECT_EQ(ReadFile(here / "KELVARO.USR"), before);
    EXPECT_FALSE(Exists(here / "KELVARO.BAK")) << "no backup before the operation may start";
    close(done[1]);
    int status = 0;
    waitpid(holder, &status, 0);
}

} // namespace
} // namespace quimbret::test
