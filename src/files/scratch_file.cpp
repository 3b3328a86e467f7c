// The scratch file's life: created, named, leased, committed, or removed when dropped.

#include "files/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/directory_entries.h"
#include "files/file_errors.h"
#include "files/process_holders.h"
#include "system/interrupted_call.h"

namespace quimbret {

// Takes over a new file open in a directory, under a name or none.
ScratchFile::ScratchFile(int dirFd, FileHandle file, std::string name)
    : dirFd_(dirFd), file_(std::move(file)), name_(std::move(name)) {
    if (file_.IsOpen()) identity_ = IdentityOf(file_.fd());
}

// Creates a file without a name in a directory.
ScratchFile ScratchFile::CreateUnnamed(int dirFd) {
    return ScratchFile(dirFd, CreateUnnamedAt(dirFd), "");
}

// Creates a file exclusively under a name of a directory.
ScratchFile ScratchFile::CreateNamed(int dirFd, const std::string& name) {
    FileHandle file(RetryInterrupted([&] {
        return ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
    }));
    if (!file.IsOpen()) ThrowFileError(FileOp::Create, errno, name);
    return ScratchFile(dirFd, std::move(file), name);
}

// Removes the file's name unless it was committed or another process holds it.
ScratchFile::~ScratchFile() {
    if (committed_ || name_.empty()) return;
    try {
        if (HeldByOthers()) return;
        if (NameIsFile(dirFd_, name_, identity_)) ::unlinkat(dirFd_, name_.c_str(), 0);
    } catch (...) {
        // Already failing: the name stays; it is cleared or reported the next time.
    }
}

// Gives an unnamed file a name; false when something stands there.
bool ScratchFile::TryName(const std::string& name) {
    if (!TryLinkUnnamedAt(file_.fd(), dirFd_, name)) return false;
    name_ = name;
    return true;
}

// Takes the write lease on the file.
bool ScratchFile::Lease() {
    lease_ = std::make_unique<WriteLease>(file_.fd());
    if (lease_->Take() == LeaseAnswer::Granted) return true;
    lease_.reset();
    return false;
}

// Gives the lease back.
void ScratchFile::ReleaseLease() {
    if (lease_) lease_->Release();
}

// True when another process has the file open, or began to under the lease.
bool ScratchFile::HeldByOthers() const {
    if (lease_ && lease_->Held()) return lease_->Breaking();
    return OthersHoldFile(identity_, file_.fd());
}

} // namespace quimbret
