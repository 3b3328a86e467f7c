// KELVARO.BAK under faults: the real program when the backup cannot be made (a full disk, a
// directory it may not write) and when the operation fails after it was made (a file it may
// write but not replace), and a kill at any moment of the copy. KELVARO.USR and KELVARO.BAK
// are always whole: each as it was, or the backup the whole file before the operation.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/backup.h"
#include "data/data_fixture.h"
#include "data/profile_file.h"
#include "data/write_session.h"
#include "support/run_program.h"

namespace quimbret::test {
namespace {

constexpr long long Rec = static_cast<long long>(RecordSize);
constexpr std::string_view LastBackup = "the last backup";

// Twelve profiles; record 2 is inactive and records 3 and 6 are 400 days old, so a purge of
// profiles older than 30 days marks those three.
std::vector<ProfileRecord> Originals() {
    const Date today = SystemClock().Today();
    std::vector<ProfileRecord> out;
    for (int n = 1; n <= 12; ++n)
        out.push_back(MakeProfile({.name = "USER " + std::to_string(100 + n),
                                   .date = DateText(DaysBefore(today, n == 3 || n == 6 ? 400 : 2)),
                                   .active = static_cast<int16_t>(n == 2 ? 0 : 1)}));
    return out;
}

// The names in a directory other than the set-up's.
std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name != "KELVARO.USR" && name != "KELVARO.BAK" && name != "KELVARO.CFG" &&
            name != "KELVARO.DAT" && name != "KELVARO.LCK" && name != "PICS")
            names.push_back(name);
    }
    return names;
}

// Who may write what when the program runs.
enum class Access {
    FullDisk,           // root, with a file-size limit below the profile file's size
    ReadOnlyDir,        // an unprivileged user's KELVARO.USR in a directory it may not write
    StickyDir,          // root's KELVARO.USR, writable by all, in a sticky directory open to all
    StickyDirOldBackup, // the same with root's last KELVARO.BAK, which the user may not replace
};

struct FaultCase {
    const char* what;
    const char* script; // keys from the menu on
    Access access;
    const char* message;
    std::string usrAfter; // KELVARO.USR afterwards
    std::string bakAfter; // KELVARO.BAK afterwards
};

TEST(BackupFault, KeepsTheProfileFileAndTheBackupWhole) {
    const std::string original = Concat(Originals());
    const std::string review = "1\r!\r\rd\r\rd\r" + std::string(8, '\r') + "4\r";
    const std::string lastBackup(LastBackup);
    // clang-format off
    const FaultCase cases[] = {
        // The backup cannot be made: nothing is written, the last backup stays.
        {"review, full disk", review.c_str(), Access::FullDisk, "Disk full", original, lastBackup},
        {"purge, full disk", "2\r30\ry\r4\r", Access::FullDisk, "Disk full", original, lastBackup},
        {"reset, full disk", "3\r\r4\r", Access::FullDisk, "Disk full", original, lastBackup},
        {"review, read-only directory", review.c_str(), Access::ReadOnlyDir,
         "Path/File access error", original, lastBackup},
        {"purge, read-only directory", "2\r30\ry\r4\r", Access::ReadOnlyDir,
         "Path/File access error", original, lastBackup},
        {"reset, read-only directory", "3\r\r4\r", Access::ReadOnlyDir,
         "Path/File access error", original, lastBackup},
        // The backup cannot be given root's owner (the rebuild's rule for a file put beside
        // another): refused before anything is written.
        {"reset, sticky directory, root's last backup", "3\r\r4\r", Access::StickyDirOldBackup,
         "Permission denied", original, lastBackup},
        {"purge, sticky directory", "2\r30\ry\r4\r", Access::StickyDir,
         "Permission denied", original, ""},
    };
    // clang-format on
    const bool root = geteuid() == 0;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.access != Access::FullDisk && !root) continue;
        TempDir dir;
        WriteSetup(dir.path(), 4, "PICS");
        const std::string usr = dir / "KELVARO.USR", bak = dir / "KELVARO.BAK";
        WriteFile(usr, original);
        RunOptions options{dir.path(), {"KELVARO.CFG"}, c.script};
        switch (c.access) {
        case Access::FullDisk:
            WriteFile(bak, LastBackup);
            options.fileSizeLimit = 4 * Rec;
            break;
        case Access::ReadOnlyDir: {
            WriteFile(bak, LastBackup);
            ASSERT_EQ(chown(usr.c_str(), NobodyId, NobodyId), 0);
            // The turn's lock file, made once by the operator: the backup is what fails here.
            const std::string lock = dir / "KELVARO.LCK";
            WriteFile(lock, "");
            ASSERT_EQ(chown(lock.c_str(), NobodyId, NobodyId), 0);
            chmod(lock.c_str(), 0600);
            chmod(dir.path().c_str(), 0555);
            options.uid = options.gid = NobodyId;
            break;
        }
        case Access::StickyDirOldBackup:
            WriteFile(bak, LastBackup);
            [[fallthrough]];
        case Access::StickyDir:
            chmod(usr.c_str(), 0666);
            chmod(dir.path().c_str(), 01777);
            options.uid = options.gid = NobodyId;
            break;
        }

        const RunResult result = RunScripted(options);
        chmod(dir.path().c_str(), 0700);

        EXPECT_EQ(result.exitStatus, 255) << result.output;
        EXPECT_TRUE(HasReportLine(result.output, c.message)) << result.output;
        EXPECT_TRUE(ReadFile(usr) == c.usrAfter) << "KELVARO.USR is not as expected";
        if (c.bakAfter.empty()) {
            EXPECT_FALSE(Exists(bak)) << "no KELVARO.BAK is left";
        } else {
            EXPECT_TRUE(ReadFile(bak) == c.bakAfter) << "KELVARO.BAK is not as expected";
        }
        EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
    }
    if (!root) GTEST_SKIP() << "the cases of an unprivileged user need root to switch to one";
}

// Keeps the backup of KELVARO.USR of the current directory (run in a child process).
void KeepBackupHere() {
    const ProfileFile file = ProfileFile::OpenShared();
    KeepBackup(file.fd(), file.Directory());
}

TEST(BackupFault, AKillAtAnyMomentLeavesTheLastBackupOrTheNewOneWhole) {
    InFreshDirectory here;
    // Large enough that the copy and its flush take a while.
    const std::string profiles = Concat(Profiles(20000));
    WriteFile(here / "KELVARO.USR", profiles);

    // How long one whole backup takes here, so the kills spread over all of it.
    WriteFile(here / "KELVARO.BAK", LastBackup);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunInChild(KeepBackupHere), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(ReadFile(here / "KELVARO.BAK") == profiles);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count() * 5 / 4;

    std::mt19937 random(20261212);
    std::uniform_int_distribution<long long> moment(0, span);
    int lastSeen = 0, newSeen = 0;
    for (int round = 0; round < 30; ++round) {
        WriteFile(here / "KELVARO.BAK", LastBackup);
        const pid_t child = StartChild(KeepBackupHere);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(child, SIGKILL);
        WaitChild(child);
        EXPECT_TRUE(ReadFile(here / "KELVARO.USR") == profiles) << "round " << round;
        const std::string bak = ReadFile(here / "KELVARO.BAK");
        if (bak == LastBackup) {
            ++lastSeen;
        } else if (bak == profiles) {
            ++newSeen;
        } else {
            ADD_FAILURE() << "round " << round << ": KELVARO.BAK holds " << bak.size()
                          << " bytes, neither the last backup nor the new one";
        }
        // A scratch name a kill left holds the whole copy (killed between naming it and the
        // exchange) or the last backup (killed after the exchange, before its removal); it is
        // cleared here so the rounds stay apart.
        for (const auto& entry : std::filesystem::directory_iterator(here.dir.path())) {
            const std::string name = entry.path().filename();
            if (name == "KELVARO.USR" || name == "KELVARO.BAK") continue;
            const std::string left = ReadFile(entry.path());
            EXPECT_TRUE(left == profiles || left == LastBackup) << name << " holds part of a copy";
            std::filesystem::remove(entry.path());
        }
    }
    RecordProperty("last", lastSeen);
    RecordProperty("new", newSeen);
}

// A rebuild that is the operation's first change puts its backup, then gives up before the new
// file takes the name (another process keeps the file open past the wait): the operation changed
// nothing, so the last backup is KELVARO.BAK again and the copy is gone.
TEST(BackupFault, ARebuildThatGivesUpLeavesTheLastBackup) {
    InFreshDirectory here;
    const std::string profiles = Concat({Profile(1), Profile(2, 1), Profile(3)});
    WriteFile(here / "KELVARO.USR", profiles);
    WriteFile(here / "KELVARO.BAK", LastBackup);
    // The holder keeps a descriptor it inherits; this process lets go of its own at once.
    const int held = open("KELVARO.USR", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const pid_t holder = StartChild([] { pause(); });
    close(held);
    ChangeSettings changes;
    changes.keepBackup = true;
    RebuildSettings rebuild;
    rebuild.holderWait = std::chrono::milliseconds(200);
    bool backupStood = false;
    rebuild.afterWatch = [&] { backupStood = ReadFile(here / "KELVARO.BAK") == profiles; };
    ErrorCode refused = ErrorCode::Overflow;
    try {
        WriteSession writer(changes, rebuild, TurnTaking::BeforeReading, MissingProfile::Refuse,
                            {});
        writer.Rebuild();
        ADD_FAILURE() << "the rebuild went ahead while the file was held";
    } catch (const Failure& failure) {
        refused = failure.code;
    }
    kill(holder, SIGKILL);
    WaitChild(holder);

    EXPECT_EQ(refused, ErrorCode::PathFileAccessError);
    EXPECT_TRUE(backupStood) << "the backup did not stand at KELVARO.BAK during the rebuild";
    EXPECT_TRUE(ReadFile(here / "KELVARO.USR") == profiles);
    EXPECT_TRUE(ReadFile(here / "KELVARO.BAK") == LastBackup) << "the last backup is gone";
    EXPECT_EQ(Leftovers(here.dir.path()), std::vector<std::string>{});
}

} // namespace
} // namespace quimbret::test
