#pragma once
// KELVARO.USR, open: its name, the directory beside the real file, the walk over its 971-byte
// records, and the one routine through which every change of a record goes. Other programs
// share the file record by record; a change locks the records' bytes, reads them afresh,
// decides again on what they hold now, writes only the spans the change sets, and lets go.
// Which operation may change the file, and when the backup is kept, is the writer's
// (data/write_session.h): a change is only ever made through it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/backup.h"
#include "data/profile_record.h"
#include "files/files.h"
#include "system/errors.h"

namespace quimbret {

// The profile file, as the program names it.
inline constexpr std::string_view ProfileFileName = "KELVARO.USR";

// "File not found" for a missing KELVARO.USR, naming the directory it was looked for in, for a
// command (the menu creates a missing file instead).
Failure MissingProfileFile(SourcePlace where = SourcePlace::Here());
// Raises MissingProfileFile when there is no KELVARO.USR.
void RequireProfileFile();

// What tests may watch of a writing operation: one seam, with calls that do nothing by default.
class WriteHooks {
  public:
    virtual ~WriteHooks() = default;
    // The backup stands at KELVARO.BAK, before the first change's records are written.
    virtual void AfterBackup() {}
    // A record lock of another program holds a change of a run up (the run's first record).
    virtual void WhileRecordLocked(int64_t /*record*/) {}
    // Another copy holds the writing turn.
    virtual void WhileTurnHeld() {}
};

// How changes wait and what they keep; the program uses the defaults, tests shorten the waits.
struct ChangeSettings {
    // Another program's record lock normally lasts microseconds: a few seconds is plenty.
    std::chrono::milliseconds recordLockWait{3000};
    // Long enough for another copy of the program to rebuild a large file and let go.
    std::chrono::milliseconds turnWait{30000};
    bool keepBackup = BackupWantedByEnvironment(); // KELVARO.BAK before the first change
    WriteHooks* hooks = nullptr;                   // tests' watcher; nothing for the program
};

// The spans of a record a change writes: one field, or several written one by one.
struct ChangeSpans {
    ChangeSpans(Field one) : spans{one} {}
    ChangeSpans(std::initializer_list<Field> list) : spans(list) {}
    std::vector<Field> spans;
};

// What a change does: the bytes it may write, and the decision taken on a record as it is.
struct RecordChange {
    ChangeSpans spans; // every field the change sets, each written as a span of its own
    // Decides on record r as read now and, when it is to change, sets the change's fields in
    // it; true when it is to be written. Called again for each fresh read, with no other effect.
    std::function<bool(int64_t r, ProfileRecord& record)> decide;
};

// What became of record r of a walk that changes: the record as read under the lock, and as
// written (the same record when it was not written).
using RecordSeen = std::function<void(int64_t r, const ProfileRecord& before,
                                      const ProfileRecord& after, bool written)>;

// The steps around the first span an operation writes (the backup). `before` runs under the
// lock of every record before that span is written; `after` runs once its write returned, with
// true when bytes of it reached the file (before is then done with), or with false when the
// run ends without any having reached it (before is then due again at the next write). after(true)
// may raise; after(false) must not.
struct FirstWriteSteps {
    std::function<void()> before;
    std::function<void(bool reached)> after;
};

// What a change of one record came to.
enum class ChangeOutcome { Changed, Declined, Gone };

class ProfileFile {
  public:
    // Opens KELVARO.USR for shared reading and writing; a missing file is created empty.
    static ProfileFile OpenShared(ChangeSettings settings = {});
    // Opens KELVARO.USR for shared reading and writing, creating nothing: a missing file is
    // "File not found", naming the directory looked in.
    static ProfileFile OpenExisting(ChangeSettings settings = {});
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

    // Changes record r as the change says, telling it to seen when the file still holds it;
    // nothing is written when it declines or the record is gone. With a first-write step, the
    // record is read afresh under the lock of every record and, when it is still to change, the
    // steps' before runs, the record is read once more and written, all under that lock, and
    // their after runs once the first span's write returned.
    ChangeOutcome ChangeRecord(int64_t r, const RecordChange& change, const RecordSeen& seen = {},
                               FirstWriteSteps* firstWrite = nullptr);
    // Walks records 1 to count in runs, changing each as the change decides and telling each
    // record's fate; ends early where the file now ends. Returns the number of records walked.
    // A terminating signal ends the walk between runs, after the run's records were told. The
    // first-write steps run around the first write; they are emptied once a byte was written.
    int64_t ChangeEach(int64_t count, const RecordChange& change, const RecordSeen& seen,
                       FirstWriteSteps* firstWrite = nullptr);
    // The identity of the open file.
    FileIdentity Identity() const;
    // Another descriptor on the same open file when it is still the file at the name (so that
    // this process keeps a single open of it, and the rebuild's lease can be had); else a fresh
    // open of the name.
    FileHandle OpenAgain() const;
    // Closes the file, letting go of every lock; a failure reported by the close is raised.
    void Close();
    // Closes the file quietly (while waiting for the turn, so the holder's rebuild finds nobody
    // else holding it).
    void CloseQuietly() { handle_.CloseQuietly(); }
    // True while the file is open.
    bool IsOpen() const { return handle_.IsOpen(); }

  private:
    ProfileFile(FileHandle handle, bool writable, ChangeSettings settings);
    // The routine every change goes through: records first..first+count-1, as one run.
    int64_t ChangeRun(int64_t first, int64_t count, const RecordChange& change,
                      const RecordSeen& seen, FirstWriteSteps* firstWrite);
    // Locks the bytes of a run of records, waiting within the bound for other programs.
    void LockRecords(int64_t first, int64_t count);
    // Reads up to count whole records from first; returns how many the file holds whole.
    int64_t ReadRun(int64_t first, int64_t count, uint8_t* bytes) const;
    // Writes the spans of record r one by one; fewer bytes than asked is "Disk full".
    // anyWritten tells, on a failure too, whether a span reached the file. Unsettled first-write
    // steps are settled once the first span's write returned, and emptied.
    void WriteSpans(int64_t r, const ProfileRecord& record, const ChangeSpans& spans,
                    bool& anyWritten, FirstWriteSteps*& unsettled);

    FileHandle handle_;
    bool writable_ = false;
    ChangeSettings settings_;
    int64_t fileSizeLimit_ = -1; // the process's largest file size, taken at open; -1 for none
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
