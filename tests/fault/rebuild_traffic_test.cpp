// The rebuild under steady traffic: programs that open KELVARO.USR for every write, all through
// a purge and its rebuild, and one that opens it again and again and holds it each time. The
// rebuild must finish, within its waits, and keep every write.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "data/data_fixture.h"
#include "support/profiles.h"
#include "support/run_program.h"
#include "system/clock.h"

namespace quimbret::test {
namespace {

constexpr int Writers = 8;

// What the writers and the test share: when to stop, and each writer's last write.
struct Traffic {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> last[Writers] = {};
};

// A Traffic in memory shared with forked children.
struct SharedTraffic {
    Traffic* traffic;
    SharedTraffic() {
        void* memory = mmap(nullptr, sizeof(Traffic), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(memory, MAP_FAILED);
        traffic = new (memory) Traffic;
    }
    ~SharedTraffic() { munmap(traffic, sizeof(Traffic)); }
    Traffic* operator->() const { return traffic; }
};

// The text a writer puts in answer 1 of its record with its nth write.
std::string WriterText(int writer, int64_t n) {
    return "W" + std::to_string(writer) + " " + std::to_string(n);
}

// One write of a writer to record writer+1, through a fresh open: the first four lock the
// record, read it, change answer 1 and write it back whole; the others write the field alone.
bool WriteOnce(int writer, int64_t n) {
    const int fd = open("KELVARO.USR", O_RDWR);
    if (fd < 0) return false;
    const off_t at = static_cast<off_t>(writer) * static_cast<off_t>(RecordSize);
    bool ok = true;
    if (writer < Writers / 2) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = at;
        lock.l_len = RecordSize;
        ProfileRecord record;
        ok = fcntl(fd, F_OFD_SETLKW, &lock) == 0 &&
             pread(fd, record.bytes.data(), RecordSize, at) == RecordSize;
        StoreText(record, fields::Answer(1), WriterText(writer, n));
        ok = ok && pwrite(fd, record.bytes.data(), RecordSize, at) == RecordSize;
    } else {
        std::string field(fields::Answer(1).width, ' ');
        const std::string text = WriterText(writer, n);
        field.replace(0, text.size(), text);
        ok = pwrite(fd, field.data(), field.size(),
                    at + static_cast<off_t>(fields::Answer(1).offset)) ==
             static_cast<ssize_t>(field.size());
    }
    return close(fd) == 0 && ok;
}

// Starts a writer that writes about once a millisecond until told to stop.
pid_t StartWriter(int writer, Traffic* traffic) {
    return StartChild([writer, traffic] {
        for (int64_t n = 1; !traffic->stop; ++n) {
            if (!WriteOnce(writer, n)) _exit(1);
            traffic->last[writer] = n;
            usleep(1000);
        }
    });
}

TEST(RebuildTraffic, SteadyOpenersThroughAPurgeAndItsRebuildLoseNoWrite) {
    InFreshDirectory here;
    WriteSetup(here.dir.path());
    const std::string today = DateText(SystemClock().Today());
    // Records 1 to 8, recent and active, are the writers'; they keep their numbers through the
    // rebuild. Of the 20,000 after them every second one is old and purged.
    std::vector<ProfileRecord> records;
    for (int w = 0; w < Writers; ++w)
        records.push_back(MakeProfile({"WRITTEN " + std::to_string(w), today}));
    for (int i = 0; i < 20000; ++i)
        records.push_back(MakeProfile({"USER " + std::to_string(i), i % 2 ? "01-02-03" : today}));
    WriteFile(here / "KELVARO.USR", Concat(records));

    SharedTraffic traffic;
    std::vector<pid_t> writers;
    for (int w = 0; w < Writers; ++w)
        writers.push_back(StartWriter(w, traffic.traffic));
    while (traffic->last[Writers - 1] < 20)
        usleep(1000);

    RunOptions options;
    options.dir = here.dir.path();
    options.args = {"--purge=30", "KELVARO.CFG"};
    options.env = {"QUIMBRET_BACKUP=0"};
    options.limit = std::chrono::milliseconds(120000); // a guard against a wait without end
    const RunResult result = RunScripted(options);
    // The writers go on a while after the program, on the new file.
    usleep(20 * 1000);
    traffic->stop = true;
    for (const pid_t writer : writers)
        EXPECT_EQ(WaitChild(writer), 0);

    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    std::vector<ProfileRecord> expected;
    for (int w = 0; w < Writers; ++w) {
        ProfileRecord record = records[static_cast<size_t>(w)];
        StoreText(record, fields::Answer(1), WriterText(w, traffic->last[w]));
        expected.push_back(record);
    }
    for (size_t i = Writers; i < records.size(); i += 2)
        expected.push_back(records[i]);
    const std::string after = ReadFile(here / "KELVARO.USR");
    ASSERT_EQ(after.size(), expected.size() * RecordSize);
    for (size_t r = 0; r < expected.size(); ++r)
        ASSERT_EQ(after.compare(r * RecordSize, RecordSize, Concat({expected[r]})), 0)
            << "record " << r + 1;
    EXPECT_FALSE(Exists(here / "TEMP"));
}

TEST(RebuildTraffic, AHolderThatBreaksTheLeaseAgainAndAgainIsWaitedForOnce) {
    InFreshDirectory here;
    auto records = Profiles(40, true);
    WriteFile(here / "KELVARO.USR", Concat(records));
    struct stat st {};
    ASSERT_EQ(stat((here / "KELVARO.USR").c_str(), &st), 0);
    SharedTraffic traffic;
    pid_t holder = 0;
    int lastLooks = 0;
    RebuildSettings settings;
    settings.holderWait = std::chrono::milliseconds(1000);
    settings.whileSoleHolder = [&](bool leased) {
        ++lastLooks;
        if (holder || !leased) return;
        // Another program opens the file again and again, each open breaking the lease; it
        // writes record 1 and holds the file a tenth of a second, every time.
        holder = StartChild([&] {
            for (int64_t n = 1; !traffic->stop; ++n) {
                const int fd = open("KELVARO.USR", O_RDWR);
                const std::string text = "H " + std::to_string(n);
                std::string field(fields::Answer(1).width, ' ');
                field.replace(0, text.size(), text);
                if (fd < 0 || pwrite(fd, field.data(), field.size(),
                                     static_cast<off_t>(fields::Answer(1).offset)) !=
                                  static_cast<ssize_t>(field.size()))
                    _exit(1);
                traffic->last[0] = n;
                usleep(100 * 1000);
                if (close(fd) != 0) _exit(1);
            }
        });
        for (int i = 0; i < 10000 && !LeaseBreaking(st.st_ino); ++i)
            usleep(200);
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RebuildHere(settings), 20);
    const auto took = std::chrono::steady_clock::now() - start;
    traffic->stop = true;
    ASSERT_GT(holder, 0);
    EXPECT_EQ(WaitChild(holder), 0);
    EXPECT_EQ(lastLooks, 1) << "the wait for holders and the last look ran once";
    // The bound of the rebuild's waits: one deadline before the look, one after the exchange.
    EXPECT_LT(took, 2 * settings.holderWait + std::chrono::seconds(2));
    std::vector<ProfileRecord> expected = Kept(records);
    StoreText(expected[0], fields::Answer(1), "H " + std::to_string(traffic->last[0]));
    EXPECT_EQ(ReadFile(here / "KELVARO.USR"), Concat(expected));
    EXPECT_FALSE(Exists(here / "TEMP"));
}

} // namespace
} // namespace quimbret::test
