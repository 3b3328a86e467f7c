#pragma once
// The purge pass shared by menu choice 2 and the --purge command: which records it reads, which
// it marks deleted, the rebuild after it and the audit log's lines. Each face watches the pass
// through an observer: the screen's counters, or the command's lines.

#include <cstdint>
#include <optional>

namespace quimbret {

struct Session;
struct ProfileRecord;

// What a purge pass reports, record by record. Every call has a default that does nothing.
class PurgeObserver {
  public:
    virtual ~PurgeObserver() = default;
    // KELVARO.USR is open and holds count whole records (0 when a dry run finds no file).
    virtual void Opened(int64_t /*count*/) {}
    // Record r was read (called for each record, so a face can show progress).
    virtual void Read(int64_t /*r*/) {}
    // Record r is to be purged, the purgedCount-th of the pass; called before it is written.
    virtual void Chosen(int64_t /*r*/, int64_t /*purgedCount*/, const ProfileRecord& /*record*/) {}
    // Record r was marked deleted and written back (in a dry run: would have been).
    virtual void Purged(int64_t /*r*/, const ProfileRecord& /*record*/) {}
    // The rebuild is about to begin.
    virtual void Rebuilding() {}
    // The rebuild's copy has read this many records.
    virtual void Copied(int64_t /*recordsRead*/) {}
};

// Whether a pass marks the records it chooses or only tells which they are.
enum class PurgeMode { Mark, DryRun };

// What a purge did.
struct PurgeCounts {
    int64_t read = 0;            // records read, deleted ones included
    int64_t purged = 0;          // records marked deleted (or that would be)
    std::optional<int64_t> kept; // records the rebuild kept; nothing when no rebuild ran
    bool backedUp = false;       // KELVARO.BAK was kept before the first mark
};

// The whole purge once the days are known, as one writing operation (data/write_session.h): the
// turn, one walk over KELVARO.USR in record order choosing the inactive records and those older
// than the threshold and marking each deleted, its log lines (the line of counts on a failure
// too), and the rebuild (told to the observer first) when a record was chosen. A dry run opens
// the file for reading only (a missing file is taken as empty and not created), writes, logs
// and rebuilds nothing.
PurgeCounts RunPurge(Session& context, double daysThreshold, PurgeMode mode,
                     PurgeObserver& observer);

} // namespace quimbret
