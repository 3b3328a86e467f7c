// The rebuild's narrow windows, made to happen on purpose: opens that race the exchange, a link
// put at the name by another user, record locks and directory locks of other programs, a
// failure once the new file is in place, writes through a mapping that the kernel never
// reports, and holders that only /proc shows.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "data/data_fixture.h"
#include "data/profile_file.h"
#include "data/rebuild.h"
#include "system/diagnostics.h"

namespace quimbret::test {
namespace {

// The failure a rebuild raises in this process, or a failure of code 0 when it raised none.
Failure RebuildFailure(const RebuildSettings& settings) {
    try {
        RebuildHere(settings);
    } catch (const Failure& failure) {
        return failure;
    }
    Failure none(ErrorCode::IllegalFunctionCall);
    none.code = static_cast<ErrorCode>(0);
    return none;
}

// Record n (from 0) with answer 1 set to a text, as another program writes it.
ProfileRecord WithAnswer(const ProfileRecord& record, const std::string& text) {
    ProfileRecord changed = record;
    StoreText(changed, fields::Answer(1), text);
    return changed;
}

// The inode a path leads to.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// Starts a program that opens a path, writes one record at a record number and closes it.
pid_t StartWriter(const std::string& path, const ProfileRecord& record, size_t at) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(path.c_str(), O_RDWR);
        if (fd < 0 || pwrite(fd, record.bytes.data(), RecordSize,
                             static_cast<off_t>(at * RecordSize)) != RecordSize)
            _exit(1);
        _exit(close(fd) == 0 ? 0 : 1);
    }
    return pid;
}

// Waits until a child has ended or a lease on an inode is being broken (its open waits there).
void WaitForExitOrBreak(pid_t pid, ino_t inode) {
    for (int i = 0; i < 5000; ++i) {
        if (LeaseBreaking(inode)) return;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG | WNOWAIT | __WALL) == pid) return;
        usleep(200);
    }
}

struct RaceCase {
    const char* what;
    bool oldOpener; // a program that found the old file just before the exchange writes to it
    bool newOpener; // a program that found the new file just after the exchange writes to it
};

TEST(RebuildWindows, OpensRacingTheExchangeLoseNoWrite) {
    const RaceCase cases[] = {
        {"an open of the old file", true, false},
        {"an open of the new file", false, true},
        {"opens of both files", true, true},
    };
    for (const RaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        InFreshDirectory here;
        auto records = Profiles(20, true);
        WriteFile(here / "KELVARO.USR", Concat(records));
        const ProfileRecord oldWrite = WithAnswer(records[4], "OLD FILE");
        std::vector<ProfileRecord> kept = Kept(records);
        const ProfileRecord newWrite = WithAnswer(kept[7], "NEW FILE");
        RebuildSettings settings;
        std::vector<pid_t> writers;
        settings.afterExchange = [&] {
            if (!writers.empty()) return;
            // TEMP names the old file now, KELVARO.USR the new one.
            if (c.oldOpener) {
                writers.push_back(StartWriter(here / "TEMP", oldWrite, 4));
                WaitForExitOrBreak(writers.back(), InodeOf(here / "TEMP"));
            }
            if (c.newOpener) {
                writers.push_back(StartWriter(here / "KELVARO.USR", newWrite, 7));
                WaitForExitOrBreak(writers.back(), InodeOf(here / "KELVARO.USR"));
            }
        };
        EXPECT_EQ(RebuildHere(settings), 10);
        for (const pid_t writer : writers)
            EXPECT_EQ(WaitChild(writer), 0);
        if (c.oldOpener) kept[2] = oldWrite; // record 5 is the third one kept
        if (c.newOpener) kept[7] = newWrite;
        EXPECT_EQ(ReadFile(here / "KELVARO.USR"), Concat(kept));
        EXPECT_FALSE(Exists(here / "TEMP"));
    }
}

// Writes the warnings the program would write as it ends into a string.
std::string KeptWarnings(const std::string& path) {
    const int saved = dup(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    dup2(fd, 2);
    WriteKeptWarnings();
    dup2(saved, 2);
    close(saved);
    close(fd);
    return ReadFile(path);
}

TEST(RebuildWindows, AnOldFileHeldPastTheWaitStaysAtTempUntilItsHolderLetsGo) {
    InFreshDirectory here;
    auto records = Profiles(12, true);
    WriteFile(here / "KELVARO.USR", Concat(records));
    const ProfileRecord early = WithAnswer(records[0], "EARLY");
    const ProfileRecord late = WithAnswer(records[0], "LATE");
    int written[2], finish[2];
    ASSERT_EQ(pipe(written), 0);
    ASSERT_EQ(pipe(finish), 0);
    pid_t holder = 0;
    bool heardWrite = false;
    RebuildSettings settings = ShortWait();
    settings.afterExchange = [&] {
        if (holder) return;
        holder = fork();
        if (holder == 0) {
            // Another program, holding none of the rebuild's descriptors (the writing turn's
            // lock among them): found the old file before the exchange, writes, keeps it open,
            // writes again.
            for (int inherited = 3; inherited < 1024; ++inherited)
                if (inherited != written[1] && inherited != finish[0]) close(inherited);
            char byte = 0;
            const int fd = open((here / "TEMP").c_str(), O_RDWR);
            if (fd < 0 || pwrite(fd, early.bytes.data(), RecordSize, 0) != RecordSize ||
                write(written[1], "w", 1) != 1 || read(finish[0], &byte, 1) != 1 ||
                pwrite(fd, late.bytes.data(), RecordSize, 0) != RecordSize)
                _exit(1);
            _exit(close(fd) == 0 ? 0 : 1);
        }
        WaitForExitOrBreak(holder, InodeOf(here / "TEMP"));
    };
    settings.whileHeld = [&] {
        // The wait for the old file runs out only after its first write.
        char byte = 0;
        if (!heardWrite) heardWrite = read(written[0], &byte, 1) == 1;
    };
    EXPECT_EQ(RebuildHere(settings), 6);
    EXPECT_TRUE(heardWrite);
    std::vector<ProfileRecord> kept = Kept(records);
    kept[0] = early;
    EXPECT_EQ(ReadFile(here / "KELVARO.USR"), Concat(kept)) << "the write before the wait ran out";
    const std::string said = KeptWarnings(here / "warnings.txt");
    EXPECT_NE(said.find("TEMP"), std::string::npos) << said;
    EXPECT_NE(said.find("pid " + std::to_string(holder)), std::string::npos) << said;

    // The next rebuild leaves the held file alone and says who holds it.
    const std::string marked = Concat(Profiles(4, true));
    WriteFile(here / "KELVARO.USR", marked);
    const Failure failure = RebuildFailure(ShortWait());
    EXPECT_EQ(failure.code, ErrorCode::PathFileAccessError);
    EXPECT_EQ(failure.fileName, "TEMP");
    EXPECT_NE(failure.detail.find("pid " + std::to_string(holder)), std::string::npos)
        << failure.detail;
    EXPECT_NE(failure.detail.find("quimbret --rebuild drops the marked profiles once they are "
                                  "closed"),
              std::string::npos)
        << failure.detail;
    EXPECT_EQ(ReadFile(here / "KELVARO.USR"), marked);

    ASSERT_EQ(write(finish[1], "f", 1), 1);
    EXPECT_EQ(WaitChild(holder), 0);
    std::vector<ProfileRecord> old = records;
    old[0] = late;
    EXPECT_EQ(ReadFile(here / "TEMP"), Concat(old)) << "what the holder wrote last is in TEMP";
    EXPECT_EQ(RebuildHere(ShortWait()), 2) << "once let go, TEMP is cleared as before";
    for (int fd : {written[0], written[1], finish[0], finish[1]})
        close(fd);
}

struct LinkCase {
    const char* what;
    gid_t linkGroup; // the link belongs to nobody, in this group
};

TEST(RebuildWindows, AnotherUsersLinkAtTheNameIsRefusedAndNothingBeyondItIsTouched) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to an unprivileged user";
    const LinkCase cases[] = {
        {"link of nobody, group nobody", NobodyId},
        {"link of nobody, group root", 0},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        InFreshDirectory here;
        TempDir elsewhere;
        const std::string theirs = Concat(Profiles(6, true));
        WriteFile(elsewhere / "KELVARO.USR", theirs);
        WriteFile(elsewhere / "Temp", "root's own file");
        // The owner of the data directory swapped the file for a link while the operator
        // looked at a profile.
        ASSERT_EQ(symlink((elsewhere / "KELVARO.USR").c_str(), (here / "KELVARO.USR").c_str()), 0);
        ASSERT_EQ(lchown((here / "KELVARO.USR").c_str(), NobodyId, c.linkGroup), 0);
        const Failure failure = RebuildFailure({});
        EXPECT_EQ(failure.code, ErrorCode::PathFileAccessError);
        EXPECT_EQ(ReadFile(elsewhere / "Temp"), "root's own file");
        EXPECT_EQ(ReadFile(elsewhere / "KELVARO.USR"), theirs);
        EXPECT_FALSE(Exists(elsewhere / "TEMP"));
    }
}

TEST(RebuildWindows, SomethingNotAFileAtTheScratchNameIsReportedUnderItsOwnName) {
    for (const char* name : {"TEMP", "temp"}) {
        SCOPED_TRACE(name);
        InFreshDirectory here;
        const std::string before = Concat(Profiles(6, true));
        WriteFile(here / "KELVARO.USR", before);
        ASSERT_EQ(mkdir((here / name).c_str(), 0755), 0);
        const Failure failure = RebuildFailure({});
        EXPECT_EQ(failure.code, ErrorCode::PathFileAccessError);
        EXPECT_EQ(failure.fileName, name);
        EXPECT_EQ(ReadFile(here / "KELVARO.USR"), before);
        struct stat st {};
        EXPECT_EQ(stat((here / name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
}

TEST(RebuildWindows, ARecordLockHeldPastTheWaitIsRefusedAndNamed) {
    InFreshDirectory here;
    const std::string before = Concat(Profiles(10, true));
    WriteFile(here / "KELVARO.USR", before);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t locker = 0;
    RebuildSettings settings = ShortWait();
    settings.leases = false; // without a lease, a program may open the file after the look
    settings.whileSoleHolder = [&](bool) {
        if (locker) return;
        locker = fork();
        if (locker == 0) {
            // Another program opens the file and holds record 3 while it changes it.
            const int fd = open("KELVARO.USR", O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 2 * RecordSize;
            lock.l_len = RecordSize;
            if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
            if (write(ready[1], "r", 1) != 1) _exit(1);
            usleep(800 * 1000);
            _exit(0);
        }
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
    };
    const Failure failure = RebuildFailure(settings);
    EXPECT_EQ(failure.code, ErrorCode::PermissionDenied);
    EXPECT_NE(failure.detail.find("pid " + std::to_string(locker)), std::string::npos)
        << failure.detail;
    EXPECT_EQ(WaitChild(locker), 0);
    EXPECT_EQ(ReadFile(here / "KELVARO.USR"), before);
    EXPECT_FALSE(Exists(here / "TEMP"));
    close(ready[0]);
    close(ready[1]);
}

TEST(RebuildWindows, AReaderHoldingTheDirectoryLockDoesNotHoldTheRebuild) {
    InFreshDirectory here;
    const auto records = Profiles(8, true);
    WriteFile(here / "KELVARO.USR", Concat(records));
    const int dir = open(here.dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    ASSERT_EQ(flock(dir, LOCK_EX), 0);
    const pid_t rebuild = StartChild([] { RebuildHere(); });
    int status = 0;
    pid_t ended = 0;
    // A guard against a rebuild that waits for ever, not a measure of its speed.
    for (int i = 0; i < 1000 && ended == 0; ++i) {
        ended = waitpid(rebuild, &status, WNOHANG);
        if (ended == 0) usleep(10 * 1000);
    }
    if (ended == 0) {
        kill(rebuild, SIGKILL);
        WaitChild(rebuild);
        ADD_FAILURE() << "the rebuild still waited after 10 s";
    } else {
        EXPECT_EQ(ChildStatus(status), 0);
        EXPECT_EQ(ReadFile(here / "KELVARO.USR"), Concat(Kept(records)));
    }
    close(dir);
}

TEST(RebuildWindows, AFailureOnceTheNewFileIsInPlaceIsAWarningAndTheWorkCounts) {
    InFreshDirectory here;
    const auto records = Profiles(8, true);
    WriteFile(here / "KELVARO.USR", Concat(records));
    const std::string errors = here / "stderr.txt";
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        RebuildSettings settings;
        int syncs = 0;
        settings.afterPlaced = [] { throw Failure(ErrorCode::DeviceIOError).WithSystemError(EIO); };
        settings.afterDirectorySync = [&] { ++syncs; };
        int64_t kept = -1;
        try {
            kept = RebuildHere(settings);
        } catch (...) {
            _exit(1);
        }
        // The program writes the warnings as it ends.
        WriteKeptWarnings();
        _exit(kept == 4 && syncs == 1 ? 0 : 2);
    }
    EXPECT_EQ(WaitChild(child), 0)
        << "the rebuild returned its count and synced the directory once";
    EXPECT_EQ(ReadFile(here / "KELVARO.USR"), Concat(Kept(records)));
    const std::string said = ReadFile(errors);
    EXPECT_NE(said.find("quimbret: warning: "), std::string::npos) << said;
    EXPECT_NE(said.find("Device I/O error"), std::string::npos) << said;
}

TEST(RebuildWindows, AWriteThroughAMappingClosedBeforeTheLeaseIsKept) {
    InFreshDirectory here;
    auto records = Profiles(30, true);
    WriteFile(here / "KELVARO.USR", Concat(records));
    const ProfileRecord mapped = WithAnswer(records[2], "MAPPED");
    RebuildSettings settings;
    settings.chunkRecords = 10;
    bool written = false;
    settings.afterChunk = [&](int, int64_t read) {
        if (written || read < 30) return;
        written = true;
        // After the copy read it: the kernel reports no write through a mapping.
        EXPECT_EQ(RunInChild([&] {
                      const int fd = open("KELVARO.USR", O_RDWR);
                      void* map =
                          mmap(nullptr, 30 * RecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                      if (fd < 0 || map == MAP_FAILED) _exit(1);
                      close(fd);
                      std::memcpy(static_cast<uint8_t*>(map) + 2 * RecordSize, mapped.bytes.data(),
                                  RecordSize);
                      munmap(map, 30 * RecordSize);
                  }),
                  0);
    };
    EXPECT_EQ(RebuildHere(settings), 15);
    records[2] = mapped;
    EXPECT_EQ(ReadFile(here / "KELVARO.USR"), Concat(Kept(records)));
}

// The number of this process's descriptor open on a file name ending so, or -1.
int OwnDescriptorOn(const std::string& ending) {
    for (int fd = 3; fd < 256; ++fd) {
        char target[4096] = {};
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (readlink(self.c_str(), target, sizeof target - 1) > 0 &&
            std::string(target).ends_with(ending))
            return fd;
    }
    return -1;
}

TEST(RebuildWindows, WithoutLeasesAHolderAtTheRebuildsOwnDescriptorNumberCounts) {
    InFreshDirectory here;
    const std::string before = Concat(Profiles(10, true));
    WriteFile(here / "KELVARO.USR", before);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = 0;
    int number = -1;
    RebuildSettings settings = ShortWait();
    settings.leases = false;
    settings.afterWatch = [&] {
        if (holder) return;
        number = OwnDescriptorOn("/KELVARO.USR");
        holder = fork();
        if (holder == 0) {
            // Holds the file at the rebuild's own descriptor number, and nowhere else.
            const int fd = open("KELVARO.USR", O_RDWR);
            if (fd < 0 || number < 0 ||
                (fd != number && (dup2(fd, number) != number || close(fd) != 0)))
                _exit(1);
            if (write(ready[1], "r", 1) != 1) _exit(1);
            usleep(1000 * 1000);
            _exit(0);
        }
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
    };
    const Failure failure = RebuildFailure(settings);
    ASSERT_GE(number, 0);
    EXPECT_EQ(failure.code, ErrorCode::PathFileAccessError);
    EXPECT_NE(failure.detail.find("held open by pid " + std::to_string(holder)), std::string::npos)
        << failure.detail;
    EXPECT_NE(failure.detail.find("quimbret --rebuild"), std::string::npos) << failure.detail;
    EXPECT_EQ(WaitChild(holder), 0);
    EXPECT_EQ(ReadFile(here / "KELVARO.USR"), before);
    close(ready[0]);
    close(ready[1]);
}

} // namespace
} // namespace quimbret::test
