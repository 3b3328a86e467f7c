// The replacement of a shared file by a copy, so that no write of another program is lost and
// nothing outside the file's own directory is touched:
//
//   open the file by the link rule (the caller) -> its directory, from the descriptor
//     | the name in that directory must be the file opened, itself (else: start over)
//     | a network or user-space file system: refused unless QUIMBRET_OTHER_HOSTS=stopped
//     | another hard link, or an owner, group or attribute that cannot be kept: refused
//   watch the open file (inotify), check the name again
//   copy into an unnamed scratch file (O_TMPFILE) in that directory, which takes the
//     operation lock at once (so the file at the name never stands without it)
//     | look again, taking in what others wrote, until the kernel reports nothing new
//   write lease on the new file (nobody else can have it) and on the old one
//     | held by another process: wait up to holderWait, then "Path/File access error"
//     |   naming the holders; without leases, the same through /proc
//   the last look, always, under a write lock over every record's bytes
//     | another program's record lock: wait up to holderWait, then "Permission denied"
//   name the scratch TEMP, exchange it with the file in one step, both still leased
//     | an open found the old file just before: while nobody found the new one, exchange
//     |   back, let the open in and go back to the lease; else keep the new file, let the
//     |   open in, wait for the old file to be let go and take in what was written there
//   the new file is in place: the work counts as done from here
//   remove the old file (never while another process holds it; or keep it under another
//   name where asked), release the leases,
//   sync the directory (a failure from here is a warning, not a failure)
//
// A give-up before the exchange leaves the file as it was; the scratch file goes with it
// unless another process holds it (then it stays at TEMP, where its writes are kept).

#include "files/file_replacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <thread>

#include "files/file_attributes.h"
#include "files/file_lease.h"
#include "files/file_system_kind.h"
#include "files/files.h"
#include "files/lock_ranges.h"
#include "files/paths.h"
#include "files/range_locks.h"
#include "files/record_range_lock.h"
#include "files/replacement_files.h"
#include "system/descriptor_path.h"
#include "system/diagnostics.h"
#include "system/environment.h"
#include "system/errors.h"
#include "system/signals.h"

namespace quimbret {

namespace {

// How many opens the replacement lets in before it keeps the new file in place regardless.
constexpr int ExchangeBackLimit = 3;
// How many opens it lets in before it counts the file as too busy to replace.
constexpr int MaxLeaseBreaks = 64;
// How often it looks whether another process still holds the file.
constexpr auto HolderPoll = std::chrono::milliseconds(10);
// How long an open that found a name just before the exchange may take to reach the lease.
constexpr auto OpenerSettle = std::chrono::milliseconds(2);

// The identity of what a name of a directory stands for, links not followed.
std::optional<FileIdentity> EntryIdentity(int dirFd, const std::string& name, bool& regular) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::nullopt;
        ThrowFileError(FileOp::Status, errno, name);
    }
    regular = S_ISREG(st.st_mode);
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// True when the name of the directory stands for the file itself (not a link to it).
bool NameIsFile(int dirFd, const std::string& name, const FileIdentity& file) {
    bool regular = false;
    const std::optional<FileIdentity> entry = EntryIdentity(dirFd, name, regular);
    return entry && regular && *entry == file;
}

// The name the scratch file takes in a directory: TEMP, or the entry already there that equals
// it without regard to case.
std::string ScratchNameIn(int dirFd) {
    return MatchEntry(DescriptorPath(dirFd), ScratchFileName)
        .value_or(std::string(ScratchFileName));
}

// Opens the directory an open file stands in, as the kernel knows it from the descriptor.
FileHandle OpenDirectoryOf(int fd, const std::string& hostPath, std::string& name) {
    const std::string real = RealPathOfOpenFile(fd, hostPath);
    const size_t slash = real.rfind('/');
    name = slash == std::string::npos ? real : real.substr(slash + 1);
    const std::string dir = DirectoryOf(real);
    return OpenDirectory(dir);
}

// Refuses a file that other hosts may hold unseen, unless the operator said they are stopped.
void RefuseUnseenHolders(int fd) {
    const std::string kind = SharedFileSystemOf(fd);
    if (kind.empty() || EnvironmentValue(OtherHostsVariable) == "stopped") return;
    Failure failure(ErrorCode::PathFileAccessError);
    failure.detail = "on a " + kind +
                     " file system, where programs on other hosts may hold it unseen; nothing "
                     "was changed, the deleted profiles stay marked; once every program using "
                     "it is stopped, run with " +
                     OtherHostsVariable + "=stopped (quimbret --rebuild drops them)";
    throw failure;
}

// Keeps the owner, group, permission bits and extended attributes of one file on another.
void KeepAttributes(int source, int scratch) {
    KeepOwnership(scratch, OwnershipOf(source));
    CopyExtendedAttributes(source, scratch);
}

// The scratch file in the directory: unnamed until it is named TEMP for the exchange, leased
// from before anyone else could open it where leases work. Removed on a give-up unless it took
// the file's place or another process holds it.
class Scratch {
  public:
    // Creates the scratch file in a directory.
    Scratch(int dirFd, std::string name) : dirFd_(dirFd), name_(std::move(name)) {
        handle_ = CreateUnnamedAt(dirFd);
        if (!handle_.IsOpen()) {
            ClearName();
            handle_ = FileHandle(::openat(
                dirFd, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!handle_.IsOpen()) ThrowFileError(FileOp::Create, errno, name_);
            named_ = true;
        }
        identity_ = IdentityOf(handle_.fd());
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // Removes the scratch file's name unless it is in place or another process holds it.
    ~Scratch() {
        if (placed_ || !named_) return;
        try {
            if (HeldByOthers()) return;
            if (NameIsFile(dirFd_, name_, identity_)) ::unlinkat(dirFd_, name_.c_str(), 0);
        } catch (const Failure&) {
            // Already failing: the name stays; the next replacement clears it.
        }
    }

    int fd() const { return handle_.fd(); }
    const FileIdentity& identity() const { return identity_; }
    void MarkPlaced() { placed_ = true; }

    // True when a process other than this one has the scratch file open, or began to.
    bool HeldByOthers() const {
        if (lease_ && lease_->Held()) return lease_->Breaking();
        return OthersHoldFile(identity_, handle_.fd());
    }

    // Takes the write lease on the scratch file; false where leases cannot be had.
    bool Lease() {
        lease_.emplace(handle_.fd());
        if (lease_->Take() == LeaseAnswer::Granted) return true;
        lease_.reset();
        return false;
    }
    // Gives the scratch file's lease back, letting opens that wait on it in.
    void ReleaseLease() {
        if (lease_) lease_->Release();
    }
    // True when another process began opening the scratch file under its lease.
    bool LeaseBreaking() const { return lease_ && lease_->Breaking(); }

    // Names the scratch file TEMP; a file or link left at TEMP by an earlier replacement is
    // cleared first, anything else there is reported under its own name.
    void Name() {
        if (named_) {
            if (!NameIsFile(dirFd_, name_, identity_))
                ThrowFileError(FileOp::Rename, ENOENT, name_);
            return;
        }
        ClearName();
        LinkUnnamedAt(handle_.fd(), dirFd_, name_);
        named_ = true;
    }

  private:
    // Clears a file or a link standing at TEMP; anything else there is reported as TEMP.
    void ClearName() {
        bool regular = false;
        struct stat st {};
        if (!EntryIdentity(dirFd_, name_, regular)) return;
        if (::fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            ThrowFileError(FileOp::Create, S_ISDIR(st.st_mode) ? EISDIR : EEXIST, name_);
        if (::unlinkat(dirFd_, name_.c_str(), 0) != 0 && errno != ENOENT)
            ThrowFileError(FileOp::Delete, errno, name_);
    }

    int dirFd_;
    std::string name_;
    FileHandle handle_;
    FileIdentity identity_;
    std::optional<WriteLease> lease_;
    bool named_ = false;
    bool placed_ = false;
};

// Exchanges the scratch name with the file's name; false when the file system cannot.
bool Exchange(int dirFd, const std::string& scratchName, const std::string& name) {
    return ExchangeNamesAt(dirFd, scratchName, name);
}

// Waits until no other process holds the file, then holds it with the lease where the kernel
// grants one. Raises "Path/File access error" naming the holders when they stay.
bool WaitForSoleHold(WriteLease& lease, const FileIdentity& identity, int source,
                     const ReplacementSettings& settings) {
    const auto since = std::chrono::steady_clock::now();
    for (;;) {
        const LeaseAnswer answer = settings.leases ? lease.Take() : LeaseAnswer::NotPossible;
        if (answer == LeaseAnswer::Granted) return true;
        if (answer == LeaseAnswer::NotPossible && !OthersHoldFile(identity, source)) return false;
        if (std::chrono::steady_clock::now() - since >= settings.holderWait) {
            Failure failure(ErrorCode::PathFileAccessError);
            failure.detail = "held open by " + DescribeHolders(HoldersOfFile(identity, source)) +
                             "; the deleted profiles stay marked, and quimbret --rebuild drops "
                             "them once it is closed";
            throw failure;
        }
        if (settings.whileHeld) settings.whileHeld();
        ThrowIfSignalled();
        std::this_thread::sleep_for(HolderPoll);
    }
}

// Waits, a bounded while, until no other process holds the old file after its open was let
// in; true when it was let go.
bool WaitForRelease(WriteLease& lease, const FileIdentity& identity, int source,
                    const ReplacementSettings& settings) {
    const auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - since < settings.holderWait) {
        if (lease.Take() == LeaseAnswer::Granted) return true;
        std::this_thread::sleep_for(HolderPoll);
    }
    return !OthersHoldFile(identity, source);
}

// The work left once the new file is in place: the old file removed unless another process
// holds it, the leases given back, the directory flushed. Failures are warnings.
void Settle(int dirFd, const std::string& scratchName, int source, Scratch& scratch,
            WriteLease& lease, bool oldLetGo, const ReplacementSettings& settings) {
    scratch.MarkPlaced();
    try {
        if (settings.afterPlaced) settings.afterPlaced();
        const bool oldAtScratch = NameIsFile(dirFd, scratchName, IdentityOf(source));
        if (oldAtScratch && !settings.keepOldAs.empty()) {
            RenameAt(dirFd, scratchName, settings.keepOldAs); // kept, not removed
        } else if (oldLetGo && oldAtScratch && ::unlinkat(dirFd, scratchName.c_str(), 0) != 0) {
            ThrowFileError(FileOp::Delete, errno, scratchName);
        }
    } catch (const Failure& failure) {
        WarnAtEnd(failure);
    }
    lease.Release();
    scratch.ReleaseLease(); // the opens waiting on the new file go on
    try {
        SyncDirectoryAt(dirFd);
        if (settings.afterDirectorySync) settings.afterDirectorySync();
    } catch (Failure& failure) {
        failure.NameFile(".");
        WarnAtEnd(failure);
    }
}

// One try at the replacement with the file open on source.
ReplaceOutcome TryReplace(int source, const std::string& hostPath, ReplacementCopy& copy,
                          const ReplacementSettings& settings) {
    std::string name;
    const FileHandle dir = OpenDirectoryOf(source, hostPath, name);
    const FileIdentity identity = IdentityOf(source);
    if (!NameIsFile(dir.fd(), name, identity)) return ReplaceOutcome::Replaced;
    RefuseUnseenHolders(source);
    // Another name would keep the old content; refused before anything changes.
    if (LinkCount(source) > 1) throw Failure(ErrorCode::PermissionDenied);

    ChangeWatch watch(DescriptorPath(source));
    if (settings.afterWatch) settings.afterWatch();
    if (!NameIsFile(dir.fd(), name, identity)) return ReplaceOutcome::Replaced;

    const std::string scratchName = ScratchNameIn(dir.fd());
    Scratch scratch(dir.fd(), scratchName);
    // The caller is the only writing operation on the old file; the new one carries that lock
    // from before it has a name, so another copy of the program that opens the name once the
    // names are exchanged waits for this one to end instead of starting on the new file.
    TryLockRange(scratch.fd(), OperationLockOffset, 1);
    KeepAttributes(source, scratch.fd());
    // Leased while nobody else can have opened it: opens of the new file wait from the start.
    const bool scratchLeased = settings.leases && scratch.Lease();
    copy.CopyAll(source, scratch.fd());
    for (int look = 1; look <= std::max(1, settings.maxLooks); ++look) {
        if (watch.Sighted() ? !watch.ChangedSinceLastLook() : look > 1) break;
        copy.TakeInChanges(source, scratch.fd());
        if (settings.afterLook) settings.afterLook(look);
    }
    // The copy reaches the disk before the lease, so the time others' opens wait is short.
    SyncFile(scratch.fd());

    WriteLease lease(source);
    for (int breaks = 0;; ++breaks) {
        const bool leased = WaitForSoleHold(lease, identity, source, settings);
        if (settings.whileSoleHolder) settings.whileSoleHolder(leased);
        {
            // The last look, always: a write through a mapping since closed is never reported.
            const RecordRangeLock records(source, settings.holderWait, settings.whileHeld);
            if (!NameIsFile(dir.fd(), name, identity)) return ReplaceOutcome::Replaced;
            watch.ChangedSinceLastLook(); // what came before is taken in by this look
            if (copy.TakeInChanges(source, scratch.fd()) > 0) SyncFile(scratch.fd());
            if (!leased && watch.Sighted() && watch.ChangedSinceLastLook())
                throw Failure(ErrorCode::PermissionDenied); // still written: not quiet
            KeepAttributes(source, scratch.fd());
            if (lease.Breaking()) {
                lease.Release(); // let the waiting open in, then look again
                if (breaks >= MaxLeaseBreaks) throw Failure(ErrorCode::PermissionDenied);
                continue;
            }
            scratch.Name();
            if (!Exchange(dir.fd(), scratchName, name)) {
                // No exchange here: the scratch file is renamed over the file, still leased.
                RenameAt(dir.fd(), scratchName, name);
                Settle(dir.fd(), scratchName, source, scratch, lease, false, settings);
                return ReplaceOutcome::Done;
            }
        }
        if (settings.afterExchange) settings.afterExchange();
        std::this_thread::sleep_for(OpenerSettle);
        const bool wasSource = NameIsFile(dir.fd(), scratchName, identity);
        const bool opening = lease.Breaking();
        if (wasSource && !opening) {
            Settle(dir.fd(), scratchName, source, scratch, lease,
                   leased || !OthersHoldFile(identity, source), settings);
            return ReplaceOutcome::Done;
        }
        // Something else stood at the name, or an open found the old file. While nobody found
        // the new file, the names go back: no process loses a file it opened.
        const auto newFound = [&] {
            return scratchLeased ? scratch.LeaseBreaking() : scratch.HeldByOthers();
        };
        if (!newFound() && (!wasSource || breaks < ExchangeBackLimit)) {
            if (!Exchange(dir.fd(), scratchName, name))
                ThrowFileError(FileOp::Rename, EINVAL, name);
            std::this_thread::sleep_for(OpenerSettle);
            if (!newFound()) {
                if (!wasSource) return ReplaceOutcome::Replaced;
                lease.Release(); // let the open in, then look again
                continue;
            }
            // An open found the new file during the exchange back: it goes forward again.
            if (!Exchange(dir.fd(), scratchName, name))
                ThrowFileError(FileOp::Rename, EINVAL, name);
        }
        if (!wasSource) {
            // Another program put a file at the name and an open found ours: both are kept,
            // ours at the name, theirs at TEMP.
            Settle(dir.fd(), scratchName, source, scratch, lease, false, settings);
            return ReplaceOutcome::Done;
        }
        // The new file stays: the open on the old file goes in, and what it writes there is
        // taken in once it lets go (the new file stays leased meanwhile).
        lease.Release();
        const bool letGo = WaitForRelease(lease, identity, source, settings);
        copy.TakeInChanges(source, scratch.fd());
        SyncFile(scratch.fd());
        if (!letGo) {
            Failure failure(ErrorCode::PathFileAccessError);
            failure.NameFile(scratchName);
            failure.detail = "the replaced file is still held open by " +
                             DescribeHolders(HoldersOfFile(identity, source)) +
                             " and was left as TEMP; what it writes there is not in the new file";
            WarnAtEnd(failure);
        }
        Settle(dir.fd(), scratchName, source, scratch, lease, letGo, settings);
        return ReplaceOutcome::Done;
    }
}

} // namespace

// Replaces an open file by a copy: see the drawing at the top of this file.
ReplaceOutcome ReplaceOpenFile(int target, const std::string& hostPath, ReplacementCopy& copy,
                               const ReplacementSettings& settings) {
    return TryReplace(target, hostPath, copy, settings);
}

} // namespace quimbret
