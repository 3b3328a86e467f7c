// File names on this system: splitting, drive letters, and matching each part
// without regard to case. Also the one table from system errors to messages.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "files/files.h"
#include "files/paths.h"

namespace quimbret::test {
namespace {

// Sets a drive variable for one test and removes it afterwards.
class DriveMapping {
  public:
    // The variable name is DriveVariablePrefix followed by the letter exactly as passed; the split
    // test maps 'Q' yet expects "q:PICS" to reach the same directory, so the lookup folds the
    // letter's case.
    DriveMapping(char letter, const std::string& directory)
        : name_(std::string(DriveVariablePrefix) + letter) {
        // The last argument 1 replaces any value already set, so the mapping holds whatever the
        // test's environment held before.
        setenv(name_.c_str(), directory.c_str(), 1);
    }
    // Unsets rather than restores, so a value that was set before the mapping is gone afterwards
    // too.
    ~DriveMapping() { unsetenv(name_.c_str()); }
    // Copies are refused because each copy's destructor would unset the same variable, ending the
    // mapping while another object still stands for it.
    DriveMapping(const DriveMapping&) = delete;
    DriveMapping& operator=(const DriveMapping&) = delete;

  private:
    std::string name_;
};

// One expected split: start is the host directory the parts hang from, empty for a relative name,
// "/" for a rooted one, and the mapped directory when a drive letter leads.
struct SplitCase {
    const char* name;
    std::string start;
    std::vector<std::string> parts;
    bool rooted;
    bool trailing;
};

TEST(SplitDosPath, SeparatesPartsAndMapsDrives) {
    DriveMapping drive('Q', "/srv/q");
    // Both separators split, and a run of them gives no empty part ("PICS\\\\X" is two parts); "."
    // and ".." are kept, not resolved; a drive with no separator after it ("Q:", "q:PICS") starts
    // at the mapped directory but is not rooted.
    const SplitCase cases[] = {
        {"KELVARO.USR", "", {"KELVARO.USR"}, false, false},
        {"PICS\\SUB/X.JPG", "", {"PICS", "SUB", "X.JPG"}, false, false},
        {"\\PICS\\", "/", {"PICS"}, true, true},
        {"/PICS", "/", {"PICS"}, true, false},
        {"Q:\\PICS\\A", "/srv/q", {"PICS", "A"}, true, false},
        {"q:PICS", "/srv/q", {"PICS"}, false, false},
        {"Q:", "/srv/q", {}, false, false},
        {"PICS\\\\X", "", {"PICS", "X"}, false, false},
        {"..\\.\\X", "", {"..", ".", "X"}, false, false},
    };
    for (const auto& c : cases) {
        const DosPath path = SplitDosPath(c.name);
        EXPECT_EQ(path.start, c.start) << c.name;
        EXPECT_EQ(path.rooted, c.rooted) << c.name;
        // parts is compared whole, so count and order must both agree; "\\PICS\\" gives just
        // {"PICS"}, with the trailing separator recorded apart.
        EXPECT_EQ(path.parts, c.parts) << c.name;
        EXPECT_EQ(path.trailingSeparator, c.trailing) << c.name;
    }
}

TEST(SplitDosPath, AnUnmappedDriveDoesNotExist) {
    // Cleared first so a setting inherited from the environment cannot map R; this literal name
    // has to agree with DriveVariablePrefix plus 'R'.
    unsetenv("QUIMBRET_DRIVE_R");
    // Each form fails: rooted, relative to the drive in lower case, and the bare drive.
    for (const char* name : {"R:\\X", "r:X", "R:"}) {
        try {
            SplitDosPath(name);
            ADD_FAILURE() << name << " was split";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, ErrorCode::DeviceUnavailable) << name;
        }
    }
    // An empty value counts as no mapping; only the exception type is checked here, not its code.
    DriveMapping empty('R', "");
    EXPECT_THROW(SplitDosPath("R:\\X"), Failure) << "an empty setting maps nothing";
}

class ResolvePathTest : public ::testing::Test {
  protected:
    InFreshDirectory here;
    // Creates a file (and its directories) under the test directory.
    void Make(const std::string& relative) {
        // Makes each parent in turn, one per slash: "Pics/Sub/Face.jpg" makes "Pics", then
        // "Pics/Sub", then writes the file. mkdir's failure on a directory that already exists is
        // ignored, so calls sharing parents can follow one another.
        for (size_t slash = relative.find('/'); slash != std::string::npos;
             slash = relative.find('/', slash + 1))
            mkdir((here / relative.substr(0, slash)).c_str(), 0755);
        WriteFile(here / relative, "x");
    }
};

// hostPath is the expected name on this system, relative when the name given is; directoryExists
// is whether the directory holding the last part was found.
struct ResolveCase {
    const char* what;
    const char* name;
    std::string hostPath;
    bool exists;
    bool directoryExists;
};

TEST_F(ResolvePathTest, MatchesEachPartWithoutRegardToCase) {
    Make("Pics/Sub/Face.jpg");
    // TEMP, temp and tEmp differ only in case, so the exact spelling picks among them; data and
    // Data hold no exact DATA, and 'D' (0x44) sorts before 'd' (0x64), so Data is taken.
    Make("Pics/TEMP");
    Make("Pics/temp");
    Make("Pics/tEmp");
    Make("Pics/data");
    Make("Pics/Data");
    Make("lower.cfg");
    // In "pics\\data" the input is put in capitals first, so the exact-match rule looks for DATA,
    // finds none, and falls to byte order; a missing first directory leaves both Exists and
    // DirectoryExists false.
    const ResolveCase cases[] = {
        {"a file in lower case", "LOWER.CFG", "lower.cfg", true, true},
        {"every directory matched too", "PICS\\SUB\\FACE.JPG", "Pics/Sub/Face.jpg", true, true},
        {"the exact name wins", "PICS/TEMP", "Pics/TEMP", true, true},
        {"else the first by bytes", "PICS\\DATA", "Pics/Data", true, true},
        {"names arrive in capitals", "pics\\data", "Pics/Data", true, true},
        {"a new file keeps its name in capitals", "PICS\\new.usr", "Pics/NEW.USR", false, true},
        {"a missing directory", "NODIR\\X.CFG", "NODIR/X.CFG", false, false},
        {"dot parts pass through", "PICS\\.\\SUB\\..\\DATA", "Pics/./Sub/../Data", true, true},
    };
    for (const auto& c : cases) {
        const ResolvedPath path = ResolvePath(c.name);
        EXPECT_EQ(path.hostPath, c.hostPath) << c.what;
        EXPECT_EQ(path.Exists(), c.exists) << c.what;
        EXPECT_EQ(path.DirectoryExists(), c.directoryExists) << c.what;
    }
}

TEST_F(ResolvePathTest, FollowsDrivesAndAbsoluteNames) {
    Make("Pics/Face.jpg");
    // Maps P to the test directory itself, so a P: name resolves to an absolute host path under
    // it.
    DriveMapping drive('P', here.dir.path());
    EXPECT_EQ(ResolvePath("P:\\PICS\\FACE.JPG").hostPath, here / "Pics/Face.jpg");
    // With no separator after the drive, the name still starts at the mapped directory.
    EXPECT_EQ(ResolvePath("P:PICS").hostPath, here / "Pics");
    // ResolvePath does not throw for a climb above the drive's root; it reports the result as
    // missing.
    EXPECT_FALSE(ResolvePath("P:\\..\\X").Exists()) << "nothing lies above a drive's root";

    // The test directory's own absolute name, in capitals, finds it again.
    const ResolvedPath absolute = ResolvePath(UpperCase(here / "PICS\\FACE.JPG"));
    // Every part of the upper-cased absolute name, the system's own directories included, is
    // matched without regard to case, and the backslash in the appended tail splits like a slash.
    EXPECT_TRUE(absolute.Exists());
    EXPECT_EQ(absolute.hostPath, here / "Pics/Face.jpg");
}

// op matters: the same errno can carry a different message for each kind of call.
struct ErrnoCase {
    FileOp op;
    int err;
    const char* message;
};

TEST(ErrorForErrno, GivesEachFailureItsMessage) {
    // For example ENOENT is File not found on Open but Path not found on Create, and EACCES is an
    // access error on Open but File already exists on Rename.
    const ErrnoCase cases[] = {
        // Opening a file: missing, refused, held by another program, no handles left.
        {FileOp::Open, ENOENT, "File not found"},
        {FileOp::Open, ENOTDIR, "Path not found"},
        {FileOp::Open, EACCES, "Path/File access error"},
        {FileOp::Open, EISDIR, "Path/File access error"},
        {FileOp::Open, EAGAIN, "Permission denied"},
        {FileOp::Open, EROFS, "Permission denied"},
        {FileOp::Open, EMFILE, "Too many files"},
        {FileOp::Open, ENFILE, "Too many files"},
        {FileOp::Open, ENAMETOOLONG, "Bad file name"},
        {FileOp::Open, EIO, "Device I/O error"},
        // Creating a missing file: no room (no inode or block left, or the quota reached),
        // a missing directory.
        {FileOp::Create, ENOSPC, "Disk full"},
        {FileOp::Create, EDQUOT, "Disk full"},
        {FileOp::Create, ENOENT, "Path not found"},
        {FileOp::Create, EACCES, "Path/File access error"},
        {FileOp::Create, EROFS, "Permission denied"},
        {FileOp::Create, ELOOP, "Path/File access error"},
        // Reading and writing records.
        {FileOp::Write, ENOSPC, "Disk full"},
        {FileOp::Write, EFBIG, "Disk full"},
        {FileOp::Write, EDQUOT, "Disk full"},
        {FileOp::Write, EROFS, "Permission denied"},
        {FileOp::Write, EAGAIN, "Permission denied"},
        {FileOp::Read, EIO, "Device I/O error"},
        {FileOp::Read, EBADF, "Path/File access error"},
        {FileOp::Read, ENOMEDIUM, "Disk not ready"},
        {FileOp::Read, EMEDIUMTYPE, "Disk-media error"},
        // Deleting and renaming.
        {FileOp::Delete, ENOENT, "File not found"},
        {FileOp::Delete, EACCES, "Path/File access error"},
        {FileOp::Delete, EISDIR, "Path/File access error"},
        {FileOp::Delete, ENOTEMPTY, "File not found"},
        {FileOp::Rename, ENOENT, "File not found"},
        {FileOp::Rename, ENOTDIR, "Path not found"},
        {FileOp::Rename, EEXIST, "File already exists"},
        {FileOp::Rename, EACCES, "File already exists"},
        {FileOp::Rename, EXDEV, "Rename across disks"},
        {FileOp::Rename, EMLINK, "Illegal function call"},
        // Flushing and closing.
        {FileOp::Sync, EIO, "Device I/O error"},
        {FileOp::Sync, ENOSPC, "Disk full"},
        {FileOp::Close, EIO, "Device I/O error"},
    };
    // EXPECT_STREQ compares the text, not the pointer, so the messages may be stored anywhere.
    for (const auto& c : cases)
        EXPECT_STREQ(ErrorMessage(ErrorForErrno(c.op, c.err)), c.message)
            << "call kind " << static_cast<int>(c.op) << ", errno " << c.err;
}

} // namespace
} // namespace quimbret::test
