// The purge pass: one walk over KELVARO.USR that both faces of the purge run, then the rebuild.

#include "operations/purge_pass.h"

#include <optional>

#include "data/profile_file.h"
#include "data/profile_record.h"
#include "data/write_session.h"
#include "operations/audit.h"
#include "operations/context.h"
#include "operations/profile_age.h"
#include "operations/read_only_walk.h"
#include "system/errors.h"

namespace quimbret {

namespace {

// True when a record is to be purged: inactive, or older than the threshold in days.
bool IsToBePurged(const ProfileRecord& record, Date today, double daysThreshold) {
    if (record.ActiveFlag() == 0) return true;
    return IsOlderThan(FieldView(record, fields::profileDate), today, daysThreshold);
}

// Tells the observer of a record the pass read, and counts it: chosen by the screen's rule (a
// record already deleted that qualifies counts again), marked when this pass marks it.
void Tell(PurgeObserver& observer, PurgeCounts& counts, int64_t r, const ProfileRecord& record,
          bool chosen, bool marked) {
    counts.read = r;
    observer.Read(r);
    if (marked) {
        ++counts.marked;
    } else if (record.DeletedFlag() != 0) {
        ++counts.alreadyDeleted;
    }
    if (!chosen) return;
    ++counts.purged;
    observer.Chosen(r, counts.purged, record);
    if (marked) observer.Purged(r, record);
}

// Reads every record without changing any: the dry run, on a file opened for reading only.
PurgeCounts DryPass(Session& context, double daysThreshold, PurgeObserver& observer) {
    PurgeCounts counts;
    const Date today = context.clock.Today();
    WalkReadOnly([&](int64_t count) { observer.Opened(count); },
                 [&](int64_t r, const ProfileRecord& record) {
                     const bool chosen = IsToBePurged(record, today, daysThreshold);
                     Tell(observer, counts, r, record, chosen, chosen && record.DeletedFlag() == 0);
                 });
    return counts;
}

// The purge's face as a listener of the writer: counts each record walked and tells the
// observer. A record already deleted that qualifies is counted as chosen (the screen's count),
// though this run did not write it.
class PurgeFace final : public WriteListener {
  public:
    PurgeFace(PurgeObserver& observer, Date today, double daysThreshold)
        : observer_(observer), today_(today), days_(daysThreshold) {}
    // Counts and tells a record walked.
    void Seen(int64_t r, const ProfileRecord& before, const ProfileRecord& after,
              bool written) override {
        Tell(observer_, counts, r, after,
             written || (before.DeletedFlag() != 0 && IsToBePurged(before, today_, days_)),
             written);
    }
    // Tells the observer the rebuild begins.
    void Rebuilding() override { observer_.Rebuilding(); }
    // Tells the observer how far the rebuild's copy got.
    void RebuildCopied(int64_t recordsRead) override { observer_.Copied(recordsRead); }

    PurgeCounts counts;

  private:
    PurgeObserver& observer_;
    Date today_;
    double days_;
};

} // namespace

// The whole purge once the days are known: the turn, the pass and its log lines, the rebuild.
PurgeCounts RunPurge(Session& context, double daysThreshold, PurgeMode mode,
                     PurgeObserver& observer) {
    if (mode == PurgeMode::DryRun) return DryPass(context, daysThreshold, observer);
    const Date today = context.clock.Today();
    AuditListener log(context, "purge");
    PurgeFace face(observer, today, daysThreshold);
    WriteSession writer(context.changes, context.rebuildSettings, TurnTaking::BeforeReading,
                        context.missingProfile, {&log, &face});
    const int64_t count = writer.RecordCount();
    observer.Opened(count);
    // Under the lock, a record is marked only while it still qualifies and is not yet deleted.
    const RecordChange mark{fields::deletedFlag, [&](int64_t, ProfileRecord& record) {
                                if (record.DeletedFlag() != 0) return false;
                                if (!IsToBePurged(record, today, daysThreshold)) return false;
                                record.SetDeletedFlag(1);
                                return true;
                            }};
    try {
        writer.ChangeEach(count, mark);
    } catch (...) {
        LogPurge(context, daysThreshold, face.counts.read, face.counts.marked, false);
        throw;
    }
    LogPurge(context, daysThreshold, face.counts.read, face.counts.marked);
    // Records deleted before this run count too: the rebuild drops them.
    if (face.counts.purged != 0) face.counts.kept = writer.Rebuild();
    face.counts.backedUp = writer.BackedUp();
    writer.Finish();
    return face.counts;
}

} // namespace quimbret
