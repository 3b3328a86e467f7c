#pragma once
// The writer of one operation: the one owner of everything an operation that writes
// KELVARO.USR does to it (Purge, Reset, Review from its first change, --purge, --rebuild,
// --restore and every later writing command).
//
// The writer's protocol, for one operation:
//
//  1. The turn. Only one writing operation runs on the file at a time. The turn is a write lock
//     on the lock file KELVARO.LCK beside the real profile file (data/write_turn.h), never a
//     lock on KELVARO.USR itself, so no lock another program takes on the profile file can
//     collide with it or be held up by it. A pass (Purge, Reset, a command) takes the turn
//     before it reads the first record, so a second copy that waited starts from record 1 of
//     the file the first one left. Review takes it at its first change. While another copy
//     holds it, the profile file is closed (the holder's rebuild must find nobody else holding
//     it) and the turn asked for again within one bounded wait; then "Permission denied" names
//     the holder. The turn is held until the operation ends, its rebuild or restore included.
//  2. The file the change was read from. A change Review asks for belongs to the file and the
//     record it was read from: when the file at the name is no longer that file once the turn
//     is had (another copy rebuilt it meanwhile), nothing is written and the change comes back
//     as Replaced.
//  3. The backup. KELVARO.BAK is the before-state of the last operation that changed the file.
//     The first change waits for the lock of every record (so no record in the backup is half
//     way through another program's locked update), reads its records afresh under it, and only
//     when one is still to change puts the backup at KELVARO.BAK (a flushed copy exchanged with
//     the last backup, which waits under the copy's scratch name), reads them once more and
//     writes, all under that lock. Once bytes of the first span reached the file the last backup
//     is removed; when that write fails before any did, the names go back and the last backup
//     stays. A kill in between leaves either the last backup or the copy at KELVARO.BAK, whole.
//     An operation that writes nothing leaves KELVARO.BAK alone; a rebuild that would drop
//     nothing is not run, and one that is the operation's first change puts its backup under
//     the same lock and keeps it once the new file is in place.
//  4. Every change through ProfileFile's change routine: the record's lock, a fresh read, the
//     decision taken again, only the change's spans written, the lock given back.
//  5. Every record written is told, as it is written, to each listener (the log first, then the
//     face), on the failure and interrupt paths too; a terminating signal is acted on between
//     runs of records, never between a run's writes and their report.
//  6. The rebuild or the restore runs by the replacement protocol while the turn is held.
//  7. Finish closes the file and gives the turn back. Warnings of work that counts (a directory
//     flush that failed after the exchange, a backup that could not be renamed) are kept by
//     WarnAtEnd and written by the program on every way out, once the terminal is given back.
//
// An operation runs it as:
//
//     AuditListener log(context, "purge");          // operations/audit.h
//     WriteSession writer(context.changes, context.rebuildSettings, TurnTaking::BeforeReading,
//                         context.missingProfile, {&log, &face});
//     writer.ChangeEach(writer.RecordCount(), change);  // or ChangeShown for one record
//     writer.Rebuild();                                // when records were marked deleted
//     writer.Finish();

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/backup.h"
#include "data/profile_file.h"
#include "data/rebuild.h"
#include "data/restore.h"
#include "data/write_turn.h"

namespace quimbret {

// When an operation takes its turn.
enum class TurnTaking {
    BeforeReading, // a pass: before the file is read
    AtFirstChange, // Review: when its first change is asked for
};

// What a missing KELVARO.USR is to an operation.
enum class MissingProfile {
    Create, // the menu's operations: created empty, as specified
    Refuse, // the commands: "File not found", naming the directory, nothing created
};

// Who hears of what a writing operation writes. Every call has a default that does nothing.
class WriteListener {
  public:
    virtual ~WriteListener() = default;
    // Record r was walked by a pass (before: as read under the lock; after: as written).
    virtual void Seen(int64_t /*r*/, const ProfileRecord& /*before*/,
                      const ProfileRecord& /*after*/, bool /*written*/) {}
    // The rebuild is about to begin.
    virtual void Rebuilding() {}
    // The rebuild's copy has read this many records.
    virtual void RebuildCopied(int64_t /*recordsRead*/) {}
    // The rebuild put the new file in place, holding kept records.
    virtual void Rebuilt(int64_t /*kept*/, bool /*backedUp*/) {}
    // The restore put the backup back, holding this many records; the replaced file stands
    // beside it under that name.
    virtual void Restored(int64_t /*records*/, const std::string& /*replacedFileName*/) {}
};

// What a change of one record asked for by Review came to.
enum class ShownChange {
    Changed,  // written and told
    Declined, // the record is no longer the one shown (deleted, or another profile there)
    Gone,     // the file no longer holds the record
    Replaced, // the file was replaced since the record was read: nothing written
};

class WriteSession {
  public:
    // Opens KELVARO.USR for an operation and, for a pass, takes the turn first. Listeners hear
    // of each record written, in the order given; they must outlive the session.
    WriteSession(const ChangeSettings& changes, const RebuildSettings& rebuild, TurnTaking taking,
                 MissingProfile missing, std::vector<WriteListener*> listeners);
    WriteSession(WriteSession&&) = delete;
    WriteSession& operator=(WriteSession&&) = delete;
    // Closes the file and gives the turn back quietly when Finish was not reached.
    ~WriteSession();

    // The number of whole records the file holds now.
    int64_t RecordCount() const { return file_.RecordCount(); }
    // Reads record n; false, the missing bytes zero, when the file ends before it does.
    bool ReadRecord(int64_t n, ProfileRecord& record) const { return file_.ReadRecord(n, record); }

    // Walks records 1 to count, changing each as the change decides; every record walked is
    // told to the listeners. Returns the number of records walked.
    int64_t ChangeEach(int64_t count, const RecordChange& change);
    // Changes record r, read earlier from this session's file (Review); on Changed, written
    // holds the record as written and the listeners were told.
    ShownChange ChangeShown(int64_t r, const RecordChange& change, ProfileRecord& written);

    // Drops the records marked deleted by the rebuild, after the backup when nothing was backed
    // up yet; returns the records kept. A file with nothing to drop (no record marked deleted,
    // no partial record) is left as it is, and KELVARO.BAK with it: nothing is returned.
    std::optional<int64_t> Rebuild();
    // Puts KELVARO.BAK back as KELVARO.USR, the replaced file kept as the new KELVARO.BAK;
    // returns the records put back.
    RestoreResult Restore();
    // Closes the file (a failure of the close is raised) and gives the turn back.
    void Finish();

    // True once KELVARO.BAK was kept by this operation.
    bool BackedUp() const { return backedUp_; }
    // The number of records this operation has written.
    int64_t Written() const { return written_; }

  private:
    // Takes the turn, closing the file while another copy holds it; true when the file at the
    // name is still the file that was open.
    bool TakeTurn();
    // Puts the open file at KELVARO.BAK, the last backup kept aside, when the backup is on.
    void PutBackupNow();
    // Keeps the backup put at KELVARO.BAK once the first change reached the file, or drops it
    // (the last backup back) when none did; raises nothing.
    void SettleBackup(bool reached);
    // Tells every listener of a record walked, each even when another fails.
    void Tell(int64_t r, const ProfileRecord& before, const ProfileRecord& after, bool written);
    // Calls a listener routine on each listener, each even when another fails.
    template <typename Call> void TellAll(Call&& call);

    ChangeSettings changes_;
    RebuildSettings rebuild_;
    MissingProfile missing_;
    std::vector<WriteListener*> listeners_;
    ProfileFile file_;
    WriteTurn turn_;
    FirstWriteSteps firstWrite_;              // the backup, until a change is first written
    std::unique_ptr<ProvisionalCopy> backup_; // put at KELVARO.BAK, until the first write settles
    bool backedUp_ = false;
    int64_t written_ = 0;
};

} // namespace quimbret
