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
#include "system/diagnostics.h"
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

// What stands at a name of a directory, as a refusal or a warning tells it.
std::string WhatStands(int dirFd, const std::string& name) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISREG(st.st_mode)) return "another file";
    return "something that is not a file";
}

// True when a name of a directory stands for a directory (links not followed).
bool IsDirectoryAt(int dirFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The host directory and the name in it of a host path.
std::pair<std::string, std::string> SplitPath(const std::string& hostPath) {
    const size_t slash = hostPath.rfind('/');
    return {DirectoryOf(hostPath),
            slash == std::string::npos ? hostPath : hostPath.substr(slash + 1)};
}

// Makes the copy of an open file in a new scratch file of a directory, flushed and given the
// original's permissions, and names it at a scratch name beside the final name.
ScratchFile MakeNamedCopy(int source, int dirFd, const std::string& directory,
                          const std::string& finalName, const ReplaceOptions& options,
                          CopyMethod* method) {
    ScratchFile scratch = CreateScratch(dirFd, directory, finalName, options.unnamedScratch);
    const CopyMethod made = CopyContents(source, scratch.fd(), options.firstMethod);
    if (method != nullptr) *method = made;
    KeepOwnership(scratch.fd(), OwnershipOf(source));
    SyncFile(scratch.fd());
    for (int tries = 1; scratch.name().empty(); ++tries) {
        if (!scratch.TryName(ScratchEntry(directory, finalName, tries)) &&
            tries == ScratchNameTries)
            throw Failure(ErrorCode::FileAlreadyExists);
    }
    return scratch;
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
    ProvisionalCopy copy(source, hostPath, options);
    copy.Keep();
    return copy.Method();
}

// Makes the copy under its scratch name and puts it at the path, what stood there kept.
ProvisionalCopy::ProvisionalCopy(int source, const std::string& hostPath,
                                 const ReplaceOptions& options)
    : directory_(SplitPath(hostPath).first), finalName_(SplitPath(hostPath).second),
      dir_(OpenDirectory(directory_)),
      scratch_(MakeNamedCopy(source, dir_.fd(), directory_, finalName_, options, &method_)),
      copy_(IdentityOf(scratch_.fd())) {
    try {
        scratch_.Close(); // a failing close may mean the copy did not reach the disk
    } catch (...) {
        scratch_.Commit();
        if (NameIsFile(dir_.fd(), scratch_.name(), copy_))
            ::unlinkat(dir_.fd(), scratch_.name().c_str(), 0);
        throw;
    }
    PutAtName();
}

// Drops the copy unless it was settled.
ProvisionalCopy::~ProvisionalCopy() {
    Drop();
}

// Exchanges the scratch name with the path (or moves it there when nothing stands there), looks
// that the path holds the copy, and flushes the directory.
void ProvisionalCopy::PutAtName() {
    const std::string& scratchName = scratch_.name();
    bool regular = false;
    const std::optional<FileIdentity> standing = EntryIdentity(dir_.fd(), finalName_, regular);
    // A directory is never replaced (as a rename over it refuses), nor moved aside.
    if (standing && IsDirectoryAt(dir_.fd(), finalName_))
        ThrowFileError(FileOp::Rename, EISDIR, finalName_);
    if (standing && ExchangeNamesAt(dir_.fd(), scratchName, finalName_)) {
        placed_ = Placed::Exchanged;
        replaced_ = standing;
    } else if (!standing && RenameNoReplaceAt(dir_.fd(), scratchName, finalName_)) {
        placed_ = Placed::Moved;
    } else {
        // No exchange here: renamed over the path, as the file system allows.
        RenameAt(dir_.fd(), scratchName, finalName_);
        placed_ = Placed::Renamed;
        settled_ = true;
    }
    scratch_.Commit(); // the copy's scratch name is this object's to settle from here
    try {
        LookAtName();
        SyncDirectoryAt(dir_.fd());
    } catch (...) {
        Drop(); // what stood at the path goes back before the failure is raised
        throw;
    }
}

// Refuses, the names put back, when the path does not hold the copy.
void ProvisionalCopy::LookAtName() {
    const std::string& scratchName = scratch_.name();
    if (!NameIsFile(dir_.fd(), finalName_, copy_)) {
        // Another program put something at the scratch name before it moved (or at the path
        // just after): that is what now stands at the path. The names go back where the file
        // system lets them, and what that program put is left at the scratch name.
        const std::string what = WhatStands(dir_.fd(), finalName_);
        settled_ = true;
        if (placed_ == Placed::Exchanged)
            ExchangeNamesAt(dir_.fd(), scratchName, finalName_);
        else if (placed_ == Placed::Moved)
            RenameNoReplaceAt(dir_.fd(), finalName_, scratchName);
        SyncDirectoryAt(dir_.fd());
        bool regular = false;
        if (placed_ != Placed::Renamed && EntryIdentity(dir_.fd(), scratchName, regular))
            WarnLeft(what + " another program put beside " + finalName_ + " was left as " +
                     scratchName);
        Failure failure(ErrorCode::FileAlreadyExists);
        failure.NameFile(scratchName);
        failure.detail =
            what + " stood at " + scratchName + " in place of the copy made for " + finalName_ +
            "; " + finalName_ +
            (placed_ == Placed::Renamed ? " was replaced by it" : " was left as it was");
        throw failure;
    }
}

// Removes what the copy replaced from the scratch name, when it is still that.
void ProvisionalCopy::Keep() noexcept {
    if (settled_) return;
    settled_ = true;
    if (placed_ != Placed::Exchanged) return;
    const std::string& scratchName = scratch_.name();
    try {
        bool regular = false;
        if (EntryIdentity(dir_.fd(), scratchName, regular) != replaced_ ||
            ::unlinkat(dir_.fd(), scratchName.c_str(), 0) != 0)
            WarnLeft("what " + finalName_ + " was before was left as " + scratchName);
    } catch (...) {
        WarnLeft("what " + finalName_ + " was before was left as " + scratchName);
    }
}

// Puts what the copy replaced back at the path and removes the copy, when both are where put.
void ProvisionalCopy::Drop() noexcept {
    if (settled_) return;
    settled_ = true;
    const std::string& scratchName = scratch_.name();
    try {
        if (!NameIsFile(dir_.fd(), finalName_, copy_)) {
            WarnLeft(finalName_ + " is no longer the copy made for it; what it was before is " +
                     (placed_ == Placed::Exchanged ? scratchName : std::string("gone")));
            return;
        }
        if (placed_ == Placed::Exchanged) {
            bool regular = false;
            if (EntryIdentity(dir_.fd(), scratchName, regular) != replaced_ ||
                !ExchangeNamesAt(dir_.fd(), scratchName, finalName_)) {
                WarnLeft("what " + finalName_ + " was before was left as " + scratchName);
                return;
            }
            if (NameIsFile(dir_.fd(), scratchName, copy_))
                ::unlinkat(dir_.fd(), scratchName.c_str(), 0);
        } else if (::unlinkat(dir_.fd(), finalName_.c_str(), 0) != 0) {
            WarnLeft("a copy that was not wanted stands at " + finalName_);
            return;
        }
        SyncDirectoryAt(dir_.fd());
    } catch (...) {
        WarnLeft("what " + finalName_ + " was before may be left as " + scratchName);
    }
}

// Warns that the names were not settled as wanted.
void ProvisionalCopy::WarnLeft(const std::string& what) const noexcept {
    try {
        Failure failure(ErrorCode::FileAlreadyExists);
        failure.NameFile(scratch_.name());
        failure.detail = what;
        WarnAtEnd(failure);
    } catch (...) {
        // Out of memory while warning: nothing more can be said.
    }
}

} // namespace quimbret
