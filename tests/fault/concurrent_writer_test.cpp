// Another process keeps writing KELVARO.USR while the real program reviews, purges, resets
// and rebuilds it: it changes answer 1 of random live records and now and then appends a new
// record, re-opening the file for every write so that it follows a file that was replaced.
// Every write is logged; afterwards the file must be complete and no write may be lost: the
// rebuild replaces the file only under a write lease, so no write can land after the copy that
// became the new file was complete, nor into the old file. A write lost anywhere, a record
// missing or a record torn fails the test; the figures still say where a lost one landed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

constexpr size_t Answer1 = fields::Answer(1).offset;
constexpr size_t AnswerWidth1 = fields::Answer(1).width;

// The name of a record, trailing blanks dropped.
std::string NameOf(const uint8_t* record) {
    std::string name(reinterpret_cast<const char*>(record), fields::userName.width);
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

// A profile dated a few days back, active, not deleted.
ProfileRecord Recent(const std::string& name, int16_t active = 1) {
    return MakeProfile(
        {.name = name, .date = DateText(DaysBefore(SystemClock().Today(), 2)), .active = active});
}

// One logged write of the other process.
struct Write {
    long seq = 0;
    bool append = false;         // a new record appended, else answer 1 of a live record changed
    std::string name;            // the record written
    std::string value;           // the answer written (empty for an append)
    bool resetSeen = false;      // the record already held the reset mark when it was read
    unsigned long tempInode = 0; // the rebuild's scratch file TEMP right after, or 0 for none
    long long tempSize = 0;      // and its size then
    unsigned long fileInode = 0; // the file the write went to
    bool replaced = false;       // that file was no longer KELVARO.USR right after the write
};

// How the other process writes.
struct WriterPace {
    int minMicros;
    int maxMicros;
    int appendEvery; // one write in this many is an append
};

// Sleeps a while, or less when told to stop; true when told to stop.
bool PauseOrStop(int stopFd, int micros) {
    pollfd p{stopFd, POLLIN, 0};
    const timespec wait{0, static_cast<long>(micros) * 1000};
    return ppoll(&p, 1, &wait, nullptr) > 0;
}

// Writes whole bytes at an offset; false when the write fell short or failed.
bool PutAt(int fd, const void* bytes, size_t size, off_t offset) {
    return pwrite(fd, bytes, size, offset) == static_cast<ssize_t>(size);
}

// The inode of what stands at a name, or 0 when nothing does; its size into size.
unsigned long InodeAt(const char* name, long long* size = nullptr) {
    struct stat st {};
    if (stat(name, &st) != 0) return 0;
    if (size) *size = static_cast<long long>(st.st_size);
    return static_cast<unsigned long>(st.st_ino);
}

// The other process: writes until the stop pipe closes, then saves its log. Runs in a child.
void WriterMain(const std::string& dir, WriterPace pace, unsigned seed, int stopFd,
                const std::string& logPath) {
    if (chdir(dir.c_str()) != 0) _exit(2);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(pace.minMicros, pace.maxMicros);
    std::vector<Write> log;
    log.reserve(20000);
    long seq = 0;
    uint8_t record[RecordSize];
    while (!PauseOrStop(stopFd, pause(random))) {
        Write w;
        const int fd = open("KELVARO.USR", O_RDWR);
        if (fd < 0) continue;
        struct stat st {};
        fstat(fd, &st);
        w.fileInode = static_cast<unsigned long>(st.st_ino);
        const long count = static_cast<long>(st.st_size / static_cast<off_t>(RecordSize));
        w.seq = ++seq;
        if (count > 0 && seq % pace.appendEvery != 0) {
            const long r = std::uniform_int_distribution<long>(0, count - 1)(random);
            const off_t at = static_cast<off_t>(r) * static_cast<off_t>(RecordSize);
            if (pread(fd, record, RecordSize, at) != static_cast<ssize_t>(RecordSize) ||
                record[fields::deletedFlag.offset] != 0 ||
                record[fields::deletedFlag.offset + 1] != 0) {
                close(fd);
                continue;
            }
            w.name = NameOf(record);
            w.resetSeen = record[fields::resetMark.offset] == 'Y';
            w.value = "W" + std::to_string(seq);
            w.value.resize(AnswerWidth1, ' ');
            if (!PutAt(fd, w.value.data(), AnswerWidth1, at + static_cast<off_t>(Answer1)))
                _exit(3);
        } else {
            w.append = true;
            w.name = "NEW " + std::to_string(seed) + "-" + std::to_string(seq);
            const ProfileRecord added = Recent(w.name);
            if (!PutAt(fd, added.bytes.data(), RecordSize,
                       static_cast<off_t>(count) * static_cast<off_t>(RecordSize)))
                _exit(3);
        }
        // Looked at after the write: a copy seen unfinished then was unfinished when it landed.
        w.tempInode = InodeAt("TEMP", &w.tempSize);
        w.replaced = InodeAt("KELVARO.USR") != w.fileInode;
        close(fd);
        log.push_back(w);
    }
    std::ofstream out(logPath);
    for (const Write& w : log)
        out << w.seq << '\t' << w.append << '\t' << w.name << '\t' << w.value << '\t' << w.resetSeen
            << '\t' << w.tempInode << '\t' << w.tempSize << '\t' << w.fileInode << '\t'
            << w.replaced << '\n';
    out.close();
    _exit(out ? 0 : 4);
}

// Reads the writer's log back.
std::vector<Write> ReadLog(const std::string& path) {
    std::vector<Write> log;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fieldsIn(line);
        std::string part[9];
        for (std::string& p : part)
            std::getline(fieldsIn, p, '\t');
        Write w;
        w.seq = std::stol(part[0]);
        w.append = part[1] == "1";
        w.name = part[2];
        w.value = part[3];
        w.resetSeen = part[4] == "1";
        w.tempInode = std::stoul(part[5]);
        w.tempSize = std::stoll(part[6]);
        w.fileInode = std::stoul(part[7]);
        w.replaced = part[8] == "1";
        log.push_back(w);
    }
    return log;
}

// An operation run from the menu, or as a command, over a file of records.
struct Operation {
    const char* name;
    bool rebuilds;
    // The script of keys for the file's records.
    std::function<std::string(const std::vector<ProfileRecord>&)> script;
    // The record as the operation means to leave it.
    std::function<ProfileRecord(const ProfileRecord&)> meant;
    // The program's arguments: the configuration file alone starts the menu.
    std::vector<std::string> args{"KELVARO.CFG"};
};

// The date of the profiles that Purge takes for their age.
const std::string& OldDate() {
    static const std::string old = DateText(DaysBefore(SystemClock().Today(), 400));
    return old;
}

// Records 1, 4, 7, ... are 400 days old; every fifth is inactive; the others are recent.
std::vector<ProfileRecord> Originals(int count) {
    std::vector<ProfileRecord> out;
    out.reserve(static_cast<size_t>(count));
    const ProfileRecord recent = Recent("KIND"), inactive = Recent("KIND", 0);
    ProfileRecord aged = recent;
    StoreText(aged, fields::profileDate, OldDate());
    for (int n = 1; n <= count; ++n) {
        ProfileRecord r = n % 3 == 1 ? aged : n % 5 == 0 ? inactive : recent;
        StoreText(r, fields::userName, "USER " + std::to_string(100000 + n));
        out.push_back(r);
    }
    return out;
}

// The review deletes every third record it shows (those named USER 1xxxxx with a number of
// the form 3k + 2).
bool ReviewDeletes(const ProfileRecord& r) {
    const std::string name = NameOf(r.bytes.data());
    if (name.rfind("USER ", 0) != 0) return false;
    return (std::stoi(name.substr(5)) - 100000) % 3 == 2;
}

const Operation ReviewDeletions{"review deletions", true,
                                [](const std::vector<ProfileRecord>& records) {
                                    std::string script = "1\r!\r";
                                    for (const ProfileRecord& r : records)
                                        script += ReviewDeletes(r) ? "d\r" : "\r";
                                    // Records appended before the walk took its count are shown
                                    // too; the spare Enters left over are empty choices at the
                                    // menu.
                                    return script + std::string(200, '\r') + "4\r";
                                },
                                [](const ProfileRecord& r) {
                                    ProfileRecord c = r;
                                    if (ReviewDeletes(r)) c.SetDeletedFlag(1);
                                    return c;
                                }};

const Operation PurgeWithRebuild{
    "purge", true, [](const std::vector<ProfileRecord>&) { return "2\r30\ry\r4\r"; },
    [](const ProfileRecord& r) {
        ProfileRecord c = r;
        if (r.ActiveFlag() == 0 || FieldText(r, fields::profileDate) == OldDate())
            c.SetDeletedFlag(1);
        return c;
    }};

const Operation ResetQuestions{
    "reset", false, [](const std::vector<ProfileRecord>&) { return "3\r\r4\r"; },
    [](const ProfileRecord& r) { return r.DeletedFlag() != 0 ? r : AfterReset(r); }};

// The commands that change named profiles and reset them, run while the file is written.
const Operation ResetCommand{"--reset",
                             false,
                             [](const std::vector<ProfileRecord>&) { return std::string(); },
                             ResetQuestions.meant,
                             {"--reset", "KELVARO.CFG"}};

const Operation DeleteCommand{"--delete",
                              true,
                              [](const std::vector<ProfileRecord>&) { return std::string(); },
                              [](const ProfileRecord& r) {
                                  ProfileRecord c = r;
                                  if (NameOf(r.bytes.data()) == "USER 100002") c.SetDeletedFlag(1);
                                  return c;
                              },
                              {"--delete=user 100002", "KELVARO.CFG"}};

const Operation PictureCommand{"--picture",
                               false,
                               [](const std::vector<ProfileRecord>&) { return std::string(); },
                               [](const ProfileRecord& r) {
                                   ProfileRecord c = r;
                                   if (NameOf(r.bytes.data()) == "USER 100005")
                                       StoreText(c, fields::pictureFile, "pic.gif");
                                   return c;
                               },
                               {"--picture=pic.gif", "--name=USER 100005", "KELVARO.CFG"}};

// What the runs of one case came to.
struct Figures {
    int runs = 0, rebuilt = 0, gaveUp = 0;
    long writes = 0, appends = 0, duringRebuild = 0, inLastMoment = 0;
    long lostInLastMoment = 0, lostIntoReplaced = 0, lostElsewhere = 0;
};

// Where a write that was lost landed.
enum class Landing { LastMoment, IntoReplaced, Elsewhere };

// The file as it stood when the run ended: its inode and the size the copy put in place had.
struct FinalFile {
    unsigned long inode = 0;
    long long sizeAtReplacement = 0;
};

// Where a lost write landed: in the old file (replaced by the time the writer looked), after the
// copy that became the new file was complete, or somewhere no write may be lost.
Landing LandingOf(const Write& w, const FinalFile& final) {
    if (w.replaced) return Landing::IntoReplaced;
    if (w.tempInode == final.inode && w.tempSize == final.sizeAtReplacement)
        return Landing::LastMoment;
    return Landing::Elsewhere;
}

// Counts a lost write by where it landed.
void CountLost(const Write& w, const FinalFile& final, Figures& figures) {
    switch (LandingOf(w, final)) {
    case Landing::LastMoment:
        ++figures.lostInLastMoment;
        break;
    case Landing::IntoReplaced:
        ++figures.lostIntoReplaced;
        break;
    case Landing::Elsewhere:
        ++figures.lostElsewhere;
        ADD_FAILURE() << (w.append ? "append " : "write ") << w.seq << " to \"" << w.name
                      << "\" was lost outside the rebuild's last moment";
        break;
    }
}

// True when the bytes of two records agree outside answer 1.
bool SameButAnswer1(const uint8_t* a, const uint8_t* b) {
    return std::memcmp(a, b, Answer1) == 0 &&
           std::memcmp(a + Answer1 + AnswerWidth1, b + Answer1 + AnswerWidth1,
                       RecordSize - Answer1 - AnswerWidth1) == 0;
}

// Checks one run's file against the originals, the operation and the writer's log; adds the
// run's figures. Failures are reported through the test.
void CheckRun(const Operation& op, const std::vector<ProfileRecord>& originals,
              const std::vector<Write>& log, const std::string& bytes, const FinalFile& final,
              bool rebuilt, Figures& figures) {
    ASSERT_EQ(bytes.size() % RecordSize, 0u) << "KELVARO.USR ends in a partial record";
    // Every record the file may hold, by name, as it was before the run.
    std::map<std::string, ProfileRecord> known;
    for (const ProfileRecord& r : originals)
        known[NameOf(r.bytes.data())] = r;
    std::map<std::string, const Write*> appended;
    std::map<std::string, const Write*> lastWrite;
    std::map<std::string, std::set<std::string>> written;
    for (const Write& w : log) {
        if (w.append) {
            known[w.name] = Recent(w.name);
            appended[w.name] = &w;
            ++figures.appends;
        } else {
            lastWrite[w.name] = &w; // the log is in order
            written[w.name].insert(w.value);
            ++figures.writes;
        }
        if (w.tempInode != 0) ++figures.duringRebuild;
        if (LandingOf(w, final) != Landing::Elsewhere) ++figures.inLastMoment;
    }

    std::map<std::string, const uint8_t*> now;
    for (size_t at = 0; at < bytes.size(); at += RecordSize) {
        const auto* record = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        const std::string name = NameOf(record);
        ASSERT_TRUE(known.count(name)) << "a record no one wrote: \"" << name << "\"";
        ASSERT_FALSE(now.count(name)) << "record \"" << name << "\" stands twice";
        now[name] = record;
        const ProfileRecord& was = known[name];
        const ProfileRecord meant = op.meant(was);
        ASSERT_TRUE(SameButAnswer1(record, was.bytes.data()) ||
                    SameButAnswer1(record, meant.bytes.data()))
            << "record \"" << name << "\" is neither as it was nor as meant";
        const std::string answer(reinterpret_cast<const char*>(record) + Answer1, AnswerWidth1);
        ASSERT_TRUE(answer == FieldText(was, fields::Answer(1)) ||
                    answer == FieldText(meant, fields::Answer(1)) || written[name].count(answer))
            << "record \"" << name << "\" holds an answer 1 no one wrote: " << answer;
    }

    // Every record is still there but those the rebuild was meant to drop; an appended record
    // missing is a lost write.
    for (const auto& [name, was] : known) {
        const bool goes = op.meant(was).DeletedFlag() != 0;
        if (now.count(name)) {
            EXPECT_FALSE(rebuilt && goes) << "record \"" << name << "\" was meant to go";
            continue;
        }
        if (rebuilt && goes) continue;
        const auto added = appended.find(name);
        ASSERT_NE(added, appended.end()) << "record \"" << name << "\" is missing";
        CountLost(*added->second, final, figures);
    }

    // A record that is still there holds the last answer written to it.
    for (const auto& [name, w] : lastWrite) {
        const auto found = now.find(name);
        if (found == now.end() || op.meant(known[name]).DeletedFlag() != 0) continue;
        const std::string answer(reinterpret_cast<const char*>(found->second) + Answer1,
                                 AnswerWidth1);
        if (answer == w->value) continue;
        // A reset that reached the record after the write blanks it, as it should.
        if (!op.rebuilds && !w->resetSeen && answer == std::string(AnswerWidth1, ' ')) continue;
        CountLost(*w, final, figures);
    }
}

// The final file's inode and the size it had when it was put in place: its size now less
// what the writer appended to it afterwards.
FinalFile FinalFileOf(const std::string& path, const std::vector<Write>& log) {
    FinalFile final;
    long long size = 0;
    final.inode = InodeAt(path.c_str(), &size);
    for (const Write& w : log)
        if (w.append && w.fileInode == final.inode && !w.replaced)
            size -= static_cast<long long>(RecordSize);
    final.sizeAtReplacement = size;
    return final;
}

struct WriterCase {
    const Operation* op;
    int records;
    WriterPace pace;
    int runs;
};

// Runs an operation several times with the other process writing throughout; returns the
// figures of all the runs.
Figures RunWithWriter(const WriterCase& c, unsigned seed) {
    Figures figures;
    const auto originals = Originals(c.records);
    const std::string before = Concat(originals);
    const std::string script = c.op->script(originals);
    const std::regex gaveUp("(^|\n)Permission denied in module QUIMBRET at address "
                            "[0-9A-F]{4}:[0-9A-F]{4}\n");
    for (int run = 0; run < c.runs; ++run) {
        TempDir dir;
        WriteSetup(dir.path(), 4, "PICS");
        mkdir((dir / "PICS").c_str(), 0755);
        WriteFile(dir / "PICS/PIC.GIF", "gif");
        WriteFile(dir / "KELVARO.USR", before);
        const std::string logPath = dir / "writer.log";
        int stop[2];
        if (pipe(stop) != 0) {
            ADD_FAILURE() << "pipe failed";
            return figures;
        }
        const pid_t writer = fork();
        if (writer == 0) {
            close(stop[1]);
            WriterMain(dir.path(), c.pace, seed + static_cast<unsigned>(run), stop[0], logPath);
        }
        close(stop[0]);
        const RunResult result = RunScripted({dir.path(), c.op->args, script});
        close(stop[1]); // the writer stops at its next pause
        int status = 0;
        waitpid(writer, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";

        ++figures.runs;
        bool rebuilt = false;
        if (result.exitStatus == 0) {
            rebuilt = c.op->rebuilds;
            figures.rebuilt += rebuilt ? 1 : 0;
        } else {
            // The only failure allowed: a rebuild that gave up because the file kept changing.
            EXPECT_TRUE(c.op->rebuilds && result.exitStatus == 255 &&
                        (std::regex_search(result.output, gaveUp) ||
                         result.errors.find("Permission denied") != std::string::npos))
                << "exit " << result.exitStatus << "\n"
                << result.output << result.errors;
            ++figures.gaveUp;
        }
        EXPECT_FALSE(Exists(dir / "TEMP")) << "the scratch file was left behind";
        const std::vector<Write> log = ReadLog(logPath);
        CheckRun(*c.op, originals, log, ReadFile(dir / "KELVARO.USR"),
                 FinalFileOf(dir / "KELVARO.USR", log), rebuilt, figures);
        if (testing::Test::HasFatalFailure()) return figures;
    }
    return figures;
}

// Prints one case's figures.
void Print(const WriterCase& c, const Figures& f) {
    std::printf("%s of %d records, a write every %d-%d us: %d runs, %d rebuilt, %d gave up with "
                "Permission denied; %ld answer writes and %ld appends, %ld while a rebuild ran, "
                "%ld in a rebuild's last moment; lost: %ld in the last moment, %ld into the "
                "replaced file, %ld elsewhere\n",
                c.op->name, c.records, c.pace.minMicros, c.pace.maxMicros, f.runs, f.rebuilt,
                f.gaveUp, f.writes, f.appends, f.duringRebuild, f.inLastMoment, f.lostInLastMoment,
                f.lostIntoReplaced, f.lostElsewhere);
}

TEST(ConcurrentWriter, LosesNoWriteEvenInTheRebuildsLastMoment) {
    const WriterCase cases[] = {
        // A write every 200-500 us, as a busy system writes.
        {&ReviewDeletions, 10000, {200, 500, 25}, 4},
        {&PurgeWithRebuild, 30000, {200, 500, 25}, 3},
        {&ResetQuestions, 30000, {200, 500, 25}, 5},
        // Slower writers, so that rebuilds also complete while the file is written.
        {&ReviewDeletions, 3000, {1000, 3000, 10}, 10},
        {&PurgeWithRebuild, 3000, {1000, 3000, 10}, 10},
        // The commands that change records, at the busy pace.
        {&ResetCommand, 10000, {200, 500, 25}, 3},
        {&DeleteCommand, 10000, {200, 500, 25}, 3},
        {&PictureCommand, 10000, {200, 500, 25}, 3},
    };
    unsigned seed = 1;
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.op->name);
        const Figures f = RunWithWriter(c, seed += 100);
        if (HasFatalFailure()) return;
        Print(c, f);
        EXPECT_GT(f.writes, 0);
        // The rebuild finishes under steady traffic: it never gives up while writers come and go.
        EXPECT_EQ(f.gaveUp, 0);
        EXPECT_EQ(f.lostInLastMoment, 0);
        EXPECT_EQ(f.lostIntoReplaced, 0);
    }
}

} // namespace
} // namespace quimbret::test
