#pragma once
// KELVARO.USR, open: its name, the directory beside the real file, the walk over its 971-byte
// records, and the one routine through which every change of a record goes. Other programs
// share the file record by record; a change takes the operation's first-change step (the lock
// that makes it the only writing operation on the file, then the backup), locks the records'
// bytes, reads them afresh, decides again on what they hold now, writes only the bytes the
// change sets, and lets go.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data/backup.h"
#include "data/profile_record.h"
#include "files/files.h"

namespace quimbret {

// The profile file, as the program names it.
inline constexpr std::string_view ProfileFileName = "KELVARO.USR";

// How changes wait and what they keep; the program uses the defaults, tests shorten the waits.
struct ChangeSettings {
    // Another program's record lock normally lasts microseconds: a few seconds is plenty.
    std::chrono::milliseconds recordLockWait{3000};
    // Long enough for another copy of the program to rebuild a large file and let go.
    std::chrono::milliseconds operationLockWait{30000};
    bool keepBackup = BackupWantedByEnvironment(); // KELVARO.BAK before the first change
    // Called once the backup is kept, before the first change's records are read again.
    std::function<void()> afterBackup;
    // Called each time a record lock of another program holds a change up (the first record of
    // the run waited for).
    std::function<void(int64_t record)> whileRecordLocked;
    // Called each time another writing operation holds the first change up.
    std::function<void()> whileOperationLocked;
};

// Settings for an operation that only rebuilds: no backup of its own.
inline ChangeSettings RebuildOnly() {
    ChangeSettings settings;
    settings.keepBackup = false;
    return settings;
}

// What a change does: the bytes it may write, and the decision taken on a record as it is.
struct RecordChange {
    Field span; // the smallest stretch of the record covering every field the change sets
    // Decides on record r as read now and, when it is to change, sets the change's fields in
    // it; true when it is to be written. Called again for each fresh read, with no other effect.
    std::function<bool(int64_t r, ProfileRecord& record)> decide;
};

// What became of record r of a walk that changes: the record as read (and changed, if it was).
using RecordSeen = std::function<void(int64_t r, const ProfileRecord& record, bool changed)>;

// What a change of one record came to.
enum class ChangeOutcome { Changed, Declined, Gone };

class ProfileFile {
  public:
    // Opens KELVARO.USR for shared reading and writing; a missing file is created empty.
    static ProfileFile OpenShared(ChangeSettings settings = {});
    // Opens KELVARO.USR for reading only, creating nothing; nothing when there is none.
    static std::optional<ProfileFile> OpenForReading();

    ProfileFile(ProfileFile&&) noexcept = default;
    ProfileFile& operator=(ProfileFile&&) noexcept = default;
    ~ProfileFile() = default;

    // The descriptor of the open file.
    int fd() const { return handle_.fd(); }
    // The file's current size in bytes, a partial record at the end included.
    int64_t ByteCount() const;
    // The number of whole records the file holds now.
    int64_t RecordCount() const;
    // Reads record n (1-based); false, with the missing bytes zero, when the file ends before
    // the record does.
    bool ReadRecord(int64_t n, ProfileRecord& record) const;
    // The directory of the real file, found from the open descriptor (a link at the name is
    // not followed again).
    std::string Directory() const;

    // Changes record r as the change says; nothing is written when it declines or the record
    // is gone.
    ChangeOutcome ChangeRecord(int64_t r, const RecordChange& change);
    // Walks records 1 to count in runs, changing each as the change decides and telling each
    // record's fate; ends early where the file now ends. Returns the number of records walked.
    int64_t ChangeEach(int64_t count, const RecordChange& change, const RecordSeen& seen);

    // Takes the first-change step now, unless it was taken: waits to be the only writing
    // operation on the file, then keeps the backup. For an operation that rebuilds the file
    // without changing a record first.
    void BeginChanges();
    // True once the first change's step was taken (the operation lock is held from then on).
    bool FirstChangeTaken() const { return firstChangeTaken_; }
    // True once KELVARO.BAK was kept.
    bool BackedUp() const { return backedUp_; }
    // Another descriptor on the same open file when it is still the file at the name (so that
    // this process keeps a single open of it, and the operation lock stays held); else a fresh
    // open of the name.
    FileHandle OpenAgain() const;
    // Closes the file, letting go of every lock; a failure reported by the close is raised.
    void Close();

  private:
    ProfileFile(FileHandle handle, bool writable, ChangeSettings settings);
    // The routine every change goes through: records first..first+count-1, as one run.
    int64_t ChangeRun(int64_t first, int64_t count, const RecordChange& change,
                      const RecordSeen& seen);
    // Waits, within the bound, until this is the only writing operation on the file.
    void TakeOperationLock();
    // Locks the bytes of a run of records, waiting within the bound for other programs.
    void LockRecords(int64_t first, int64_t count);
    // Reads up to count whole records from first; returns how many the file holds whole.
    int64_t ReadRun(int64_t first, int64_t count, uint8_t* bytes) const;
    // Writes the span of record r; fewer bytes than asked is "Disk full".
    void WriteSpan(int64_t r, const ProfileRecord& record, Field span);

    FileHandle handle_;
    bool writable_ = false;
    ChangeSettings settings_;
    int64_t fileSizeLimit_ = -1; // the process's largest file size, taken at open; -1 for none
    bool firstChangeTaken_ = false;
    bool backedUp_ = false;
};

// A descriptor of the profile file for a copy of it (the rebuild's), opened and closed as the
// copy needs: the file's own open file while that is the file at the name, else a fresh open.
class ProfileSource {
  public:
    explicit ProfileSource(const ProfileFile& file) : file_(file) {}
    // Opens the profile file for the copy.
    void Open() { handle_ = file_.OpenAgain(); }
    int fd() const { return handle_.fd(); }
    // Gives back any lease the copy took on the open file and closes the copy's descriptor;
    // a failure reported by the close is raised.
    void Close();

  private:
    const ProfileFile& file_;
    FileHandle handle_;
};

} // namespace quimbret
