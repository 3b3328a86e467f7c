// The rebuild of a file other processes share: one holding it open and writing, one mapping
// it, one opening it while the rebuild holds the lease, a second rebuild at the same time, a
// replacement as the rebuild starts, attributes the other programs need, and files it may not
// replace (another owner, another hard link).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "data/data_fixture.h"
#include "data/profile_file.h"
#include "data/rebuild.h"

namespace quimbret::test {
namespace {

// A pipe whose reading end tells a child to stop when the test closes the writing end.
struct StopPipe {
    int fds[2] = {-1, -1};
    StopPipe() { EXPECT_EQ(pipe(fds), 0); }
    ~StopPipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    // Tells the child to stop.
    void Stop() {
        close(fds[1]);
        fds[1] = -1;
    }
    // True once the test said stop (checked without waiting).
    bool Stopped() const {
        char byte;
        const int flags = fcntl(fds[0], F_GETFL);
        fcntl(fds[0], F_SETFL, flags | O_NONBLOCK);
        return read(fds[0], &byte, 1) == 0;
    }
};

// Signals readiness through a pipe and waits for it in the parent.
struct ReadyPipe {
    int fds[2] = {-1, -1};
    ReadyPipe() { EXPECT_EQ(pipe(fds), 0); }
    ~ReadyPipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    void Signal() { EXPECT_EQ(write(fds[1], "r", 1), 1); }
    void Wait() {
        char byte = 0;
        EXPECT_EQ(read(fds[0], &byte, 1), 1);
    }
};

// The answer a holder writes into record 1 at its n-th write.
ProfileRecord Written(const ProfileRecord& record, int n) {
    ProfileRecord changed = record;
    StoreText(changed, fields::Answer(1), "HELD " + std::to_string(n));
    return changed;
}

enum class Holding { Descriptor, Mapping };

TEST(SharedFile, AFileAnotherProcessHoldsIsNotReplacedAndNothingIsLost) {
    for (const Holding holding : {Holding::Descriptor, Holding::Mapping}) {
        SCOPED_TRACE(holding == Holding::Descriptor ? "held open" : "mapped");
        InFreshDirectory here;
        auto records = Profiles(40, true);
        const std::string before = Concat(records);
        WriteFile(here / "KELVARO.USR", before);
        StopPipe stop;
        ReadyPipe ready;
        // The holder opens the file once and writes record 1 again and again until told to
        // stop (or for about a second, three times the rebuild's wait); it reports how many
        // writes it made in its exit status.
        const pid_t holder = fork();
        if (holder == 0) {
            const int fd = open("KELVARO.USR", O_RDWR);
            if (fd < 0) _exit(200);
            uint8_t* map = nullptr;
            if (holding == Holding::Mapping) {
                map = static_cast<uint8_t*>(
                    mmap(nullptr, before.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
                close(fd); // the mapping alone keeps the file
                if (map == MAP_FAILED) _exit(201);
            }
            int n = 0;
            do {
                const ProfileRecord r = Written(records[0], ++n);
                if (map)
                    std::memcpy(map, r.bytes.data(), RecordSize);
                else if (pwrite(fd, r.bytes.data(), RecordSize, 0) != RecordSize)
                    _exit(202);
                if (n == 1) ready.Signal();
                usleep(5000);
                // Capped so the count fits an exit status, well past the rebuild's wait.
            } while (!stop.Stopped() && n < 190);
            if (map) msync(map, before.size(), MS_SYNC);
            _exit(n);
        }
        ready.Wait();
        const int status = RunInChild([] { RebuildHere(ShortWait()); });
        stop.Stop();
        const int writes = WaitChild(holder);
        EXPECT_EQ(status, static_cast<int>(ErrorCode::PathFileAccessError));
        ASSERT_GT(writes, 0);
        ASSERT_LT(writes, 200);
        records[0] = Written(records[0], writes);
        EXPECT_EQ(ReadFile(here / "KELVARO.USR"), Concat(records))
            << "the file stays whole with its marks and the holder's last write";
        EXPECT_FALSE(Exists(here / "TEMP"));
        // Once the holder is gone the next rebuild drops the marked records.
        EXPECT_EQ(RunInChild([] { RebuildHere(); }), 0);
        EXPECT_EQ(ReadFile(here / "KELVARO.USR"), Concat(Kept(records)));
    }
}

// How many opens wait on a lease of an inode, as /proc/locks lists them (each waiter on a
// line of its own, marked "->", under the lease it waits for).
int LeaseWaiters(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string mark = ":" + std::to_string(inode) + " ";
    int waiters = 0;
    bool underLease = false;
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") == std::string::npos)
            underLease =
                line.find("LEASE") != std::string::npos && line.find(mark) != std::string::npos;
        else if (underLease)
            ++waiters;
    }
    return waiters;
}

TEST(SharedFile, OpensWaitingOnTheLeaseAreLetInAndTheirWritesKept) {
    // Opens that arrive while the lease is held wait for the last look, then go in to the old
    // file once the new one has its name; what they write there is taken into the new file.
    for (const int openers : {1, 5}) {
        SCOPED_TRACE(std::to_string(openers) + " opens under the lease");
        InFreshDirectory here;
        auto records = Profiles(30, true);
        WriteFile(here / "KELVARO.USR", Concat(records));
        struct stat st {};
        ASSERT_EQ(stat((here / "KELVARO.USR").c_str(), &st), 0);
        std::vector<pid_t> started;
        int lastLooks = 0;
        RebuildSettings settings;
        settings.whileSoleHolder = [&](bool leased) {
            ++lastLooks;
            if (!leased || !started.empty()) return;
            for (int n = 0; n < openers; ++n) {
                // Another process opens the file now: its open waits for the lease, on the
                // old file.
                const ProfileRecord late = Written(records[2 * n], 1);
                const pid_t opener = fork();
                if (opener == 0) {
                    const int fd = open("KELVARO.USR", O_RDWR);
                    if (fd < 0 || pwrite(fd, late.bytes.data(), RecordSize,
                                         static_cast<off_t>(2 * n * RecordSize)) != RecordSize)
                        _exit(1);
                    _exit(close(fd) == 0 ? 0 : 1);
                }
                started.push_back(opener);
            }
            // Every open has found the old file before the look goes on.
            for (int i = 0; i < 10000 && LeaseWaiters(st.st_ino) < openers; ++i)
                usleep(200);
            ASSERT_EQ(LeaseWaiters(st.st_ino), openers);
        };
        EXPECT_EQ(RebuildHere(settings), 15);
        EXPECT_EQ(lastLooks, 1) << "the last look is not begun again for an open";
        ASSERT_EQ(static_cast<int>(started.size()), openers);
        for (size_t n = 0; n < started.size(); ++n) {
            EXPECT_EQ(WaitChild(started[n]), 0);
            records[2 * n] = Written(records[2 * n], 1);
        }
        EXPECT_EQ(ReadFile(here / "KELVARO.USR"), Concat(Kept(records)));
        EXPECT_FALSE(Exists(here / "TEMP"));
    }
}

// Rebuilds while holding a lock of the callers' own: the program's writing operations take
// turns before they call the rebuild, which itself takes no lock.
void RebuildInTurn(const std::string& turnFile) {
    const int fd = open(turnFile.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(252);
    RebuildHere();
    close(fd);
}

TEST(SharedFile, TwoRebuildsAtOnceLoseNothing) {
    InFreshDirectory here;
    const auto records = Profiles(6000, true);
    const std::string turns = here.dir.path() + "-turns";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        WriteFile(here / "KELVARO.USR", Concat(records));
        chmod((here / "KELVARO.USR").c_str(), 0664);
        const pid_t first = StartChild([&] { RebuildInTurn(turns); });
        const pid_t second = StartChild([&] { RebuildInTurn(turns); });
        EXPECT_EQ(WaitChild(first), 0);
        EXPECT_EQ(WaitChild(second), 0);
        EXPECT_EQ(ReadFile(here / "KELVARO.USR"), Concat(Kept(records)));
        struct stat st {};
        ASSERT_EQ(stat((here / "KELVARO.USR").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0664u);
        EXPECT_FALSE(Exists(here / "TEMP"));
    }
    unlink(turns.c_str());
    // Without turns each may find the other holding the file and refuse; the file stays whole.
    WriteFile(here / "KELVARO.USR", Concat(records));
    const pid_t first = StartChild([] { RebuildHere(ShortWait()); });
    const pid_t second = StartChild([] { RebuildHere(ShortWait()); });
    for (const pid_t child : {first, second}) {
        const int status = WaitChild(child);
        EXPECT_TRUE(status == 0 || status == static_cast<int>(ErrorCode::PathFileAccessError))
            << status;
    }
    const std::string after = ReadFile(here / "KELVARO.USR");
    EXPECT_TRUE(after == Concat(Kept(records)) || after == Concat(records));
    EXPECT_FALSE(Exists(here / "TEMP"));
}

TEST(SharedFile, AFileReplacedAsTheRebuildStartsIsTheOneRebuilt) {
    InFreshDirectory here;
    WriteFile(here / "KELVARO.USR", Concat(Profiles(8, true)));
    const auto replacement = Profiles(5, true);
    RebuildSettings settings;
    bool replaced = false;
    settings.afterWatch = [&] {
        if (replaced) return;
        replaced = true;
        WriteFile(here / "NEW.USR", Concat(replacement));
        ASSERT_EQ(rename((here / "NEW.USR").c_str(), (here / "KELVARO.USR").c_str()), 0);
    };
    EXPECT_EQ(RebuildHere(settings), 3);
    EXPECT_EQ(ReadFile(here / "KELVARO.USR"), Concat(Kept(replacement)));
}

// A POSIX ACL in the kernel's binary form: the owner rw, user 1234 r, the group r, mask r.
std::string AclValue() {
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    const Entry entries[] = {{0x01, 6, 0xffffffff},
                             {0x02, 4, 1234},
                             {0x04, 4, 0xffffffff},
                             {0x10, 4, 0xffffffff},
                             {0x20, 0, 0xffffffff}};
    std::string value(4, '\0');
    value[0] = 2; // version 2, little-endian
    for (const Entry& e : entries)
        value.append(reinterpret_cast<const char*>(&e), sizeof e);
    return value;
}

// The value of an extended attribute of a file, or "(none)".
std::string Attribute(const std::string& path, const char* name) {
    char buffer[512];
    const ssize_t got = getxattr(path.c_str(), name, buffer, sizeof buffer);
    return got < 0 ? std::string("(none)") : std::string(buffer, static_cast<size_t>(got));
}

TEST(SharedFile, ExtendedAttributesAndTheAclAreKept) {
    InFreshDirectory here;
    const std::string usr = here / "KELVARO.USR";
    WriteFile(usr, Concat(Profiles(6, true)));
    if (setxattr(usr.c_str(), "user.kelvaro.origin", "billing", 7, 0) != 0)
        GTEST_SKIP() << "the file system of " << here.dir.path()
                     << " takes no user extended attributes: " << std::strerror(errno);
    const std::string acl = AclValue();
    ASSERT_EQ(setxattr(usr.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
        << std::strerror(errno);
    EXPECT_EQ(RebuildHere(), 3);
    EXPECT_EQ(Attribute(usr, "user.kelvaro.origin"), "billing");
    EXPECT_EQ(Attribute(usr, "system.posix_acl_access"), acl);
}

struct RefusalCase {
    const char* what;
    bool hardLink;   // the file has a second name
    bool otherOwner; // the file belongs to root and the rebuild runs as nobody
};

TEST(SharedFile, AFileItCannotReplaceFaithfullyIsRefusedBeforeAnyChange) {
    const RefusalCase cases[] = {
        {"another hard link", true, false},
        {"another user's file", false, true},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && geteuid() != 0) {
            std::cout << "[  SKIPPED ] " << c.what
                      << ": needs root to switch to an unprivileged user\n";
            continue;
        }
        InFreshDirectory here;
        const std::string before = Concat(Profiles(10, true));
        WriteFile(here / "KELVARO.USR", before);
        chmod((here / "KELVARO.USR").c_str(), 0666);
        OpenToEveryone(here.dir.path());
        if (c.hardLink) {
            ASSERT_EQ(link((here / "KELVARO.USR").c_str(), (here / "OTHER.USR").c_str()), 0);
        }
        const int status = RunInChild([] { RebuildHere(); }, {.user = c.otherOwner ? NobodyId : 0});
        EXPECT_EQ(status, static_cast<int>(ErrorCode::PermissionDenied));
        EXPECT_EQ(ReadFile(here / "KELVARO.USR"), before);
        if (c.hardLink) {
            EXPECT_EQ(ReadFile(here / "OTHER.USR"), before);
        }
        EXPECT_FALSE(Exists(here / "TEMP"));
    }
}

} // namespace
} // namespace quimbret::test
