// Review's D and U for every live profile of one name, without a screen.

#include "operations/named_change.h"

#include <optional>

#include "data/profile_file.h"
#include "data/profile_record.h"
#include "data/write_session.h"
#include "operations/audit.h"
#include "operations/context.h"
#include "operations/profile_name.h"
#include "operations/read_only_walk.h"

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

// Tells which profiles the change is for, reading only; nothing is written or created.
NamedChangeCounts DryRun(NamedChangeKind kind, const std::string& name, const std::string& stored,
                         NamedChangeObserver& observer) {
    NamedChangeCounts counts;
    WalkReadOnly([&](int64_t count) { observer.Opened(count); },
                 [&](int64_t r, const ProfileRecord& record) {
                     counts.read = r;
                     observer.Read(r);
                     if (record.DeletedFlag() != 0) ++counts.alreadyDeleted;
                     if (!IsFor(record, name)) return;
                     ProfileRecord after = record;
                     Apply(kind, stored, after);
                     ++counts.changed;
                     observer.Changed(r, record, after);
                 });
    return counts;
}

// The named change's listener: counts and tells the observer of each record walked.
class NamedFace final : public WriteListener {
  public:
    explicit NamedFace(NamedChangeObserver& observer) : observer_(observer) {}
    // Counts a record walked and tells the observer; a record written is a change.
    void Seen(int64_t r, const ProfileRecord& before, const ProfileRecord& after,
              bool written) override {
        counts.read = r;
        observer_.Read(r);
        if (!written && before.DeletedFlag() != 0) ++counts.alreadyDeleted;
        if (!written) return;
        ++counts.changed;
        observer_.Changed(r, before, after);
    }
    // Tells the observer the rebuild begins.
    void Rebuilding() override { observer_.Rebuilding(); }

    NamedChangeCounts counts;

  private:
    NamedChangeObserver& observer_;
};

} // namespace

// Changes every live profile named exactly name as one writing operation (the turn, the
// backup only when a change is written, a log line for each record written), then rebuilds
// after a deletion.
NamedChangeCounts RunNamedChange(Session& context, NamedChangeKind kind, const std::string& name,
                                 const std::string& stored, ChangeMode mode,
                                 NamedChangeObserver& observer) {
    if (mode == ChangeMode::DryRun) return DryRun(kind, name, stored, observer);
    AuditListener log(context, kind == NamedChangeKind::Delete ? "delete" : "picture");
    NamedFace face(observer);
    WriteSession writer(context.changes, context.rebuildSettings, TurnTaking::BeforeReading,
                        context.missingProfile, {&log, &face});
    const int64_t count = writer.RecordCount();
    observer.Opened(count);
    // Decided again on each record as read under its lock: a profile renamed or deleted by
    // another program since the look is not changed.
    writer.ChangeEach(count, {SpanOf(kind), [&](int64_t, ProfileRecord& record) {
                                  if (!IsFor(record, name)) return false;
                                  Apply(kind, stored, record);
                                  return true;
                              }});
    if (kind == NamedChangeKind::Delete && face.counts.changed != 0)
        face.counts.kept = writer.Rebuild();
    writer.Finish();
    return face.counts;
}

} // namespace quimbret
