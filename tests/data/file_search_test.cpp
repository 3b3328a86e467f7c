// The search for an ordinary file matching a picture path: wildcards, case, short names,
// directories, and the names that are refused outright.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "data_fixture.h"
#include "files/file_search.h"
#include "files/paths.h"

namespace quimbret::test {
namespace {

// A picture directory with files of every kind the search must tell apart.
class FileSearchTest : public ::testing::Test {
  protected:
    InFreshDirectory here;

    void SetUp() override {
        for (const char* dir : {"pics", "pics/Sub", "pics/EMPTYDIR", "pics/ONLYHID", "other"})
            mkdir((here / dir).c_str(), 0755);
        for (const char* file :
             {"pics/FACE.JPG", "pics/lower.gif", "pics/NOEXT", "pics/LONGNAME.TXT",
              "pics/longfilename.jpg", "pics/ABCDEFGHIJ", "pics/.HIDDEN", "pics/Sub/Inner.bmp",
              "pics/ONLYHID/.secret", "other/OUT.PNG", "TOP.TXT"})
            WriteFile(here / file, "x");
        symlink("FACE.JPG", (here / "pics/LINK.JPG").c_str());
        symlink("Sub", (here / "pics/DIRLINK").c_str());
        symlink("NOWHERE", (here / "pics/DANGLING.JPG").c_str());
    }
};

struct MatchCase {
    const char* path;
    bool found;
};

TEST_F(FileSearchTest, FindsOrdinaryFilesByName) {
    const MatchCase cases[] = {
        // Plain names and case.
        {"PICS\\FACE.JPG", true},
        {"PICS\\face.jpg", true},
        {"pics/Face.Jpg", true},
        {"PICS\\LOWER.GIF", true},
        {"PICS\\NOFILE.JPG", false},
        {"PICS\\FACE", false},
        // Wildcards, by short-name rules: "*" fills the rest of its part, "?" also matches
        // the padding after a shorter name.
        {"PICS\\F*.JPG", true},
        {"PICS\\*.*", true},
        {"PICS\\*.GIF", true},
        {"PICS\\*.BMP", false},
        {"PICS\\F*", false},
        {"PICS\\N*", true},
        {"PICS\\FAC?.JPG", true},
        {"PICS\\FACE?.JPG", true},
        {"PICS\\FACE???.J??", true},
        {"PICS\\F?E.JPG", false},
        {"PICS\\FA*X.JPG", true},
        // Short names: a long base without a dot runs on into the extension; extensions are
        // cut to three characters; a long name with a dot never matches.
        {"PICS\\ABCDEFGHIJ", true},
        {"PICS\\ABCDEFGH.IJ", true},
        {"PICS\\ABCDEFGHIJK", false},
        {"PICS\\LONGNAME.TXTX", true},
        {"PICS\\FACE.JPEG", false},
        {"PICS\\LONGFILE.JPG", false},
        // Directories: a sub-directory's name is no file; a trailing separator, "." and ".."
        // stand for the directory and find any ordinary file in it.
        {"PICS\\SUB", false},
        {"PICS\\SUB\\INNER.BMP", true},
        {"PICS\\sub/inner.BMP", true},
        {"PICS\\SUB\\", true},
        {"PICS\\SUB/", true},
        {"PICS\\EMPTYDIR\\", false},
        {"PICS\\NODIR\\X.JPG", false},
        {"PICS\\NODIR\\", false},
        {"PICS\\S*\\INNER.BMP", false},
        {"PICS\\.", true},
        {"PICS\\EMPTYDIR\\.", false},
        {"PICS\\..", true},
        {"PICS\\..\\OTHER\\OUT.PNG", true},
        {"PICS\\SUB\\..\\FACE.JPG", true},
        // Hidden files never count; links count by what they lead to.
        {"PICS\\ONLYHID\\*.*", false},
        {"PICS\\ONLYHID\\", false},
        {"PICS\\LINK.JPG", true},
        {"PICS\\DIRLINK\\INNER.BMP", true},
        {"PICS\\DANGLING.JPG", false},
        {"PICS\\DIRLINK", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnyFileMatches(c.path), c.found) << c.path;
}

TEST_F(FileSearchTest, FollowsMappedDrivesAndAbsolutePaths) {
    setenv("QUIMBRET_DRIVE_P", (here / "pics").c_str(), 1);
    EXPECT_TRUE(AnyFileMatches("P:\\FACE.JPG"));
    EXPECT_TRUE(AnyFileMatches("P:FACE.JPG"));
    EXPECT_TRUE(AnyFileMatches("p:\\sub\\*.BMP"));
    EXPECT_FALSE(AnyFileMatches("P:\\NOFILE.JPG"));
    unsetenv("QUIMBRET_DRIVE_P");

    unsetenv("QUIMBRET_DRIVE_Z");
    try {
        AnyFileMatches("Z:\\PICS\\FACE.JPG");
        ADD_FAILURE() << "searched an unmapped drive";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, ErrorCode::DeviceUnavailable);
    }
    // An absolute path whose every part is a short name.
    std::string scratch = "/tmp/QSXXXXXX";
    ASSERT_NE(mkdtemp(scratch.data()), nullptr);
    WriteFile(scratch + "/Face.jpg", "x");
    EXPECT_TRUE(AnyFileMatches(UpperCase(scratch) + "\\FACE.JPG"));
    EXPECT_TRUE(AnyFileMatches("\\tmp\\" + scratch.substr(5) + "\\F*.*"));
    EXPECT_FALSE(AnyFileMatches(scratch + "/BACK.JPG"));
    unlink((scratch + "/Face.jpg").c_str());
    rmdir(scratch.c_str());
}

// Enough ".." to climb from the current directory past the root, then a name.
std::string AboveRoot() {
    char* cwd = getcwd(nullptr, 0);
    const size_t depth = SplitDosPath(cwd).parts.size();
    std::free(cwd);
    std::string climb;
    for (size_t i = 0; i <= depth; ++i)
        climb += "..\\";
    return climb + "X.JPG";
}

TEST_F(FileSearchTest, RefusesBadFileNames) {
    setenv("QUIMBRET_DRIVE_P", (here / "pics").c_str(), 1);
    std::vector<std::string> bad = {
        "PICS\\A\x01"
        "B.JPG",                          // a control character
        "PICS\\A\x1f",                    // another
        "PICS\\A.B.C",                    // a second dot in one part
        "PICS\\A.B.C\\D.JPG",             // ... in a directory part too
        "PICS\\.HIDDEN",                  // a part beginning with a dot
        "PICS\\...",                      // dots only, neither "." nor ".."
        "PICS\\ABCDEFGHI.JPG",            // a base over eight characters followed by a dot
        "\\..\\X.JPG",                    // ".." above the root
        "P:\\..\\X.JPG",                  // ... of a mapped drive
        "P:SUB\\..\\..\\X.JPG",           // ... climbing from its current directory
        AboveRoot(),                      // ... climbing from the current directory
        "PICS\\" + std::string(125, 'A'), // 130 characters in all
    };
    for (char c : std::string("\"+,:;<=>[]|"))
        bad.push_back(std::string("PICS\\A") + c + "B");
    bad.push_back("PICS\\C:FACE.JPG");
    for (const auto& path : bad) {
        try {
            AnyFileMatches(path);
            ADD_FAILURE() << "searched " << path;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, ErrorCode::BadFileName) << path;
        }
    }
    unsetenv("QUIMBRET_DRIVE_P");
    // 129 characters in all is still a name.
    EXPECT_FALSE(AnyFileMatches("PICS\\" + std::string(124, 'A')));
}

} // namespace
} // namespace quimbret::test
