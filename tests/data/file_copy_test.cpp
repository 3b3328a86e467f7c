// The whole-file copy and its safe placement at a name: every byte from offset 0 by each method,
// the original's permissions and owner, and no symbolic link ever written through.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "files/file_copy.h"
#include "files/files.h"
#include "system/errors.h"

namespace quimbret::test {
namespace {

// Bytes that differ from position to position, so a block copied twice or skipped shows.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A file opened for reading and writing, as the operations hold KELVARO.USR.
FileHandle OpenReadWrite(const std::string& path) {
    return FileHandle(::open(path.c_str(), O_RDWR | O_CLOEXEC));
}

// What stands at a path, links not followed.
struct stat LinkStatus(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

const char* MethodName(CopyMethod method) {
    switch (method) {
    case CopyMethod::Reflink:
        return "Reflink";
    case CopyMethod::KernelCopy:
        return "KernelCopy";
    case CopyMethod::ReadWrite:
        return "ReadWrite";
    }
    return "?";
}

class CopyByMethod : public ::testing::TestWithParam<CopyMethod> {};

// Each method, and each fallback after it, copies the file whole from its first byte, whatever
// the descriptor's position, and leaves that position alone. Sizes cover an empty file, less
// than a block, and more than the plain copy's buffer with an odd tail.
TEST_P(CopyByMethod, CopiesEveryByteFromTheStartAndLeavesThePositionAlone) {
    InFreshDirectory here;
    for (const size_t size : {size_t{0}, size_t{971 * 3 + 5}, size_t{(1u << 20) * 2 + 13}}) {
        SCOPED_TRACE(size);
        const std::string original = Pattern(size);
        WriteFile(here / "SOURCE", original);
        FileHandle source = OpenReadWrite(here / "SOURCE");
        ASSERT_TRUE(source.IsOpen());
        const off_t position = static_cast<off_t>(size / 2);
        ASSERT_EQ(lseek(source.fd(), position, SEEK_SET), position);
        FileHandle copy = CreateExclusive(here / "COPY");

        const CopyMethod used = CopyContents(source.fd(), copy.fd(), GetParam());

        EXPECT_GE(static_cast<int>(used), static_cast<int>(GetParam())) << MethodName(used);
        EXPECT_EQ(lseek(source.fd(), 0, SEEK_CUR), position);
        copy.Close();
        EXPECT_EQ(ReadFile(here / "COPY"), original);
        unlink((here / "COPY").c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, CopyByMethod,
                         ::testing::Values(CopyMethod::Reflink, CopyMethod::KernelCopy,
                                           CopyMethod::ReadWrite),
                         [](const auto& param) { return std::string(MethodName(param.param)); });

// The two ways to make the scratch file: without a name until it is done, or under a new name.
struct ScratchWay {
    const char* name;
    ReplaceOptions options;
};

class ReplaceByScratch : public ::testing::TestWithParam<ScratchWay> {
  protected:
    InFreshDirectory here;
    const std::string original = Pattern(971 * 4 + 100);

    // Writes the original with a mode and opens it.
    FileHandle Original(mode_t mode) {
        WriteFile(here / "ORIGINAL", original);
        chmod((here / "ORIGINAL").c_str(), mode);
        return OpenReadWrite(here / "ORIGINAL");
    }
    // The names in the test directory other than the original and the copy's name.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(here.dir.path())) {
            const std::string name = entry.path().filename();
            if (name != "ORIGINAL" && name != "COPY" && name != "VICTIM") names.push_back(name);
        }
        return names;
    }
};

// The copy replaces what stood at the name, whole, with the original's permission bits and
// owner, and no scratch file is left.
TEST_P(ReplaceByScratch, ReplacesTheNameWithAWholeCopyAndItsPermissions) {
    FileHandle source = Original(0640);
    WriteFile(here / "COPY", "an older copy");
    if (geteuid() == 0) {
        ASSERT_EQ(fchown(source.fd(), NobodyId, NobodyId), 0);
    }

    CopyFileReplacing(source.fd(), here / "COPY", GetParam().options);

    EXPECT_EQ(ReadFile(here / "COPY"), original);
    const struct stat st = LinkStatus(here / "COPY");
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (geteuid() == 0) {
        EXPECT_EQ(st.st_uid, NobodyId);
        EXPECT_EQ(st.st_gid, NobodyId);
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// Symbolic links planted at the final name and at the scratch names are never followed: the
// files they lead to (or would create) stay as they were, and the copy stands at the name.
TEST_P(ReplaceByScratch, NeverWritesThroughAPlantedLink) {
    FileHandle source = Original(0644);
    const std::string victim = here / "VICTIM";
    const std::string missing = here / "NOT-THERE";
    struct Planting {
        const char* what;
        std::vector<std::string> links; // paths made into links
        const std::string* target;
    };
    const std::string firstScratch = ScratchName(here.dir.path(), "COPY", 1);
    const std::string secondScratch = ScratchName(here.dir.path(), "COPY", 2);
    const Planting plantings[] = {
        {"the final name leads to a file", {here / "COPY"}, &victim},
        {"the first scratch name leads to a file", {firstScratch}, &victim},
        {"two scratch names lead to a missing file", {firstScratch, secondScratch}, &missing},
    };
    for (const Planting& p : plantings) {
        SCOPED_TRACE(p.what);
        WriteFile(victim, "not to be touched");
        for (const std::string& link : p.links)
            ASSERT_EQ(symlink(p.target->c_str(), link.c_str()), 0);

        CopyFileReplacing(source.fd(), here / "COPY", GetParam().options);

        EXPECT_EQ(ReadFile(victim), "not to be touched");
        EXPECT_FALSE(Exists(missing));
        EXPECT_TRUE(S_ISREG(LinkStatus(here / "COPY").st_mode));
        EXPECT_EQ(ReadFile(here / "COPY"), original);
        // A link at a scratch name is left where it was; nothing else was left.
        for (const std::string& link : p.links) {
            if (link == here / "COPY") continue;
            EXPECT_TRUE(S_ISLNK(LinkStatus(link).st_mode)) << link;
            unlink(link.c_str());
        }
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
}

// A provisional copy stands at the name, whole, until it is settled: kept, what stood there is
// gone; dropped, what stood there (or nothing) is at the name again and the copy is gone. No
// scratch name is left either way.
TEST_P(ReplaceByScratch, AProvisionalCopyIsKeptOrGivesTheNameBack) {
    for (const bool earlier : {true, false}) {
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(std::string(earlier ? "an older copy" : "nothing") + " at the name, " +
                         (keep ? "kept" : "dropped"));
            FileHandle source = Original(0640);
            unlink((here / "COPY").c_str());
            if (earlier) WriteFile(here / "COPY", "an older copy");
            {
                ProvisionalCopy copy(source.fd(), here / "COPY", GetParam().options);
                EXPECT_EQ(ReadFile(here / "COPY"), original);
                if (keep) {
                    copy.Keep();
                } else {
                    copy.Drop();
                }
            }
            if (keep) {
                EXPECT_EQ(ReadFile(here / "COPY"), original);
            } else if (earlier) {
                EXPECT_EQ(ReadFile(here / "COPY"), "an older copy");
            } else {
                EXPECT_NE(access((here / "COPY").c_str(), F_OK), 0) << "the dropped copy stayed";
            }
            EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ReplaceByScratch,
                         ::testing::Values(ScratchWay{"Unnamed", {CopyMethod::Reflink, true}},
                                           ScratchWay{"Named", {CopyMethod::Reflink, false}},
                                           ScratchWay{"NamedPlainCopy",
                                                      {CopyMethod::ReadWrite, false}}),
                         [](const auto& param) { return std::string(param.param.name); });

// A copy that fails part-way (the file-size limit is below the original's size) raises "Disk
// full", leaves what stood at the name as it was and no scratch file behind.
TEST(ReplaceFailure, ACopyCutShortLeavesTheNameAsItWas) {
    InFreshDirectory here;
    const std::string original = Pattern(971 * 10);
    WriteFile(here / "ORIGINAL", original);
    for (const bool unnamed : {true, false}) {
        for (const CopyMethod method : {CopyMethod::KernelCopy, CopyMethod::ReadWrite}) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed " : "named ") + MethodName(method));
            WriteFile(here / "COPY", "the older copy");
            const int status = RunInChild(
                [&] {
                    FileHandle source = OpenReadWrite(here / "ORIGINAL");
                    CopyFileReplacing(source.fd(), here / "COPY", {method, unnamed});
                },
                {.fileSizeLimit = 971 * 4});
            EXPECT_EQ(status, static_cast<int>(ErrorCode::DiskFull));
            EXPECT_EQ(ReadFile(here / "COPY"), "the older copy");
            EXPECT_EQ(ReadFile(here / "ORIGINAL"), original);
            size_t entries = 0;
            for ([[maybe_unused]] const auto& entry :
                 std::filesystem::directory_iterator(here.dir.path()))
                ++entries;
            EXPECT_EQ(entries, 2u) << "a scratch file was left behind";
        }
    }
}

} // namespace
} // namespace quimbret::test
