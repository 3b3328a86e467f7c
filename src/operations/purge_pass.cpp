// The purge pass: one walk over KELVARO.USR that both faces of the purge run, then the rebuild.

#include "operations/purge_pass.h"

#include "data/backup.h"
#include "data/profile_record.h"
#include "data/record_file.h"
#include "operations/audit.h"
#include "operations/context.h"
#include "operations/profile_age.h"
#include "operations/rebuild_notice.h"
#include "system/errors.h"

namespace quimbret {

namespace {

constexpr std::string_view ProfileFileName = "KELVARO.USR";

// Opens KELVARO.USR as the mode needs it; false when a dry run finds no file.
bool OpenForPass(RecordFiles& files, PurgeMode mode) {
    if (mode == PurgeMode::DryRun)
        return files.OpenRecordFileForReading(ProfileFileName, ProfileChannel);
    files.OpenRecordFile(ProfileFileName, ProfileChannel);
    return true;
}

// True when a record is to be purged: inactive, or older than the threshold in days.
bool IsToBePurged(const ProfileRecord& record, Date today, double daysThreshold) {
    if (record.ActiveFlag() == 0) return true;
    return IsOlderThan(FieldView(record, fields::profileDate), today, daysThreshold);
}

} // namespace

// Goes once through KELVARO.USR, choosing, marking and counting the records to purge.
PurgeCounts PurgePass(Context& context, double daysThreshold, PurgeMode mode,
                      PurgeObserver& observer) {
    RecordFiles& files = context.files;
    ProfileRecord& record = context.currentRecord;
    PurgeCounts counts;
    const bool open = OpenForPass(files, mode);
    const int64_t count = open ? files.RecordCount(ProfileChannel) : 0;
    observer.Opened(count);
    const Date today = context.clock.Today();
    BackupOnce backup(context.keepBackup);
    for (int64_t r = 1; r <= count; ++r) {
        files.ReadRecord(ProfileChannel, r, record);
        counts.read = r;
        observer.Read(r);
        if (!IsToBePurged(record, today, daysThreshold)) continue;
        ++counts.purged;
        observer.Chosen(r, counts.purged, record);
        if (mode == PurgeMode::Mark) {
            record.SetDeletedFlag(1);
            backup.BeforeFirstWrite(files, ProfileChannel);
            files.WriteRecord(ProfileChannel, r, record);
            LogPurgedProfile(context, r, record);
        }
        observer.Purged(r, record);
    }
    files.CloseAllFiles();
    counts.backedUp = backup.Kept();
    return counts;
}

// The whole purge once the days are known: the pass, its log lines, and the rebuild.
PurgeCounts RunPurge(Context& context, double daysThreshold, PurgeMode mode,
                     PurgeObserver& observer) {
    PurgeCounts counts = PurgePass(context, daysThreshold, mode, observer);
    if (mode == PurgeMode::DryRun) return counts;
    LogPurge(context, daysThreshold, counts.read, counts.purged);
    if (counts.purged != 0) {
        counts.kept = ForFile(ProfileFileName, [&] {
            return RebuildWithNotice(context.console, context.files, context.rebuildSettings);
        });
        LogRebuild(context, *counts.kept, counts.backedUp ? BackupFileName : std::string_view{});
    }
    return counts;
}

} // namespace quimbret
