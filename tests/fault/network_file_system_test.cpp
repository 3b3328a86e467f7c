// The rebuild of a file on a user-space file system (a bindfs mount), where a program writing
// through the backing directory holds the file unseen by leases and /proc: refused with nothing
// lost, and done once the operator says the other programs are stopped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "data/data_fixture.h"
#include "data/profile_file.h"
#include "data/rebuild.h"
#include "files/shared_file_replacement.h"

namespace quimbret::test {
namespace {

// Runs a command line through the shell; true when it ended with status 0.
bool Shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// A bindfs mount of one directory on another, unmounted when dropped.
class BindMount {
  public:
    BindMount(const std::string& backing, const std::string& mountPoint) : mountPoint_(mountPoint) {
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "/dev/fuse is missing or closed to this user";
            return;
        }
        if (!Shell("bindfs --no-allow-other '" + backing + "' '" + mountPoint + "' 2>/dev/null")) {
            why_ = "bindfs could not mount (not installed, or FUSE refused)";
            return;
        }
        mounted_ = true;
    }
    ~BindMount() {
        if (mounted_)
            Shell("fusermount -u '" + mountPoint_ + "' || umount -l '" + mountPoint_ + "'");
    }
    // Why the mount is missing, or "" when it stands.
    const std::string& Why() const { return why_; }

  private:
    std::string mountPoint_;
    std::string why_;
    bool mounted_ = false;
};

// The answer a writer puts in record 1 at its n-th write.
ProfileRecord Written(const ProfileRecord& record, int n) {
    ProfileRecord changed = record;
    StoreText(changed, fields::Answer(1), "BACKING " + std::to_string(n));
    return changed;
}

TEST(NetworkFileSystem, AFileOnAUserSpaceFileSystemIsReplacedOnlyWhenOthersAreStopped) {
    TempDir backing;
    TempDir mountPoint;
    BindMount mount(backing.path(), mountPoint.path());
    if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
    auto records = Profiles(20, true);
    WriteFile(backing / "KELVARO.USR", Concat(records));
    CurrentDirectory here(mountPoint.path());

    // A program on the backing store writes record 1 every 2 ms until told to stop.
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    const std::string backingFile = backing / "KELVARO.USR";
    const pid_t writer = fork();
    if (writer == 0) {
        close(stop[1]);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        const int fd = open(backingFile.c_str(), O_RDWR);
        if (fd < 0) _exit(200);
        int n = 0;
        char byte;
        do {
            const ProfileRecord r = Written(records[0], ++n);
            if (pwrite(fd, r.bytes.data(), RecordSize, 0) != RecordSize) _exit(201);
            usleep(2000);
        } while (read(stop[0], &byte, 1) != 0);
        _exit(0);
    }
    close(stop[0]);
    unsetenv(OtherHostsVariable);
    const int refused = RunInChild([] { RebuildHere(); });
    close(stop[1]);
    const int writes = WaitChild(writer);
    EXPECT_EQ(refused, static_cast<int>(ErrorCode::PathFileAccessError));
    // The file is whole, with its marks; the writer's last write is record 1.
    const auto now = Split(ReadFile(backing / "KELVARO.USR"));
    ASSERT_EQ(now.size(), records.size());
    for (size_t r = 1; r < records.size(); ++r)
        EXPECT_EQ(now[r].bytes, records[r].bytes) << "record " << r + 1;
    EXPECT_NE(FieldText(now[0], fields::Answer(1)).find("BACKING"), std::string::npos);
    EXPECT_EQ(writes, 0);
    records[0] = now[0];

    // Once the operator says the other programs are stopped, the rebuild goes ahead.
    const int done = RunInChild([] {
        setenv(OtherHostsVariable, "stopped", 1);
        RebuildHere();
    });
    EXPECT_EQ(done, 0);
    EXPECT_EQ(ReadFile(backing / "KELVARO.USR"), Concat(Kept(records)));
}

} // namespace
} // namespace quimbret::test
