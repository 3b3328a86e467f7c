// Review's D and U for every live profile of one name, without a screen.

#include "operations/named_change.h"

#include <map>
#include <optional>

#include "data/backup.h"
#include "data/profile_file.h"
#include "data/profile_record.h"
#include "data/rebuild.h"
#include "operations/audit.h"
#include "operations/context.h"
#include "operations/profile_name.h"
#include "system/errors.h"

namespace quimbret {

namespace {

// The field a kind of change sets.
Field SpanOf(NamedChangeKind kind) {
    return kind == NamedChangeKind::Delete ? fields::deletedFlag : fields::pictureFile;
}

// Sets the change's field in a record.
void Apply(NamedChangeKind kind, const std::string& stored, ProfileRecord& record) {
    if (kind == NamedChangeKind::Delete)
        record.SetDeletedFlag(1);
    else
        StoreText(record, fields::pictureFile, stored);
}

// True when a record is one the change is for: live, and named exactly so.
bool IsFor(const ProfileRecord& record, const std::string& name) {
    return record.DeletedFlag() == 0 && NameIs(record, name);
}

// Logs a change written to record r, as Review logs its D and U.
void LogChange(Session& context, NamedChangeKind kind, int64_t r, const ProfileRecord& before,
               const ProfileRecord& after, std::string_view operation) {
    if (kind == NamedChangeKind::Delete)
        LogDeleted(context, r, after, operation);
    else
        LogPicture(context, r, after, FieldText(before, fields::pictureFile), operation);
}

// Tells which profiles the change is for, reading only; nothing is written or created.
NamedChangeCounts DryRun(NamedChangeKind kind, const std::string& name, const std::string& stored,
                         NamedChangeObserver& observer) {
    NamedChangeCounts counts;
    std::optional<ProfileFile> file = ProfileFile::OpenForReading();
    const int64_t count = file ? file->RecordCount() : 0;
    observer.Opened(count);
    ProfileRecord record;
    for (int64_t r = 1; r <= count; ++r) {
        if (!file->ReadRecord(r, record)) break; // the file ends here now
        counts.read = r;
        observer.Read(r);
        if (!IsFor(record, name)) continue;
        ProfileRecord after = record;
        Apply(kind, stored, after);
        ++counts.changed;
        observer.Changed(r, record, after);
    }
    if (file) file->Close();
    return counts;
}

} // namespace

// Changes every live profile named exactly name, then rebuilds after a deletion.
NamedChangeCounts RunNamedChange(Session& context, NamedChangeKind kind, const std::string& name,
                                 const std::string& stored, ChangeMode mode,
                                 NamedChangeObserver& observer) {
    if (mode == ChangeMode::DryRun) return DryRun(kind, name, stored, observer);
    const std::string_view operation = kind == NamedChangeKind::Delete ? "delete" : "picture";
    NamedChangeCounts counts;
    ProfileFile file = ProfileFile::OpenShared(context.changes);
    const int64_t count = file.RecordCount();
    observer.Opened(count);
    // The record as read under the lock, before the change: the last decision taken on a record
    // is the one written.
    std::map<int64_t, ProfileRecord> before;
    const RecordChange change{SpanOf(kind), [&](int64_t r, ProfileRecord& record) {
                                  if (!IsFor(record, name)) return false;
                                  before[r] = record;
                                  Apply(kind, stored, record);
                                  return true;
                              }};
    file.ChangeEach(count, change, [&](int64_t r, const ProfileRecord& record, bool changed) {
        counts.read = r;
        observer.Read(r);
        if (!changed) return;
        ++counts.changed;
        LogChange(context, kind, r, before[r], record, operation);
        observer.Changed(r, before[r], record);
        before.erase(r);
    });
    if (kind == NamedChangeKind::Delete && counts.changed != 0) {
        observer.Rebuilding();
        counts.kept = ForFile(ProfileFileName,
                              [&] { return RebuildProfileFile(file, context.rebuildSettings); });
        LogRebuild(context, *counts.kept, file.BackedUp() ? BackupFileName : std::string_view{});
    }
    file.Close();
    return counts;
}

} // namespace quimbret
