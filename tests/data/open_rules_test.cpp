// Opening files through symbolic links of every shape, and finding where an opened file
// stands once its name has been pointed elsewhere.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <string>

#include "data_fixture.h"
#include "files/files.h"
#include "system/errors.h"

namespace quimbret::test {
namespace {

namespace fs = std::filesystem;

// The bytes of an open file from its start.
std::string Contents(const FileHandle& file) {
    std::string bytes(64, '\0');
    bytes.resize(ReadAt(file.fd(), bytes.data(), bytes.size(), 0));
    return bytes;
}

struct LinkCase {
    const char* what;
    std::function<void(const InFreshDirectory&)> lay; // puts LINKED.TXT in place
    const char* contents;                             // what is read, or nullptr for a failure
    ErrorCode code;                                   // the failure
};

TEST(OpenForReading, FollowsEachShapeOfTrustedLinkAndStopsAtTheRest) {
    // Every link here is the test's own, so each may be followed; what differs is their shape.
    // clang-format off
    const LinkCase cases[] = {
        {"a chain of relative links through directories",
         [](const InFreshDirectory& d) {
             fs::create_directories(d / "A/B");
             WriteFile(d / "A/B/REAL.TXT", "chained");
             fs::create_symlink("A/HOP", d / "LINKED.TXT");
             fs::create_symlink("B/../B/NEXT", d / "A/HOP");
             fs::create_symlink("REAL.TXT", d / "A/B/NEXT");
         }, "chained", {}},
        {"an absolute link",
         [](const InFreshDirectory& d) {
             WriteFile(d / "REAL.TXT", "absolute");
             fs::create_symlink(fs::canonical(d / "REAL.TXT"), d / "LINKED.TXT");
         }, "absolute", {}},
        {"links that lead round in a circle",
         [](const InFreshDirectory& d) {
             fs::create_symlink("OTHER.TXT", d / "LINKED.TXT");
             fs::create_symlink("LINKED.TXT", d / "OTHER.TXT");
         }, nullptr, ErrorCode::PathNotFound},
        {"a link to a directory",
         [](const InFreshDirectory& d) {
             fs::create_directory(d / "DIR");
             fs::create_symlink("DIR", d / "LINKED.TXT");
         }, nullptr, ErrorCode::PathFileAccessError},
        {"a link to the root", [](const InFreshDirectory& d) {
             fs::create_symlink("/", d / "LINKED.TXT");
         }, nullptr, ErrorCode::PathFileAccessError},
        {"a link into a directory that does not exist", [](const InFreshDirectory& d) {
             fs::create_symlink("NODIR/REAL.TXT", d / "LINKED.TXT");
         }, nullptr, ErrorCode::PathFileAccessError},
        {"a link to a FIFO",
         [](const InFreshDirectory& d) {
             ASSERT_EQ(mkfifo((d / "PIPE").c_str(), 0600), 0);
             fs::create_symlink("PIPE", d / "LINKED.TXT");
         }, nullptr, ErrorCode::PathFileAccessError},
    };
    // clang-format on
    for (const LinkCase& c : cases) {
        InFreshDirectory here;
        c.lay(here);
        try {
            const FileHandle file = OpenForReading("LINKED.TXT");
            if (c.contents == nullptr) {
                ADD_FAILURE() << c.what << ": opened";
            } else {
                EXPECT_EQ(Contents(file), c.contents) << c.what;
            }
        } catch (const Failure& failure) {
            if (c.contents != nullptr) {
                ADD_FAILURE() << c.what << ": " << ErrorMessage(failure.code);
            } else {
                EXPECT_EQ(failure.code, c.code) << c.what << ": " << ErrorMessage(failure.code);
            }
        }
    }
}

TEST(RealPathOfOpenFile, IsWhereTheOpenedFileStandsNotWhereItsNameNowLeads) {
    InFreshDirectory here;
    fs::create_directory(here / "REAL");
    fs::create_directory(here / "OTHER");
    WriteFile(here / "REAL/KELVARO.USR", "");
    WriteFile(here / "OTHER/KELVARO.USR", "");
    fs::create_symlink("REAL/KELVARO.USR", here / "KELVARO.USR");
    const FileHandle file = OpenShared("KELVARO.USR");

    // The name is pointed elsewhere after the open.
    fs::remove(here / "KELVARO.USR");
    fs::create_symlink("OTHER/KELVARO.USR", here / "KELVARO.USR");
    EXPECT_EQ(RealPathOfOpenFile(file.fd(), "KELVARO.USR"),
              fs::canonical(here / "REAL/KELVARO.USR").string());

    // An opened file that has lost its name leaves only the name to go by.
    fs::remove(here / "REAL/KELVARO.USR");
    EXPECT_EQ(RealPathOfOpenFile(file.fd(), "KELVARO.USR"),
              fs::canonical(here / "OTHER/KELVARO.USR").string());
}

// Another process's write lease (a rebuild about to replace the file) makes an open wait for
// it to be given back, as leases mean; it is not a refusal.
TEST(OpenShared, WaitsForAnotherProcessesLeaseInsteadOfRefusing) {
    InFreshDirectory here;
    WriteFile(here / "KELVARO.USR", std::string(971, 'x'));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        // Holds a write lease until the break's SIGIO ends it, which gives the lease back.
        const int fd = ::open((here / "KELVARO.USR").c_str(), O_RDWR);
        const char answer = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1) _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    close(ready[0]);
    if (answer != 'y') {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        GTEST_SKIP() << "this file system gives no write lease";
    }
    EXPECT_NO_THROW(OpenShared("KELVARO.USR").Close());
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGIO) << "the lease was not broken";
}

} // namespace
} // namespace quimbret::test
