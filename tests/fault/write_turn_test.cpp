// One writing operation at a time on a file: a second copy of the program waits for the first to
// end its rebuild, so each KELVARO.BAK is the file before its own operation and each profile is
// purged (and logged) once; a holder that never lets go is waited for a bounded while, then
// refused with "Permission denied" and named. The turn is taken where no other program's lock on
// KELVARO.USR can collide with it, and its holder is found by device and inode.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "data/data_fixture.h"
#include "data/profile_file.h"
#include "data/write_session.h"
#include "data/write_turn.h"
#include "files/byte_range_locks.h"
#include "files/file_lease.h"
#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "system/diagnostics.h"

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

TEST(WriteTurn, TwoPurgesStartedTogetherTakeTurns) {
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

// A backup is kept only when a change is written: a second purge of the same days, started while
// the first holds the turn, starts from record 1 of the file the first left, finds nothing and
// leaves the first's backup, the file before both.
TEST(WriteTurn, ASecondPurgeThatFindsNothingLeavesTheFirstsBackup) {
    TempDir dir;
    WriteSetup(dir.path());
    const std::vector<ProfileRecord> old = Group("OLD", 12000, 200);
    const std::vector<ProfileRecord> recent = Group("NEW", 3000, 1);
    std::vector<ProfileRecord> all = old;
    all.insert(all.end(), recent.begin(), recent.end());
    WriteFile(dir / "KELVARO.USR", Concat(all));

    RunOptions purge{dir.path(), {"--purge=60", "KELVARO.CFG"}, ""};
    purge.limit = std::chrono::seconds(60);
    ScriptedRun firstRun(purge);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ScriptedRun secondRun(purge);
    const RunResult a = firstRun.Wait();
    const RunResult b = secondRun.Wait();
    EXPECT_EQ(a.exitStatus, 0) << a.errors;
    EXPECT_EQ(b.exitStatus, 0) << b.errors;
    const std::string totals =
        a.output.substr(a.output.rfind("total")) + b.output.substr(b.output.rfind("total"));
    EXPECT_NE(totals.find("purged=0\t"), std::string::npos) << totals;

    EXPECT_TRUE(ReadFile(dir / "KELVARO.BAK") == Concat(all))
        << "the backup is not the file before both purges";
    EXPECT_TRUE(ReadFile(dir / "KELVARO.USR") == Concat(recent));
}

// Runs a routine in a child that reports on a pipe once it holds what it takes, then holds it
// until the returned descriptor is closed (or the test ends).
struct Holder {
    pid_t pid = -1;
    int done = -1;
    char ok = 0;
    // Lets the child go and waits for it.
    ~Holder() {
        if (done >= 0) close(done);
        int status = 0;
        if (pid > 0) waitpid(pid, &status, 0);
    }
};

// Starts a child that takes something (take returns true when it holds it) and keeps it.
void StartHolder(Holder& holder, const std::function<bool()>& take) {
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    holder.pid = fork();
    ASSERT_GE(holder.pid, 0);
    if (holder.pid == 0) {
        close(done[1]);
        const char ok = take() ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        char end;
        _exit(read(done[0], &end, 1) >= 0 ? 0 : 1);
    }
    close(done[0]);
    close(ready[1]);
    holder.done = done[1];
    ASSERT_EQ(read(ready[0], &holder.ok, 1), 1);
    close(ready[0]);
}

// An open-file-description write lock on length bytes at offset of a file (0: to its end).
bool LockBytes(const char* name, int64_t offset, int64_t length) {
    const int fd = open(name, O_RDWR | O_CREAT, 0600);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    return fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Counts the looks a copy takes while another holds the turn.
struct TurnWatch final : WriteHooks {
    int looks = 0;
    // Counts a look while another copy holds the turn.
    void WhileTurnHeld() override { ++looks; }
};

TEST(WriteTurn, AHolderThatNeverLetsGoIsWaitedForThenRefusedAndNamed) {
    InFreshDirectory here;
    const std::string before = Concat(Profiles(3));
    WriteFile(here / "KELVARO.USR", before);
    Holder holder;
    StartHolder(holder, [] { return LockBytes("KELVARO.LCK", 0, 1); });
    ASSERT_EQ(holder.ok, 'y');

    TurnWatch watch;
    ChangeSettings settings;
    settings.keepBackup = true;
    settings.turnWait = std::chrono::milliseconds(300);
    settings.hooks = &watch;
    const auto start = std::chrono::steady_clock::now();
    std::string named;
    try {
        WriteSession writer(settings, {}, TurnTaking::BeforeReading, MissingProfile::Refuse, {});
        ADD_FAILURE() << "the turn was had while another copy held it";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, ErrorCode::PermissionDenied);
        named = failure.fileName;
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_GT(watch.looks, 1);
    EXPECT_NE(named.find("pid " + std::to_string(holder.pid)), std::string::npos) << named;
    EXPECT_EQ(ReadFile(here / "KELVARO.USR"), before);
    EXPECT_FALSE(Exists(here / "KELVARO.BAK")) << "no backup before the operation may start";
}

// Other programs' locks on KELVARO.USR that once collided with the turn.
struct OtherLock {
    const char* what;
    int64_t offset; // from the start; -1 for the end of the file
    int64_t length; // 0: to the end of all files
};
const OtherLock OtherLocks[] = {
    {"an appender's lockf from the end of the file", -1, 0},
    {"a lock on the byte the turn once was", int64_t{1} << 62, 1},
    {"a lock on every byte", 0, 0},
};

// Takes another program's lock on KELVARO.USR in this (child) process.
bool TakeOtherLock(const OtherLock& other) {
    const int fd = open("KELVARO.USR", O_RDWR);
    if (fd < 0) return false;
    if (other.offset < 0) {
        if (lseek(fd, 0, SEEK_END) < 0) return false;
        return lockf(fd, F_TLOCK, 0) == 0;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = other.offset;
    lock.l_len = other.length;
    return fcntl(fd, F_SETLK, &lock) == 0;
}

TEST(WriteTurn, NoLockAnotherProgramTakesOnTheProfileFileCollidesWithIt) {
    for (const OtherLock& other : OtherLocks) {
        InFreshDirectory here;
        WriteFile(here / "KELVARO.USR", Concat(Profiles(3)));
        ChangeSettings settings;
        settings.keepBackup = false;
        settings.turnWait = std::chrono::milliseconds(300);
        {
            // Their lock first: the turn is had at once all the same.
            Holder holder;
            StartHolder(holder, [&] { return TakeOtherLock(other); });
            ASSERT_EQ(holder.ok, 'y') << other.what;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_NO_THROW({
                WriteSession writer(settings, {}, TurnTaking::BeforeReading, MissingProfile::Refuse,
                                    {});
            }) << other.what;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250))
                << other.what;
        }
        // The turn first: their lock is had at once while it is held.
        WriteSession writer(settings, {}, TurnTaking::BeforeReading, MissingProfile::Refuse, {});
        Holder holder;
        StartHolder(holder, [&] { return TakeOtherLock(other); });
        EXPECT_EQ(holder.ok, 'y') << other.what << " is held up by the turn";
    }
}

TEST(WriteTurn, TheHolderIsFoundByDeviceAndInodeNotByInodeAlone) {
    InFreshDirectory here;
    WriteFile(here / "KELVARO.USR", Concat(Profiles(1)));
    Holder holder;
    StartHolder(holder, [] { return LockBytes("KELVARO.LCK", 0, 1); });
    ASSERT_EQ(holder.ok, 'y');
    const int fd = open("KELVARO.LCK", O_RDONLY);
    ASSERT_GE(fd, 0);
    const FileIdentity lockFile = IdentityOf(fd);
    close(fd);
    // The same inode number on another file system is another file.
    const FileIdentity elsewhere{lockFile.device + 1, lockFile.inode};

    EXPECT_EQ(ByteLockedInTable(lockFile, 0), true);
    EXPECT_EQ(ByteLockedInTable(elsewhere, 0), false);
    const std::vector<FileHolder> found = RangeLockHolders(lockFile, 0, 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, holder.pid);
    EXPECT_TRUE(RangeLockHolders(elsewhere, 0, 1).empty());
}

// A lock file put beside the profile file by someone else, and whether it may serve.
struct PlantedLock {
    const char* what;
    uint32_t profileMode;
    uid_t lockOwner;
    uint32_t lockMode;
    bool symbolicLink;
    bool refused;
};

TEST(WriteTurn, ALockFileThatLetsInOthersThanTheProfileFilesWritersIsRefused) {
    const uid_t nobody = 65534;
    const PlantedLock cases[] = {
        {"root's, opened to root only", 0644, 0, 0600, false, false},
        {"open to everyone beside a file only root may write", 0644, 0, 0666, false, true},
        {"owned by another user beside a file only root may write", 0644, nobody, 0600, false,
         true},
        {"open to everyone beside a file everyone may write", 0666, nobody, 0666, false, false},
        {"a symbolic link to a file of root's", 0644, 0, 0600, true, true},
    };
    for (const PlantedLock& c : cases) {
        InFreshDirectory here;
        const std::string before = Concat(Profiles(2));
        WriteFile(here / "KELVARO.USR", before);
        ASSERT_EQ(chmod("KELVARO.USR", c.profileMode), 0);
        const char* lockName = c.symbolicLink ? "ELSEWHERE" : "KELVARO.LCK";
        WriteFile(here / lockName, "");
        ASSERT_EQ(chown(lockName, c.lockOwner, 0), 0);
        ASSERT_EQ(chmod(lockName, c.lockMode), 0);
        if (c.symbolicLink) {
            ASSERT_EQ(symlink("ELSEWHERE", "KELVARO.LCK"), 0);
        }
        ChangeSettings settings;
        settings.keepBackup = false;
        settings.turnWait = std::chrono::milliseconds(300);
        try {
            WriteSession writer(settings, {}, TurnTaking::BeforeReading, MissingProfile::Refuse,
                                {});
            EXPECT_FALSE(c.refused) << c.what << ": used";
        } catch (const Failure& failure) {
            EXPECT_TRUE(c.refused) << c.what << ": " << DiagnosticLine(failure);
            EXPECT_EQ(failure.code, ErrorCode::PathFileAccessError) << c.what;
            EXPECT_EQ(failure.fileName, "KELVARO.LCK") << c.what;
        }
        EXPECT_EQ(ReadFile(here / "KELVARO.USR"), before) << c.what;
    }
}

TEST(WriteTurn, TheLockFileIsMadeWithTheProfileFilesOwnerAndOnlyItsWriters) {
    struct Made {
        uint32_t profileMode;
        uid_t owner;
        gid_t group;
        uint32_t lockMode;
    };
    const Made cases[] = {
        {0644, 0, 0, 0600},
        {0664, 65534, 65534, 0660},
        {0666, 65534, 0, 0666},
        {0444, 0, 0, 0000},
    };
    for (const Made& c : cases) {
        InFreshDirectory here;
        WriteFile(here / "KELVARO.USR", Concat(Profiles(1)));
        ASSERT_EQ(chown("KELVARO.USR", c.owner, c.group), 0);
        ASSERT_EQ(chmod("KELVARO.USR", c.profileMode), 0);
        ChangeSettings settings;
        settings.keepBackup = false;
        {
            WriteSession writer(settings, {}, TurnTaking::BeforeReading, MissingProfile::Refuse,
                                {});
        }
        struct stat st {};
        ASSERT_EQ(lstat("KELVARO.LCK", &st), 0) << std::oct << c.profileMode;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.lockMode) << std::oct << c.profileMode;
        EXPECT_EQ(st.st_uid, c.owner) << std::oct << c.profileMode;
        EXPECT_EQ(st.st_gid, c.group) << std::oct << c.profileMode;
    }
}

} // namespace
} // namespace quimbret::test
