// --reset, --delete=NAME and --picture=FILE --name=NAME do what menu choice 3 and Review's D
// and U do, byte for byte, to exactly the live profiles of the name; they print each profile and
// the counts, log as the menu logs, change nothing in a dry run, and refuse a name nobody has
// and a picture that finds no file with status 1 and the file untouched. Every command that
// writes waits for the turn another copy holds, and changes nothing when it is not had.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "command_fixture.h"
#include "commands/text_escape.h"
#include "operations/operations.h"
#include "support/record_compare.h"
#include "support/temp_dir.h"
#include "system/audit_log.h"

namespace quimbret::test {
namespace {

namespace fs = std::filesystem;

// Profiles whose names try the exact-name rule for "marco garcia": which of them it stands for.
std::string NamesFile() {
    return Concat({
        MakeProfile({"Marco GARCIA", "09-10-99", 1, 0, "OLD.GIF"}), // 1: the name, other case
        MakeProfile({"marco garcia", "09-11-99"}),                  // 2: the name as typed
        MakeProfile({"MARCO GARCIA", "09-12-99", 1, 1}),            // 3: deleted already
        MakeProfile({"Marco GARCIAS", "09-13-99"}),                 // 4: longer
        MakeProfile({" Marco GARCIA", "09-14-99"}),                 // 5: a leading blank
        MakeProfile({"MARCO  GARCIA", "09-15-99"}),                 // 6: two blanks inside
        MakeProfile({"Marco GARC\xA1"
                     "A",
                     "09-15-99"}),                 // 7: another letter, CP437
        MakeProfile({"Ana SMITH", "09-16-99", 0}), // 8: someone else
    });
}

// The command line of one of the commands that change named profiles or reset them.
CommandLine Line(Command command, std::string name = {}, std::string picture = {},
                 bool dryRun = false) {
    CommandLine line;
    line.command = command;
    line.name = std::move(name);
    line.picture = std::move(picture);
    line.dryRun = dryRun;
    return line;
}

// A command bench whose log goes to a file, with a picture directory holding CAT.GIF.
struct NamedBench : CommandBench {
    TempDir logDirectory;
    std::string logPath = logDirectory / "audit.log";
    NamedBench() {
        context.log = AuditLog(false, logPath, OpenLogFile);
        fs::create_directories("PICS");
        WriteFile("PICS/CAT.GIF", "gif");
        WriteFile("KELVARO.USR", NamesFile());
    }
    // The log's lines without their time and process prefix.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::istringstream text(Exists(logPath) ? ReadFile(logPath) : std::string());
        for (std::string l; std::getline(text, l);)
            lines.push_back(l.substr(l.find("]: ") + 3));
        return lines;
    }
};

// What the menu leaves: Review by the name's capitals, answering each shown profile in turn.
std::string AfterReview(const std::vector<std::string>& answers) {
    OperationBench menu;
    fs::create_directories("PICS");
    WriteFile("PICS/CAT.GIF", "gif");
    WriteFile("KELVARO.USR", NamesFile());
    menu.context.configuration.pictureDirectory = "PICS\\";
    menu.keys.Line("MARCO GARCIA");
    for (const std::string& answer : answers)
        menu.keys.Line(answer);
    ReviewProfiles(menu.context);
    return ReadFile("KELVARO.USR");
}

TEST(NamedCommands, DeleteLeavesTheBytesReviewsDLeavesForExactlyTheLiveProfilesOfTheName) {
    // Review shows 1, 2, 4 and 5 (their names hold the text); D for the two of that very name.
    const std::string menu = AfterReview({"D", "D", "", ""});
    NamedBench bench;
    const CommandOutcome result = bench.Run(Line(Command::Delete, "marco garcia"));
    EXPECT_EQ(result.status, ExitSuccess);
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), menu));
    EXPECT_EQ(result.out, "deleted\t1\tMarco GARCIA\t09-10-99\n"
                          "deleted\t2\tmarco garcia\t09-11-99\n"
                          "total\tread=8\tdeleted=2\talready_deleted=1\tkept=5\n");
    const std::vector<ProfileRecord> before = Split(NamesFile());
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"),
                             Concat({before[3], before[4], before[5], before[6], before[7]})));
    EXPECT_EQ(bench.LogLines(),
              (std::vector<std::string>{
                  "delete: deleted record 1 \"Marco GARCIA\" (dropped by the rebuild)",
                  "delete: deleted record 2 \"marco garcia\" (dropped by the rebuild)",
                  "rebuild: KELVARO.USR rewritten, 5 kept, backup KELVARO.BAK"}));
    EXPECT_EQ(ReadFile("KELVARO.BAK"), NamesFile());
}

TEST(NamedCommands, PictureLeavesTheBytesReviewsULeavesAndStoresTheNameAsTyped) {
    // U, the name, then Enter at the redrawn prompt goes on to the next profile.
    const std::string menu = AfterReview({"U", "cat.gif", "", "U", "cat.gif", "", "", ""});
    NamedBench bench;
    const CommandOutcome result = bench.Run(Line(Command::Picture, "MARCO GARCIA", "cat.gif"));
    EXPECT_EQ(result.status, ExitSuccess);
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), menu));
    EXPECT_EQ(result.out, "picture\t1\tMarco GARCIA\tOLD.GIF\tcat.gif\n"
                          "picture\t2\tmarco garcia\t\tcat.gif\n"
                          "total\tread=8\tchanged=2\talready_deleted=1\tunchanged=5\n");
    EXPECT_EQ(bench.LogLines(),
              (std::vector<std::string>{
                  "picture: picture set for record 1 \"Marco GARCIA\": \"OLD.GIF\" -> \"cat.gif\"",
                  "picture: picture set for record 2 \"marco garcia\": \"\" -> \"cat.gif\""}));
}

TEST(NamedCommands, PictureTakesAWildcardAsTypedAndAnEmptyNameRemovesThePicture) {
    struct Case {
        const char* typed;
        const char* stored; // the picture field's text after, trailing blanks dropped
    };
    for (const Case& c : {Case{"C?T.*", "C?T.*"}, Case{"", ""}, Case{" X", ""}}) {
        SCOPED_TRACE(c.typed);
        NamedBench bench;
        const CommandOutcome result = bench.Run(Line(Command::Picture, "Marco Garcia", c.typed));
        EXPECT_EQ(result.status, ExitSuccess);
        const std::vector<ProfileRecord> after = Split(ReadFile("KELVARO.USR"));
        ASSERT_EQ(after.size(), 8u);
        EXPECT_EQ(TrimmedFieldText(after[0], fields::pictureFile), c.stored);
        EXPECT_EQ(TrimmedFieldText(after[1], fields::pictureFile), c.stored);
        // Only the picture field of those two records changed.
        std::vector<ProfileRecord> expected = Split(NamesFile());
        StoreText(expected[0], fields::pictureFile, c.stored);
        StoreText(expected[1], fields::pictureFile, c.stored);
        EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), Concat(expected)));
    }
}

TEST(NamedCommands, ResetLeavesTheBytesTheMenusResetLeaves) {
    std::string menu;
    {
        OperationBench bench;
        WriteFile("KELVARO.USR", NamesFile());
        bench.keys.Line("");
        ResetQuestions(bench.context);
        menu = ReadFile("KELVARO.USR");
    }
    NamedBench bench;
    const CommandOutcome result = bench.Run(Line(Command::Reset));
    EXPECT_EQ(result.status, ExitSuccess);
    EXPECT_TRUE(SameProfiles(ReadFile("KELVARO.USR"), menu));
    EXPECT_EQ(result.out, "reset\t1\tMarco GARCIA\n"
                          "reset\t2\tmarco garcia\n"
                          "reset\t4\tMarco GARCIAS\n"
                          "reset\t5\t Marco GARCIA\n"
                          "reset\t6\tMARCO  GARCIA\n"
                          "reset\t7\t" +
                              TsvField("Marco GARC\xA1"
                                       "A") +
                              "\n"
                              "reset\t8\tAna SMITH\n"
                              "total\tread=8\treset=7\talready_deleted=1\n");
}

TEST(NamedCommands, DryRunPrintsTheSameLinesAndChangesNothing) {
    struct Case {
        const char* title;
        CommandLine line;
        std::string firstLine;
    };
    const Case cases[] = {
        {"reset", Line(Command::Reset, {}, {}, true), "dry-run\treset\t1\tMarco GARCIA\n"},
        {"delete", Line(Command::Delete, "marco garcia", {}, true),
         "dry-run\tdeleted\t1\tMarco GARCIA\t09-10-99\n"},
        {"picture", Line(Command::Picture, "marco garcia", "CAT.GIF", true),
         "dry-run\tpicture\t1\tMarco GARCIA\tOLD.GIF\tCAT.GIF\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        NamedBench bench;
        const CommandOutcome result = bench.Run(c.line);
        EXPECT_EQ(result.status, ExitSuccess);
        EXPECT_EQ(result.out.substr(0, c.firstLine.size()), c.firstLine);
        EXPECT_NE(result.out.find("dry-run\ttotal\tread=8\t"), std::string::npos) << result.out;
        EXPECT_EQ(ReadFile("KELVARO.USR"), NamesFile());
        EXPECT_FALSE(Exists(bench.directory / "KELVARO.BAK"));
        EXPECT_TRUE(bench.LogLines().empty());
    }
}

TEST(NamedCommands, ANameNobodyHasAndAPictureThatFindsNothingAreRefusedWithNothingChanged) {
    struct Case {
        const char* title;
        CommandLine line;
    };
    const Case cases[] = {
        {"delete, nobody", Line(Command::Delete, "Nobody")},
        {"picture, nobody", Line(Command::Picture, "Nobody", "CAT.GIF")},
        {"picture, no such file", Line(Command::Picture, "Marco Garcia", "DOG.GIF")},
        {"picture, a directory", Line(Command::Picture, "Marco Garcia", "SUB")},
        {"picture, too long", Line(Command::Picture, "Marco Garcia", "ABCDEFGH.GIFX")},
        {"dry run, nobody", Line(Command::Delete, "Nobody", {}, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        NamedBench bench;
        fs::create_directories("PICS/SUB");
        WriteFile("PICS/SUB/IN.GIF", "gif");
        const CommandOutcome result = bench.Run(c.line);
        EXPECT_EQ(result.status, ExitFound);
        EXPECT_EQ(result.out.find("total"), std::string::npos) << result.out;
        EXPECT_EQ(ReadFile("KELVARO.USR"), NamesFile());
        EXPECT_FALSE(Exists(bench.directory / "KELVARO.BAK"));
        EXPECT_TRUE(bench.LogLines().empty());
    }
}

// Another program that holds record 1's lock when the command reaches it, changes the record
// while the command waits, then lets go and closes the file.
class ChangedWhileLocked final : public WriteHooks {
  public:
    explicit ChangedWhileLocked(std::function<void(ProfileRecord&)> change)
        : change_(std::move(change)), fd_(open("KELVARO.USR", O_RDWR)) {
        Lock(F_WRLCK);
    }
    ~ChangedWhileLocked() override {
        if (fd_ >= 0) close(fd_);
    }
    // Changes record 1 as the other program, once, and gives its lock back.
    void WhileRecordLocked(int64_t) override {
        if (done_) return;
        done_ = true;
        ProfileRecord record;
        EXPECT_EQ(pread(fd_, record.bytes.data(), RecordSize, 0), ssize_t(RecordSize));
        change_(record);
        EXPECT_EQ(pwrite(fd_, record.bytes.data(), RecordSize, 0), ssize_t(RecordSize));
        Lock(F_UNLCK);
        close(fd_); // and closes the file, so the rebuild finds nobody else holding it
        fd_ = -1;
    }
    bool done() const { return done_; }

  private:
    // Locks or unlocks record 1's bytes as an open-file-description lock.
    void Lock(short type) {
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = static_cast<off_t>(RecordSize);
        ASSERT_EQ(fcntl(fd_, F_OFD_SETLK, &lock), 0);
    }

    std::function<void(ProfileRecord&)> change_;
    int fd_;
    bool done_ = false;
};

TEST(NamedCommands, AProfileRenamedOrDeletedMeanwhileIsNotChanged) {
    struct Case {
        const char* title;
        CommandLine line;
        std::function<void(ProfileRecord&)> other; // what the other program does to record 1
    };
    const auto rename = [](ProfileRecord& r) { StoreText(r, fields::userName, "RENAMED"); };
    const auto remove = [](ProfileRecord& r) { r.SetDeletedFlag(7); };
    const Case cases[] = {
        {"delete, renamed", Line(Command::Delete, "marco garcia"), rename},
        {"delete, deleted", Line(Command::Delete, "marco garcia"), remove},
        {"picture, renamed", Line(Command::Picture, "marco garcia", "CAT.GIF"), rename},
        {"picture, deleted", Line(Command::Picture, "marco garcia", "CAT.GIF"), remove},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        NamedBench bench;
        ChangedWhileLocked other(c.other);
        bench.context.changes.hooks = &other;
        const CommandOutcome result = bench.Run(c.line);
        EXPECT_TRUE(other.done());
        EXPECT_EQ(result.status, ExitSuccess);
        // Record 1 only as the other program left it; record 2 changed by the command.
        std::vector<ProfileRecord> before = Split(NamesFile());
        ProfileRecord first = before[0];
        c.other(first);
        const std::vector<ProfileRecord> after = Split(ReadFile("KELVARO.USR"));
        if (c.line.command == Command::Delete) {
            // Record 1 stays when renamed, goes when deleted; records 2 and 3 go.
            const bool renamed = first.DeletedFlag() == 0;
            ASSERT_EQ(after.size(), renamed ? 6u : 5u);
            if (renamed) {
                EXPECT_EQ(after[0], first);
            }
            EXPECT_EQ(result.out.find("deleted\t1\t"), std::string::npos) << result.out;
        } else {
            ASSERT_EQ(after.size(), 8u);
            EXPECT_EQ(after[0], first);
            EXPECT_EQ(TrimmedFieldText(after[1], fields::pictureFile), "CAT.GIF");
        }
    }
}

// Another copy of the program that holds the writing turn until it is told to let go: a child
// process with the lock on KELVARO.LCK.
class TurnHeldElsewhere {
  public:
    TurnHeldElsewhere() {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release_[1]); // so that the parent's close is the end of the pipe
            const int fd = open("KELVARO.LCK", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_len = 1;
            const char ok = fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 'y' : 'n';
            char byte = 0;
            if (write(ready[1], &ok, 1) != 1 || read(release_[0], &byte, 1) < 0) _exit(1);
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        if (read(ready[0], &held_, 1) != 1) held_ = 'n';
        close(ready[0]);
    }
    // Lets go of the turn and waits for the child.
    ~TurnHeldElsewhere() {
        close(release_[1]);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool held() const { return held_ == 'y'; }

  private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    char held_ = 'n';
};

TEST(WritingCommands, EachWaitsForTheTurnAnotherCopyHoldsAndThenChangesNothing) {
    CommandLine purge;
    purge.command = Command::Purge;
    purge.days = 0;
    CommandLine rebuild;
    rebuild.command = Command::Rebuild;
    CommandLine restore;
    restore.command = Command::Restore;
    const struct {
        const char* title;
        CommandLine line;
    } cases[] = {
        {"purge", purge},
        {"rebuild", rebuild},
        {"restore", restore},
        {"reset", Line(Command::Reset)},
        {"delete", Line(Command::Delete, "marco garcia")},
        {"picture", Line(Command::Picture, "marco garcia", "CAT.GIF")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        NamedBench bench;
        const std::string backup = Concat({MakeProfile({"FROM THE BACKUP", "09-01-99"})});
        WriteFile("KELVARO.BAK", backup);
        const TurnHeldElsewhere other;
        ASSERT_TRUE(other.held());
        bench.context.changes.turnWait = std::chrono::milliseconds(200);
        std::optional<ErrorCode> refused;
        try {
            bench.Run(c.line);
        } catch (const Failure& failure) {
            refused = failure.code;
        }
        EXPECT_EQ(refused, ErrorCode::PermissionDenied);
        EXPECT_EQ(ReadFile("KELVARO.USR"), NamesFile());
        EXPECT_EQ(ReadFile("KELVARO.BAK"), backup);
        EXPECT_TRUE(bench.LogLines().empty());
    }
}

} // namespace
} // namespace quimbret::test
