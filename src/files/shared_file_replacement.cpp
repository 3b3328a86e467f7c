// The replacement of a shared file by a copy, so that no write of another program is lost and
// nothing outside the file's own directory is touched. One try runs these steps in order:
//
//   prepare     open the file by the link rule (the caller) -> its directory, from the descriptor
//               | the name in that directory must be the file opened, itself (else: start over)
//               | a network or user-space file system: refused unless QUIMBRET_OTHER_HOSTS=stopped
//               | another hard link, an owner, group or attribute that cannot be kept, or a
//               |   replaced file at TEMP that another process still holds: refused
//               watch the open file (inotify: writes, changes and opens), check the name again;
//               a moment when nobody else holds it (a lease granted and given back at once)
//               starts the quiet count: from then on any write needs an open the watch sees
//   copy        into an unnamed scratch file (O_TMPFILE) in that directory, leased at once
//               | look again, taking in what others wrote, until the kernel reports nothing new
//   last look   write lease on the old file, waiting one deadline for its holders ("Path/File
//               |   access error" naming them; without leases, the same through /proc), then a
//               |   write lock over every record's bytes, waiting within the same deadline
//               the whole file read again unless nobody opened it since the quiet count began;
//               an open arriving now waits in its open for the look to end (the look is not
//               begun again, so steady traffic cannot hold the rebuild off)
//   exchange    name the scratch TEMP, exchange it with the file in one step, both leased
//   an open racing the exchange
//               | another file stood at the name: while nobody found the new file, exchange
//               |   back and start over; else both are kept, ours at the name, theirs at TEMP
//               | an open found the old file (it waited on the lease, or came just before):
//               |   the old file's lease is given back, the open goes in, and once the old file
//               |   is let go (one deadline) what was written there is taken into the new file,
//               |   which stays leased meanwhile, so nobody reads it before it holds that
//   settle      the new file is in place: the work counts as done from here; the old file is
//               removed (never while another process holds it: it then stays at TEMP, with a
//               warning) or kept under another name where asked, the leases given back, the
//               directory synced (a failure from here is a warning, not a failure)
//
// A give-up before the exchange leaves the file as it was; the scratch file goes with it
// unless another process holds it (then it stays at TEMP, where its writes are kept).

#include "files/shared_file_replacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "files/all_records_lock.h"
#include "files/change_watch.h"
#include "files/directory_entries.h"
#include "files/file_attributes.h"
#include "files/file_errors.h"
#include "files/file_handle.h"
#include "files/file_io.h"
#include "files/file_lease.h"
#include "files/file_system_kind.h"
#include "files/open_rules.h"
#include "files/paths.h"
#include "files/process_holders.h"
#include "files/scratch_file.h"
#include "system/bounded_wait.h"
#include "system/descriptor_path.h"
#include "system/diagnostics.h"
#include "system/environment.h"
#include "system/errors.h"
#include "system/interrupted_call.h"

namespace quimbret {

namespace {

// How often the replacement looks again whether another process still holds a file.
constexpr WaitPace HolderPace{std::chrono::microseconds(200), std::chrono::microseconds(10000)};
// How long an open that found a name just before the exchange may take to reach the lease.
constexpr auto OpenerSettle = std::chrono::milliseconds(2);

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

// A refusal caused by other programs: what held it up, then what the operator can do next.
Failure HeldUp(ErrorCode code, const std::string& cause, const std::string& whatNext) {
    Failure failure(code);
    failure.detail = cause + "; nothing was changed";
    if (!whatNext.empty()) failure.detail += ", " + whatNext;
    return failure;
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

// Refuses a file with other hard links: a new file would leave them on the old content.
void RefuseOtherLinks(int fd) {
    const int64_t links = LinkCount(fd);
    if (links <= 1) return;
    Failure failure(ErrorCode::PermissionDenied);
    failure.detail = "it has " + std::to_string(links) +
                     " names (hard links), and a new file would leave the others on the old "
                     "content; nothing was changed; remove the other names (find -samefile) and "
                     "run again";
    throw failure;
}

// Refuses while a regular file at the scratch name is held by another process: a file replaced
// earlier, which that process may still write; it is never removed under it.
void RefuseHeldScratch(int dirFd, const std::string& scratchName, const std::string& whatNext) {
    bool regular = false;
    const std::optional<FileIdentity> entry = EntryIdentity(dirFd, scratchName, regular);
    if (!entry || !regular) return;
    const std::vector<FileHolder> holders = HoldersOfFile(*entry, -1);
    if (holders.empty()) return;
    Failure failure = HeldUp(ErrorCode::PathFileAccessError,
                             "held open by " + DescribeHolders(holders) +
                                 ", which may still write to this file left by an earlier "
                                 "replacement; it is kept until they close it",
                             whatNext);
    failure.NameFile(scratchName);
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
    // Creates the scratch file in a directory; where the file system has no unnamed files, it
    // is created as TEMP, what stood there cleared first.
    Scratch(int dirFd, std::string name, std::string whatNext)
        : dirFd_(dirFd), name_(std::move(name)), whatNext_(std::move(whatNext)), file_(Create()),
          identity_(IdentityOf(file_.fd())) {}

    int fd() const { return file_.fd(); }
    // The scratch file's identity, taken when it was made.
    const FileIdentity& identity() const { return identity_; }
    // Says the scratch file took the file's place.
    void MarkPlaced() { file_.Commit(); }
    // True when a process other than this one has the scratch file open, or began to.
    bool HeldByOthers() const { return file_.HeldByOthers(); }
    // Takes the write lease on the scratch file; false where leases cannot be had.
    bool Lease() { return file_.Lease(); }
    // Gives the scratch file's lease back, letting opens that wait on it in.
    void ReleaseLease() { file_.ReleaseLease(); }

    // Names the scratch file TEMP; a file or link left at TEMP by an earlier replacement is
    // cleared first unless another process holds it, anything else there is reported under its
    // own name.
    void Name() {
        if (!file_.name().empty()) {
            if (!NameIsFile(dirFd_, name_, IdentityOf(file_.fd())))
                ThrowFileError(FileOp::Rename, ENOENT, name_);
            return;
        }
        ClearName();
        if (!file_.TryName(name_)) ThrowFileError(FileOp::Create, EEXIST, name_);
    }

  private:
    // The scratch file without a name, or at TEMP where it cannot be had without.
    ScratchFile Create() {
        ScratchFile unnamed = ScratchFile::CreateUnnamed(dirFd_);
        if (unnamed.IsOpen()) return unnamed;
        ClearName();
        return ScratchFile::CreateNamed(dirFd_, name_);
    }

    // Clears a file or a link standing at TEMP; anything else there is reported as TEMP, and a
    // file another process holds is refused.
    void ClearName() {
        struct stat st {};
        if (::fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return;
            ThrowFileError(FileOp::Status, errno, name_);
        }
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            ThrowFileError(FileOp::Create, S_ISDIR(st.st_mode) ? EISDIR : EEXIST, name_);
        RefuseHeldScratch(dirFd_, name_, whatNext_);
        if (::unlinkat(dirFd_, name_.c_str(), 0) != 0 && errno != ENOENT)
            ThrowFileError(FileOp::Delete, errno, name_);
    }

    int dirFd_;
    std::string name_;
    std::string whatNext_;
    ScratchFile file_;
    FileIdentity identity_;
};

// One try at the replacement of the file open on a descriptor: the steps drawn at the top of
// this file, each a function that says which step comes next.
class ReplacementTry {
  public:
    // Prepares a try; nothing is looked at yet.
    ReplacementTry(int source, const std::string& hostPath, ReplacementCopy& copy,
                   const ReplacementSettings& settings)
        : source_(source), hostPath_(hostPath), copy_(copy), settings_(settings), lease_(source) {}

    // Runs the steps from the first to the end of the try.
    ReplaceResult Run() {
        Step step = Step::Prepare;
        for (;;) {
            switch (step) {
            case Step::Prepare:
                step = Prepare();
                break;
            case Step::Copy:
                step = Copy();
                break;
            case Step::LastLook:
                step = LastLook();
                break;
            case Step::Exchange:
                step = Exchange();
                break;
            case Step::OpenRacingExchange:
                step = OpenRacingExchange();
                break;
            case Step::Settle:
                return Settle();
            case Step::StartOver:
                return ReplaceResult{ReplaceOutcome::Replaced, {}};
            }
        }
    }

  private:
    enum class Step { Prepare, Copy, LastLook, Exchange, OpenRacingExchange, Settle, StartOver };

    // Finds the file's directory and name, refuses what cannot be replaced faithfully, starts
    // the watch and the quiet count, and creates the leased scratch file.
    Step Prepare() {
        dir_ = OpenDirectoryOf(source_, hostPath_, name_);
        identity_ = IdentityOf(source_);
        if (!NameIsFile(dir_.fd(), name_, identity_)) return Step::StartOver;
        RefuseUnseenHolders(source_);
        RefuseOtherLinks(source_);
        watch_.emplace(DescriptorPath(source_));
        if (settings_.afterWatch) settings_.afterWatch();
        if (!NameIsFile(dir_.fd(), name_, identity_)) return Step::StartOver;
        scratchName_ = ScratchNameIn(dir_.fd());
        RefuseHeldScratch(dir_.fd(), scratchName_, settings_.whatNext);
        quietCount_ = StartQuietCount();
        scratch_.emplace(dir_.fd(), scratchName_, settings_.whatNext);
        KeepAttributes(source_, scratch_->fd());
        // Leased while nobody else can have opened it: opens of the new file wait from the start.
        if (settings_.leases) scratch_->Lease();
        return Step::Copy;
    }

    // True when a moment was found at which no other process held the file, with the watch
    // running from before it: every write after it needs an open that the watch reports.
    bool StartQuietCount() {
        if (!settings_.leases || !watch_->Sighted()) return false;
        watch_->Forget();
        if (lease_.Take() != LeaseAnswer::Granted) return false;
        lease_.Release(); // at once: nobody's open waits during the copy
        return true;
    }

    // Copies the file into the scratch file and takes in what others write meanwhile, look
    // after look while the kernel reports writes; then flushes the copy.
    Step Copy() {
        copy_.CopyAll(source_, scratch_->fd());
        for (int look = 1; look <= std::max(1, settings_.maxLooks); ++look) {
            if (watch_->Sighted() ? !watch_->ChangedSinceLastLook() : look > 1) break;
            copy_.TakeInChanges(source_, scratch_->fd());
            if (settings_.afterLook) settings_.afterLook(look);
        }
        // The copy reaches the disk before the lease, so the time others' opens wait is short.
        SyncFile(scratch_->fd());
        return Step::LastLook;
    }

    // Waits for the file to be the replacement's alone (one deadline for the holders and the
    // record locks), then takes in what can have changed since the copy.
    Step LastLook() {
        const WaitDeadline deadline(settings_.holderWait);
        leased_ = WaitForSoleHold(deadline);
        if (settings_.whileSoleHolder) settings_.whileSoleHolder(leased_);
        records_.emplace(source_, deadline, settings_.whileHeld, settings_.whatNext);
        if (!NameIsFile(dir_.fd(), name_, identity_)) return Step::StartOver;
        // Under the lease, with no open since a moment nobody held the file, the copy is the
        // file: no write can have reached it, through a descriptor or a mapping.
        const bool untouched = leased_ && quietCount_ && !watch_->TouchedSinceForget();
        watch_->Forget();
        if (!untouched) {
            // Opens that break the lease from here wait in their open for the look to end.
            if (copy_.TakeInChanges(source_, scratch_->fd()) > 0) SyncFile(scratch_->fd());
            if (!leased_ && watch_->Sighted() && watch_->ChangedSinceLastLook())
                throw HeldUp(ErrorCode::PermissionDenied,
                             "other programs kept writing it through the last look, and this "
                             "file system grants no lease that would hold them off a moment",
                             settings_.whatNext);
        }
        KeepAttributes(source_, scratch_->fd());
        return Step::Exchange;
    }

    // Waits, until the deadline, until no other process holds the file, then holds it with the
    // lease where the kernel grants one. Raises "Path/File access error" naming the holders
    // when they stay.
    bool WaitForSoleHold(const WaitDeadline& deadline) {
        bool leased = false;
        const bool alone = WaitBounded(
            deadline, HolderPace,
            [&] {
                const LeaseAnswer answer =
                    settings_.leases ? lease_.Take() : LeaseAnswer::NotPossible;
                leased = answer == LeaseAnswer::Granted;
                return leased ||
                       (answer == LeaseAnswer::NotPossible && !OthersHoldFile(identity_, source_));
            },
            [&] {
                if (settings_.whileHeld) settings_.whileHeld();
            });
        if (!alone)
            throw HeldUp(ErrorCode::PathFileAccessError,
                         "held open by " + DescribeHolders(HoldersOfFile(identity_, source_)),
                         settings_.whatNext);
        return leased;
    }

    // Names the scratch file and puts it at the file's name in one step, still leased; where
    // the file system cannot exchange names, the scratch file is renamed over the file.
    Step Exchange() {
        scratch_->Name();
        exchanged_ = ExchangeNamesAt(dir_.fd(), scratchName_, name_);
        if (!exchanged_) RenameAt(dir_.fd(), scratchName_, name_);
        records_.reset(); // the old file's record lock: writers that wait on it go on
        if (settings_.afterExchange) settings_.afterExchange();
        return Step::OpenRacingExchange;
    }

    // Looks whether something else stood at the name, or an open found the old file, and sees
    // to it that neither loses a write.
    Step OpenRacingExchange() {
        std::this_thread::sleep_for(OpenerSettle);
        try {
            if (exchanged_ && !NameIsFile(dir_.fd(), name_, scratch_->identity()))
                return ForeignFileTookTheName();
            if (exchanged_ && !NameIsFile(dir_.fd(), scratchName_, identity_))
                return AnotherFileAtTheName();
        } catch (Failure& failure) {
            // The exchange was made, so the copy counts as in place; what stands at TEMP could
            // not be looked at, so it is neither taken in nor removed, and the warning says so.
            failure.NameFile(scratchName_);
            failure.detail = "the new " + name_ +
                             " is in place; the replaced file may be left as " + scratchName_ +
                             ", where what was written to it since is not taken in";
            WarnAtEnd(failure);
            return Step::Settle;
        }
        oldAtScratch_ = exchanged_;
        TakeOverOldFile();
        return Step::Settle;
    }

    // Another program put a file of its own at TEMP in the instant before the exchange, so the
    // exchange put that file at the name instead of the copy: the names go back (the old file
    // to the name, theirs to TEMP) and the try starts over, the copy without a name.
    Step ForeignFileTookTheName() {
        if (NameIsFile(dir_.fd(), scratchName_, identity_) &&
            !ExchangeNamesAt(dir_.fd(), scratchName_, name_))
            ThrowFileError(FileOp::Rename, errno, name_);
        return Step::StartOver;
    }

    // The copy stands at the name, but TEMP holds neither the old file nor nothing: another
    // program put a file at the name just before the exchange, or at TEMP just after it. Which
    // of the two cannot be told from what stands there, so nothing goes back (a second exchange
    // could put a stranger's file at the name): both are kept, ours at the name, theirs at
    // TEMP, and a warning says so.
    Step AnotherFileAtTheName() {
        Failure kept(ErrorCode::FileAlreadyExists);
        kept.NameFile(scratchName_);
        kept.detail = "another program put a file at " + name_ + " or at " + scratchName_ +
                      " as it was being replaced; the new " + name_ +
                      " is in place and that file was kept as " + scratchName_;
        WarnAtEnd(kept);
        return Step::Settle;
    }

    // True when no other process holds the old file; the lease is kept, or taken again, so
    // that an open from here on waits for it and is seen.
    bool OldFileFree() {
        if (lease_.Held() && !lease_.Breaking()) return true;
        lease_.Release(); // an open waits on it: it goes in now
        if (settings_.leases) {
            const LeaseAnswer answer = lease_.Take();
            if (answer == LeaseAnswer::Granted) return true;
            if (answer == LeaseAnswer::HeldByOthers) return false;
        }
        return !OthersHoldFile(identity_, source_);
    }

    // Lets in the opens that found the old file, waits (one deadline) for them to let it go,
    // and takes what they wrote into the new file, again as often as another open comes while
    // the lease is held; the old file is removed while leased, or kept where asked, or left at
    // TEMP with a warning while it is still held.
    void TakeOverOldFile() {
        // Kept under its own name, the old file keeps whatever is written to it: no wait.
        if (oldAtScratch_ && !settings_.keepOldAs.empty()) return;
        const WaitDeadline deadline(settings_.holderWait);
        bool takeIn = leased_ ? lease_.Breaking() || !lease_.Held()
                              : OthersHoldFile(identity_, source_) || watch_->TouchedSinceForget();
        for (;;) {
            const bool free = WaitBounded(
                deadline, HolderPace, [&] { return OldFileFree(); },
                [&] {
                    if (settings_.whileHeld) settings_.whileHeld();
                });
            if (takeIn) {
                copy_.TakeInChanges(source_, scratch_->fd());
                SyncFile(scratch_->fd());
            }
            if (!free) return LeaveHeldOldFile();
            takeIn = true;
            if (lease_.Held() && lease_.Breaking()) continue; // opened during the take-in
            if (!oldAtScratch_) return;
            RemoveOldFile();
            // An open that found the old file just before it lost its name reads and writes it
            // still: what it writes is taken in all the same.
            if (!(lease_.Held() && lease_.Breaking())) return;
        }
    }

    // Removes the old file from TEMP; a failure is a warning, the new file being in place.
    void RemoveOldFile() {
        oldAtScratch_ = false;
        try {
            if (settings_.afterPlaced) settings_.afterPlaced();
            if (NameIsFile(dir_.fd(), scratchName_, identity_) &&
                ::unlinkat(dir_.fd(), scratchName_.c_str(), 0) != 0)
                ThrowFileError(FileOp::Delete, errno, scratchName_);
        } catch (const Failure& failure) {
            oldAtScratch_ = NameIsFileQuietly();
            WarnAtEnd(failure);
        }
        afterPlacedCalled_ = true;
    }

    // True when the old file still stands at TEMP, false also when that cannot be told.
    bool NameIsFileQuietly() const {
        try {
            return NameIsFile(dir_.fd(), scratchName_, identity_);
        } catch (...) {
            return false;
        }
    }

    // Tells, at the end, that the old file is still held and where it stands.
    void LeaveHeldOldFile() {
        Failure failure(ErrorCode::PathFileAccessError);
        failure.NameFile(oldAtScratch_ ? scratchName_ : name_);
        failure.detail = "the replaced file is still held open by " +
                         DescribeHolders(HoldersOfFile(identity_, source_)) +
                         (oldAtScratch_ ? " and was left as " + scratchName_ +
                                              "; the next rebuild waits until it is closed"
                                        : " and has no name now") +
                         "; what that program writes to it from now on is not in the new file";
        WarnAtEnd(failure);
    }

    // The work left once the new file is in place: the old file kept where asked, the leases
    // given back, the directory flushed. Failures are warnings.
    ReplaceResult Settle() {
        scratch_->MarkPlaced();
        ReplaceResult result{ReplaceOutcome::Done, {}};
        try {
            if (!afterPlacedCalled_ && settings_.afterPlaced) settings_.afterPlaced();
            if (oldAtScratch_ && !settings_.keepOldAs.empty()) {
                RenameAt(dir_.fd(), scratchName_, settings_.keepOldAs); // kept, not removed
                oldAtScratch_ = false;
                result.replacedFileName = settings_.keepOldAs;
            }
        } catch (Failure& failure) {
            // The replaced file stays where the exchange put it; the warning says where.
            if (failure.detail.empty() && oldAtScratch_)
                failure.detail =
                    "the replaced file was left as " + scratchName_ +
                    (settings_.keepOldAs.empty() ? std::string() : ", not " + settings_.keepOldAs);
            WarnAtEnd(failure);
        }
        if (oldAtScratch_) result.replacedFileName = scratchName_;
        lease_.Release();
        scratch_->ReleaseLease(); // the opens waiting on the new file go on
        try {
            SyncDirectoryAt(dir_.fd());
            if (settings_.afterDirectorySync) settings_.afterDirectorySync();
        } catch (Failure& failure) {
            failure.NameFile(".");
            WarnAtEnd(failure);
        }
        return result;
    }

    const int source_;
    const std::string& hostPath_;
    ReplacementCopy& copy_;
    const ReplacementSettings& settings_;
    WriteLease lease_; // on the old file
    FileHandle dir_;
    std::string name_, scratchName_;
    FileIdentity identity_;
    std::optional<ChangeWatch> watch_;
    std::optional<Scratch> scratch_;
    std::optional<AllRecordsLock> records_;
    bool quietCount_ = false;   // a moment without other holders was seen, the watch running
    bool leased_ = false;       // the old file was leased for the last look
    bool exchanged_ = false;    // the names were exchanged (not renamed over)
    bool oldAtScratch_ = false; // the old file stands at TEMP
    bool afterPlacedCalled_ = false;
};

} // namespace

// Replaces an open file by a copy: see the drawing at the top of this file.
ReplaceResult ReplaceOpenFile(int target, const std::string& hostPath, ReplacementCopy& copy,
                              const ReplacementSettings& settings) {
    return ReplacementTry(target, hostPath, copy, settings).Run();
}

} // namespace quimbret
