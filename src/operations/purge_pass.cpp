// The purge pass: one walk over KELVARO.USR that both faces of the purge run, then the rebuild.

#include "operations/purge_pass.h"

#include <optional>

#include "data/backup.h"
#include "data/profile_file.h"
#include "data/profile_record.h"
#include "data/rebuild.h"
#include "operations/audit.h"
#include "operations/context.h"
#include "operations/profile_age.h"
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
    std::optional<ProfileFile> file = ProfileFile::OpenForReading();
    const int64_t count = file ? file->RecordCount() : 0;
    observer.Opened(count);
    const Date today = context.clock.Today();
    ProfileRecord record;
    for (int64_t r = 1; r <= count; ++r) {
        if (!file->ReadRecord(r, record)) break; // the file ends here now
        const bool chosen = IsToBePurged(record, today, daysThreshold);
        Tell(observer, counts, r, record, chosen, chosen && record.DeletedFlag() == 0);
    }
    if (file) file->Close();
    return counts;
}

} // namespace

// Goes once through KELVARO.USR, choosing, marking and counting the records to purge. A record
// already deleted is counted as chosen but not written or logged: this run did not change it.
PurgeCounts PurgePass(Session& context, ProfileFile& file, double daysThreshold,
                      PurgeObserver& observer) {
    PurgeCounts counts;
    const int64_t count = file.RecordCount();
    observer.Opened(count);
    const Date today = context.clock.Today();
    // Under the lock, a record is marked only while it still qualifies and is not yet deleted.
    const RecordChange mark{fields::deletedFlag, [&](int64_t, ProfileRecord& record) {
                                if (record.DeletedFlag() != 0) return false;
                                if (!IsToBePurged(record, today, daysThreshold)) return false;
                                record.SetDeletedFlag(1);
                                return true;
                            }};
    file.ChangeEach(count, mark, [&](int64_t r, const ProfileRecord& record, bool changed) {
        if (changed) LogPurgedProfile(context, r, record);
        Tell(observer, counts, r, record,
             changed || (record.DeletedFlag() != 0 && IsToBePurged(record, today, daysThreshold)),
             changed);
    });
    counts.backedUp = file.BackedUp();
    return counts;
}

// The whole purge once the days are known: the pass, its log lines, and the rebuild; the file
// stays open, holding the operation lock, until the rebuild has ended.
PurgeCounts RunPurge(Session& context, double daysThreshold, PurgeMode mode,
                     PurgeObserver& observer) {
    if (mode == PurgeMode::DryRun) return DryPass(context, daysThreshold, observer);
    ProfileFile file = ProfileFile::OpenShared(context.changes);
    PurgeCounts counts = PurgePass(context, file, daysThreshold, observer);
    LogPurge(context, daysThreshold, counts.read, counts.marked);
    if (counts.purged != 0) {
        // Records deleted before this run count too: the rebuild is a change of its own, taken
        // as the only writing operation on the file and after the backup.
        file.BeginChanges();
        counts.backedUp = file.BackedUp();
        observer.Rebuilding();
        counts.kept = ForFile(ProfileFileName,
                              [&] { return RebuildProfileFile(file, context.rebuildSettings); });
        LogRebuild(context, *counts.kept, counts.backedUp ? BackupFileName : std::string_view{});
    }
    file.Close();
    return counts;
}

} // namespace quimbret
