// The writer of one operation: the turn, the backup of a change, every change through the
// change routine, the rebuild or restore, and each record written told to the listeners.

#include "data/write_session.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "data/backup.h"
#include "data/profile_record.h"
#include "data/restore.h"
#include "files/all_records_lock.h"
#include "files/files.h"
#include "files/paths.h"
#include "system/bounded_wait.h"
#include "system/errors.h"

namespace quimbret {

namespace {

// Tries at taking the turn while a link at the name keeps leading to another directory.
constexpr int TurnAttempts = 5;
// Records read at once while looking for a record to drop.
constexpr int64_t LookRecords = 1024;

// Opens KELVARO.USR as the operation treats a missing file.
ProfileFile OpenProfile(MissingProfile missing, const ChangeSettings& changes) {
    return missing == MissingProfile::Create ? ProfileFile::OpenShared(changes)
                                             : ProfileFile::OpenExisting(changes);
}

// The identity of the file at the profile file's name now, if any.
std::optional<FileIdentity> IdentityAtName() {
    return IdentityAt(ResolvePath(ProfileFileName).hostPath);
}

// True when the rebuild would drop something: a record marked deleted, or bytes past the last
// whole record. The file is read in chunks of whole records.
bool SomethingToDrop(const ProfileFile& file) {
    const auto recordBytes = static_cast<int64_t>(RecordSize);
    const int64_t bytes = file.ByteCount();
    if (bytes % recordBytes != 0) return true;
    std::vector<uint8_t> chunk(static_cast<size_t>(LookRecords * recordBytes));
    for (int64_t offset = 0; offset < bytes; offset += LookRecords * recordBytes) {
        const size_t got = ReadAt(file.fd(), chunk.data(), chunk.size(), offset);
        if (got % RecordSize != 0) return true; // the file changed: let the rebuild see
        for (size_t at = 0; at < got; at += RecordSize)
            if (chunk[at + fields::deletedFlag.offset] != 0 ||
                chunk[at + fields::deletedFlag.offset + 1] != 0)
                return true;
    }
    return false;
}

} // namespace

// Opens the file and, for a pass, takes the turn before anything is read.
WriteSession::WriteSession(const ChangeSettings& changes, const RebuildSettings& rebuild,
                           TurnTaking taking, MissingProfile missing,
                           std::vector<WriteListener*> listeners)
    : changes_(changes), rebuild_(rebuild), missing_(missing), listeners_(std::move(listeners)),
      file_(ForFile(ProfileFileName, [&] { return OpenProfile(missing, changes); })) {
    if (changes_.keepBackup)
        firstWrite_ = {[this] { PutBackupNow(); }, [this](bool reached) { SettleBackup(reached); }};
    if (taking == TurnTaking::BeforeReading) TakeTurn();
}

// Closes the file and gives the turn back, quietly.
WriteSession::~WriteSession() {
    try {
        file_.CloseQuietly();
        turn_.Release();
    } catch (...) {
        // Closing quietly raises nothing; nothing may leave a destructor.
    }
}

// Takes the turn; while another copy holds it the file is closed, and opened again by its name
// once the turn is had.
bool WriteSession::TakeTurn() {
    const FileIdentity opened = file_.Identity();
    for (int attempt = 1; attempt <= TurnAttempts; ++attempt) {
        const std::string directory = file_.Directory();
        const FileOwnership ownership =
            ForFile(ProfileFileName, [&] { return OwnershipOf(file_.fd()); });
        if (std::optional<WriteTurn> turn = WriteTurn::TryTake(directory, ownership)) {
            turn_ = std::move(*turn);
        } else {
            file_.CloseQuietly();
            turn_ = WriteTurn::Take(directory, ownership, changes_.turnWait, [&] {
                if (changes_.hooks != nullptr) changes_.hooks->WhileTurnHeld();
            });
        }
        // The turn guards the file at the name: open that one when it is not the open file.
        if (!file_.IsOpen() || IdentityAtName() != file_.Identity())
            file_ = ForFile(ProfileFileName, [&] { return OpenProfile(missing_, changes_); });
        if (file_.Directory() == turn_.Directory()) return file_.Identity() == opened;
        turn_.Release(); // a link at the name now leads elsewhere: take the turn there
    }
    Failure failure(ErrorCode::PermissionDenied);
    failure.NameFile(ProfileFileName);
    failure.detail = "the name keeps leading to another directory; nothing was changed";
    throw failure;
}

// Puts the open file, as it is now, at KELVARO.BAK, the last backup kept aside.
void WriteSession::PutBackupNow() {
    backup_ = PutBackup(file_.fd(), file_.Directory());
    if (changes_.hooks != nullptr) changes_.hooks->AfterBackup();
}

// Keeps the backup once a change reached the file; else puts the last backup back.
void WriteSession::SettleBackup(bool reached) {
    if (!backup_) return;
    if (reached) {
        backup_->Keep();
        backedUp_ = true;
    } else {
        backup_->Drop();
    }
    backup_.reset();
}

// Calls a routine on every listener; the first failure is raised once all were called.
template <typename Call> void WriteSession::TellAll(Call&& call) {
    std::exception_ptr failed;
    for (WriteListener* listener : listeners_) {
        try {
            call(*listener);
        } catch (...) {
            if (!failed) failed = std::current_exception();
        }
    }
    if (failed) std::rethrow_exception(failed);
}

// Tells the listeners of a record walked, and counts it when it was written.
void WriteSession::Tell(int64_t r, const ProfileRecord& before, const ProfileRecord& after,
                        bool written) {
    if (written) ++written_;
    TellAll([&](WriteListener& listener) { listener.Seen(r, before, after, written); });
}

// Walks the records, changing each as the change decides.
int64_t WriteSession::ChangeEach(int64_t count, const RecordChange& change) {
    if (!turn_.Held()) TakeTurn();
    return file_.ChangeEach(
        count, change,
        [&](int64_t r, const ProfileRecord& before, const ProfileRecord& after, bool written) {
            Tell(r, before, after, written);
        },
        &firstWrite_);
}

// Changes a record shown from this session's file, unless the file was replaced meanwhile.
ShownChange WriteSession::ChangeShown(int64_t r, const RecordChange& change,
                                      ProfileRecord& written) {
    if (!turn_.Held() && !TakeTurn()) return ShownChange::Replaced;
    const ChangeOutcome outcome = file_.ChangeRecord(
        r, change,
        [&](int64_t n, const ProfileRecord& before, const ProfileRecord& after, bool wrote) {
            if (wrote) written = after;
            Tell(n, before, after, wrote);
        },
        &firstWrite_);
    switch (outcome) {
    case ChangeOutcome::Changed:
        return ShownChange::Changed;
    case ChangeOutcome::Declined:
        return ShownChange::Declined;
    case ChangeOutcome::Gone:
        break;
    }
    return ShownChange::Gone;
}

// Rebuilds the file when it holds something to drop, the backup kept first.
std::optional<int64_t> WriteSession::Rebuild() {
    if (!turn_.Held()) TakeTurn();
    if (!ForFile(ProfileFileName, [&] { return SomethingToDrop(file_); })) return std::nullopt;
    if (firstWrite_.before) {
        // The rebuild is the operation's first change: its backup is put under the lock of
        // every record, like the first change of a record, and kept once the new file is in
        // place (before that, a give-up or a refusal changed nothing: the last backup goes
        // back).
        const AllRecordsLock allRecords(
            file_.fd(), WaitDeadline(changes_.recordLockWait),
            [&] {
                if (changes_.hooks != nullptr) changes_.hooks->WhileRecordLocked(1);
            },
            "nothing was changed; quimbret --rebuild drops the marked profiles once the lock is "
            "given back");
        firstWrite_.before();
    }
    TellAll([](WriteListener& listener) { listener.Rebuilding(); });
    RebuildSettings settings = rebuild_;
    settings.afterChunk = [&](int attempt, int64_t recordsRead) {
        if (rebuild_.afterChunk) rebuild_.afterChunk(attempt, recordsRead);
        TellAll([&](WriteListener& listener) { listener.RebuildCopied(recordsRead); });
    };
    settings.afterPlaced = [&] {
        if (backup_) {
            SettleBackup(true);
            firstWrite_ = {};
        }
        if (rebuild_.afterPlaced) rebuild_.afterPlaced();
    };
    int64_t kept = 0;
    try {
        kept = ForFile(ProfileFileName, [&] { return RebuildProfileFile(file_, settings); });
    } catch (...) {
        SettleBackup(false);
        throw;
    }
    if (backup_) { // placed without the replacement's word: the new file is in place
        SettleBackup(true);
        firstWrite_ = {};
    }
    TellAll([&](WriteListener& listener) { listener.Rebuilt(kept, backedUp_); });
    return kept;
}

// Puts the backup back; the replaced file becomes the backup, so none is kept first.
RestoreResult WriteSession::Restore() {
    if (!turn_.Held()) TakeTurn();
    firstWrite_ = {};
    RestoreResult restored =
        ForFile(ProfileFileName, [&] { return RestoreProfileFile(file_, rebuild_); });
    TellAll([&](WriteListener& listener) {
        listener.Restored(restored.records, restored.replacedFileName);
    });
    return restored;
}

// Closes the file, then gives the turn back.
void WriteSession::Finish() {
    file_.Close();
    turn_.Release();
}

} // namespace quimbret
