// The real program against a full disk and against a directory or a file it may not write,
// at each of its writes: the marks of Review and Purge, the rebuild's copy, its scratch file
// and its rename, the answers of Reset, a picture name. Each case expects the exact report
// line, exit status 255, and KELVARO.USR with every record as it was or as the operation
// meant it, nothing missing and nothing written in part.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

constexpr int RecordTotal = 12;
constexpr long long Rec = static_cast<long long>(RecordSize);
constexpr uid_t Nobody = 65534;

// Records 3 and 6 are 400 days old and record 2 is inactive: Purge takes those three.
std::vector<ProfileRecord> Originals() {
    const Date today = SystemClock().Today();
    std::vector<ProfileRecord> out;
    for (int n = 1; n <= RecordTotal; ++n) {
        out.push_back(MakeProfile({.name = "USER " + std::to_string(100 + n),
                                   .date = DateText(DaysBefore(today, n == 3 || n == 6 ? 400 : 2)),
                                   .active = static_cast<int16_t>(n == 2 ? 0 : 1)}));
    }
    return out;
}

// A record marked deleted.
ProfileRecord Marked(const ProfileRecord& r) {
    ProfileRecord c = r;
    c.SetDeletedFlag(1);
    return c;
}

// An operation run from the menu, and what it means to do to record n.
struct Operation {
    const char* name;
    std::string script;
    std::function<ProfileRecord(int n, const ProfileRecord&)> meant;
};

// Review of all users deleting records 2 and 4, then the rebuild.
const Operation ReviewDeletion{
    "review deletion", "1\r!\r\rd\r\rd\r" + std::string(8, '\r') + "4\r",
    [](int n, const ProfileRecord& r) { return n == 2 || n == 4 ? Marked(r) : r; }};
// Purge of profiles older than 30 days, then the rebuild.
const Operation Purge{"purge", "2\r30\ry\r4\r", [](int n, const ProfileRecord& r) {
                          return n == 2 || n == 3 || n == 6 ? Marked(r) : r;
                      }};
// Reset of every profile's answers.
const Operation Reset{"reset", "3\r\r4\r",
                      [](int, const ProfileRecord& r) { return AfterReset(r); }};
// Review of all users setting record 3's picture name, then quitting.
const Operation Picture{"picture change", "1\r!\r\r\ru\rPIC.GIF\rq\r4\r",
                        [](int n, const ProfileRecord& r) {
                            ProfileRecord c = r;
                            if (n == 3) StoreText(c, fields::pictureFile, "PIC.GIF");
                            return c;
                        }};

// Who may write what: the program runs as root, or as an unprivileged user.
enum class Access {
    Root,                 // root, no permission bites
    ReadOnlyFile,         // the user's own KELVARO.USR, mode 0444, in a directory it may write
    ReadOnlyDir,          // a KELVARO.USR it may write, in a directory it may not write
    ReadOnlyDirWithLock,  // the same, with the turn's lock file made by the operator
    MissingInReadOnlyDir, // no KELVARO.USR, in a directory it may not write
    StickyDir,            // root's KELVARO.USR, writable by all, in a sticky directory open to all
};

struct DiskCase {
    const char* what;
    const Operation* op;
    long long limit; // RLIMIT_FSIZE in bytes, or -1
    Access access;
    const char* message;  // the report's message, or nullptr for a normal end
    std::set<int> done;   // records the operation must have left as it meant them
    std::set<int> either; // records that may be as they were or as meant; the rest as they were
};

// Lays out the directory for a case: configuration, catalogue, picture, profile file, modes.
void Prepare(const TempDir& dir, const std::string& profiles, Access access) {
    WriteSetup(dir.path(), 4, "PICS");
    std::filesystem::create_directory(dir / "PICS");
    WriteFile(dir / "PICS/PIC.GIF", "picture");
    const std::string usr = dir / "KELVARO.USR";
    if (access != Access::MissingInReadOnlyDir) WriteFile(usr, profiles);
    switch (access) {
    case Access::Root:
        break;
    case Access::ReadOnlyFile:
        chmod(dir.path().c_str(), 0777);
        ASSERT_EQ(chown(usr.c_str(), Nobody, Nobody), 0);
        chmod(usr.c_str(), 0444);
        break;
    case Access::ReadOnlyDir:
    case Access::ReadOnlyDirWithLock:
    case Access::MissingInReadOnlyDir:
        if (access != Access::MissingInReadOnlyDir) {
            ASSERT_EQ(chown(usr.c_str(), Nobody, Nobody), 0);
        }
        if (access == Access::ReadOnlyDirWithLock) {
            const std::string lock = dir / "KELVARO.LCK";
            WriteFile(lock, "");
            ASSERT_EQ(chown(lock.c_str(), Nobody, Nobody), 0);
            chmod(lock.c_str(), 0600);
        }
        chmod(dir.path().c_str(), 0555);
        break;
    case Access::StickyDir:
        chmod(usr.c_str(), 0666);
        chmod(dir.path().c_str(), 01777);
        break;
    }
}

// Compares the file record by record with what the case allows; empty when it matches.
std::string Mismatch(const std::string& bytes, const std::vector<ProfileRecord>& originals,
                     const DiskCase& c) {
    if (bytes.size() != originals.size() * RecordSize)
        return "KELVARO.USR holds " + std::to_string(bytes.size()) + " bytes, expected " +
               std::to_string(originals.size() * RecordSize);
    const auto records = Split(bytes);
    std::string wrong;
    for (int n = 1; n <= static_cast<int>(records.size()); ++n) {
        const ProfileRecord& was = originals[static_cast<size_t>(n - 1)];
        const ProfileRecord meant = c.op->meant(n, was);
        const ProfileRecord& now = records[static_cast<size_t>(n - 1)];
        const bool ok = c.done.count(n)     ? now == meant
                        : c.either.count(n) ? now == meant || now == was
                                            : now == was;
        if (ok) continue;
        wrong += " record " + std::to_string(n) +
                 (now == meant ? " (changed)"
                  : now == was ? " (unchanged)"
                               : " (written in part)");
    }
    return wrong;
}

// Runs one case and checks the report, the exit status and the file.
void RunCase(const DiskCase& c) {
    SCOPED_TRACE(std::string(c.op->name) + ": " + c.what);
    const auto originals = Originals();
    const std::string before = Concat(originals);
    TempDir dir;
    Prepare(dir, before, c.access);
    RunOptions options{dir.path(), {"KELVARO.CFG"}, c.op->script, c.limit};
    // These cases are about the operations' own writes; the backup that comes before them has
    // failures of its own, tested beside it.
    options.env = {"QUIMBRET_BACKUP=0"};
    if (c.access != Access::Root) options.uid = options.gid = Nobody;
    const RunResult result = RunScripted(options);
    chmod(dir.path().c_str(), 0700);

    if (c.message) {
        EXPECT_EQ(result.exitStatus, 255) << result.output;
        EXPECT_TRUE(HasReportLine(result.output, c.message)) << result.output;
    } else {
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(result.output.find(" in module QUIMBRET at address "), std::string::npos)
            << result.output;
    }
    if (c.access == Access::MissingInReadOnlyDir) {
        EXPECT_FALSE(Exists(dir / "KELVARO.USR"));
    } else {
        EXPECT_EQ(Mismatch(ReadFile(dir / "KELVARO.USR"), originals, c), "");
    }
    EXPECT_FALSE(Exists(dir / "TEMP")) << "the scratch file was left behind";
}

TEST(DiskFault, AFullDiskAtEachWriteStopsWithDiskFullAndLosesNothing) {
    // The limit bounds standard output too, a file here: each leaves room for the last screen.
    // clang-format off
    const DiskCase cases[] = {
        {"the first mark lies past the limit", &ReviewDeletion, 1 * Rec, Access::Root,
         "Disk full", {}, {}},
        {"the second mark lies past the limit", &ReviewDeletion, 3 * Rec, Access::Root,
         "Disk full", {2}, {}},
        {"the marks fit, the copy of the kept records does not", &ReviewDeletion, 5 * Rec,
         Access::Root, "Disk full", {2, 4}, {}},
        {"the first mark lies past the limit", &Purge, 1 * Rec, Access::Root,
         "Disk full", {}, {}},
        {"the third mark lies past the limit", &Purge, 5 * Rec, Access::Root,
         "Disk full", {2, 3}, {}},
        {"the marks fit, the copy does not", &Purge, 7 * Rec, Access::Root,
         "Disk full", {2, 3, 6}, {}},
        {"the fifth record lies past the limit", &Reset, 4 * Rec, Access::Root,
         "Disk full", {1, 2, 3, 4}, {}},
        {"the record lies past the limit", &Picture, 2 * Rec, Access::Root,
         "Disk full", {}, {}},
        // A mark rewrites the record as read with only its deleted word changed, so a write
        // cut short can leave it only as it was or as marked.
        {"the second mark is cut short before its deleted word", &ReviewDeletion, 3 * Rec + 700,
         Access::Root, "Disk full", {2}, {4}},
        {"the second mark is cut short after its deleted word", &ReviewDeletion, 3 * Rec + 800,
         Access::Root, "Disk full", {2}, {4}},
    };
    // clang-format on
    for (const DiskCase& c : cases)
        RunCase(c);
}

// A rewrite cut short by the limit inside a record must not leave that record half old and
// half new: the record has to stay whole, as it was (or be written whole).
TEST(DiskFault, ARewriteCutShortInsideARecordLeavesItWhole) {
    // clang-format off
    const DiskCase cases[] = {
        {"the limit falls among the fifth record's answers", &Reset, 4 * Rec + 300, Access::Root,
         "Disk full", {1, 2, 3, 4}, {5}},
        {"the limit falls inside the picture name", &Picture, 2 * Rec + 776, Access::Root,
         "Disk full", {}, {3}},
    };
    // clang-format on
    for (const DiskCase& c : cases)
        RunCase(c);
}

TEST(DiskFault, FilesAndDirectoriesItMayNotWriteStopWithTheirMessages) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    // clang-format off
    const DiskCase cases[] = {
        {"a read-only profile file", &ReviewDeletion, -1, Access::ReadOnlyFile,
         "Path/File access error", {}, {}},
        {"a read-only profile file", &Purge, -1, Access::ReadOnlyFile,
         "Path/File access error", {}, {}},
        {"a read-only profile file", &Reset, -1, Access::ReadOnlyFile,
         "Path/File access error", {}, {}},
        {"a missing profile file in a read-only directory", &Reset, -1,
         Access::MissingInReadOnlyDir, "Path/File access error", {}, {}},
        // The lock file of the writing turn cannot be made: refused before anything is written.
        {"a read-only directory", &ReviewDeletion, -1, Access::ReadOnlyDir,
         "Path/File access error", {}, {}},
        {"a read-only directory", &Purge, -1, Access::ReadOnlyDir,
         "Path/File access error", {}, {}},
        {"a read-only directory", &Reset, -1, Access::ReadOnlyDir,
         "Path/File access error", {}, {}},
        {"a read-only directory", &Picture, -1, Access::ReadOnlyDir,
         "Path/File access error", {}, {}},
        // With the lock file made by the operator: the marks are written in place; the scratch
        // file of the rebuild cannot be created.
        {"a read-only directory with the lock file", &ReviewDeletion, -1,
         Access::ReadOnlyDirWithLock, "Path/File access error", {2, 4}, {}},
        {"a read-only directory with the lock file", &Purge, -1, Access::ReadOnlyDirWithLock,
         "Path/File access error", {2, 3, 6}, {}},
        // Writes in place need no new directory entry.
        {"a read-only directory with the lock file", &Reset, -1, Access::ReadOnlyDirWithLock,
         nullptr, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}},
        {"a read-only directory with the lock file", &Picture, -1, Access::ReadOnlyDirWithLock,
         nullptr, {3}, {}},
        // Another user's file may be written but not replaced: its owner could not be kept.
        {"a sticky directory and another user's file", &ReviewDeletion, -1, Access::StickyDir,
         "Permission denied", {2, 4}, {}},
        {"a sticky directory and another user's file", &Purge, -1, Access::StickyDir,
         "Permission denied", {2, 3, 6}, {}},
    };
    // clang-format on
    for (const DiskCase& c : cases)
        RunCase(c);
}

} // namespace
} // namespace quimbret::test
