// Whole-file copies, made in the kernel where it can be, and a copy put at a name by way of
// a scratch file renamed over it.

#include "files/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "files/directory_entries.h"
#include "files/file_attributes.h"
#include "files/file_errors.h"
#include "files/file_io.h"
#include "files/open_rules.h"
#include "files/paths.h"
#include "files/scratch_file.h"
#include "system/errors.h"
#include "system/interrupted_call.h"

namespace quimbret {

namespace {

constexpr size_t KernelChunk = size_t{1} << 30; // bytes asked of one copy_file_range call
constexpr size_t BufferSize = size_t{1} << 20;  // bytes moved per read in the plain copy
constexpr int ScratchNameTries = 16;

// Shares the source's blocks with the destination in one call; false when the file system
// cannot (the destination is then left empty for another method).
bool Reflink(int source, int destination) {
    if (::ioctl(destination, FICLONE, source) == 0) return true;
    TruncateFile(destination, 0);
    return false;
}

// Lets the kernel copy the source from an offset to its end onto the same offset of the
// destination, advancing the offset; false when the kernel cannot copy between these files
// (the rest is then for the plain copy). Real failures (a full disk, a device error) raise.
bool KernelCopy(int source, int destination, int64_t& offset) {
    for (;;) {
        loff_t in = offset, out = offset;
        const ssize_t n = RetryInterrupted(
            [&] { return ::copy_file_range(source, &in, destination, &out, KernelChunk, 0); });
        if (n > 0) {
            offset += n;
            continue;
        }
        if (n == 0) return true; // the end of the source
        switch (errno) {
        case ENOSYS:
        case EXDEV:
        case EINVAL:
        case EOPNOTSUPP:
        case EBADF:
        case ETXTBSY:
            return false;
        default:
            ThrowFileError(FileOp::Write, errno);
        }
    }
}

// Copies the source from an offset to its end through a buffer of this process.
void PlainCopy(int source, int destination, int64_t offset) {
    std::vector<char> buffer(BufferSize);
    for (;;) {
        const size_t got = ReadAt(source, buffer.data(), buffer.size(), offset);
        if (got == 0) return;
        size_t put = 0;
        while (put < got) {
            const size_t n = WriteAt(destination, buffer.data() + put, got - put,
                                     offset + static_cast<int64_t>(put));
            if (n == 0) throw Failure(ErrorCode::DiskFull);
            put += n;
        }
        offset += static_cast<int64_t>(got);
    }
}

// The name a scratch file takes on a try: the final name's scratch name without its directory.
std::string ScratchEntry(const std::string& directory, const std::string& finalName, int attempt) {
    const std::string path = ScratchName(directory, finalName, attempt);
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Creates, exclusively, a scratch file in a directory for a copy that will take a name there:
// a file with no name at all where the file system allows it (a kill then leaves nothing
// behind), else a new name made of the final name and the process number.
ScratchFile CreateScratch(int dirFd, const std::string& directory, const std::string& finalName,
                          bool unnamed) {
    if (unnamed) {
        ScratchFile file = ScratchFile::CreateUnnamed(dirFd);
        if (file.IsOpen()) return file;
    }
    for (int tries = 1;; ++tries) {
        try {
            return ScratchFile::CreateNamed(dirFd, ScratchEntry(directory, finalName, tries));
        } catch (const Failure& failure) {
            if (failure.code != ErrorCode::FileAlreadyExists || tries == ScratchNameTries) throw;
        }
    }
}

} // namespace

// The name of a scratch file beside a final name: the final name, the process number and the
// try, so that two copies of the program never choose the same one.
std::string ScratchName(const std::string& directory, const std::string& finalName, int attempt) {
    std::string name = finalName + "." + std::to_string(::getpid());
    if (attempt > 1) name += "-" + std::to_string(attempt);
    return JoinPath(directory, name);
}

// Copies the whole of an open file into an empty open file, from the given method on.
CopyMethod CopyContents(int source, int destination, CopyMethod first) {
    if (first == CopyMethod::Reflink && Reflink(source, destination)) return CopyMethod::Reflink;
    int64_t offset = 0;
    if (first != CopyMethod::ReadWrite && KernelCopy(source, destination, offset))
        return CopyMethod::KernelCopy;
    PlainCopy(source, destination, offset);
    return CopyMethod::ReadWrite;
}

// Puts a copy of an open file, as it is now, at a host path by way of a scratch file.
CopyMethod CopyFileReplacing(int source, const std::string& hostPath,
                             const ReplaceOptions& options) {
    const std::string directory = DirectoryOf(hostPath);
    const size_t slash = hostPath.rfind('/');
    const std::string finalName =
        slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    const FileHandle dir = OpenDirectory(directory);
    ScratchFile scratch = CreateScratch(dir.fd(), directory, finalName, options.unnamedScratch);
    const CopyMethod method = CopyContents(source, scratch.fd(), options.firstMethod);
    KeepOwnership(scratch.fd(), OwnershipOf(source));
    SyncFile(scratch.fd());
    for (int tries = 1; scratch.name().empty(); ++tries) {
        if (!scratch.TryName(ScratchEntry(directory, finalName, tries)) &&
            tries == ScratchNameTries)
            throw Failure(ErrorCode::FileAlreadyExists);
    }
    scratch.Close();
    RenameReplacing(JoinPath(directory, scratch.name()), hostPath);
    scratch.Commit();
    SyncDirectoryAt(dir.fd());
    return method;
}

} // namespace quimbret
