#pragma once
// Review's D and U without a screen, for every live profile of one name: the --delete and
// --picture commands. Each profile is found by the exact-name rule (operations/profile_name.h)
// and changed through the change routine, the decision taken again under the record's lock, so
// a profile renamed or deleted by another program meanwhile is not changed. A deletion is
// followed by the rebuild, as Review's is.

#include <cstdint>
#include <optional>
#include <string>

#include "operations/change_mode.h"

namespace quimbret {

struct Session;
struct ProfileRecord;

// What the change of a named profile is.
enum class NamedChangeKind { Delete, Picture };

// What a named change reports, record by record. Every call has a default that does nothing.
class NamedChangeObserver {
  public:
    virtual ~NamedChangeObserver() = default;
    // KELVARO.USR is open and holds count whole records.
    virtual void Opened(int64_t /*count*/) {}
    // Record r was read (called for each record, so a face can show progress).
    virtual void Read(int64_t /*r*/) {}
    // Record r was changed from before to after (in a dry run: would be).
    virtual void Changed(int64_t /*r*/, const ProfileRecord& /*before*/,
                         const ProfileRecord& /*after*/) {}
    // The rebuild is about to begin.
    virtual void Rebuilding() {}
};

// What a named change did.
struct NamedChangeCounts {
    int64_t read = 0;            // records read
    int64_t changed = 0;         // profiles changed (or that would be)
    int64_t alreadyDeleted = 0;  // records read that were marked deleted before
    std::optional<int64_t> kept; // records the rebuild kept; nothing when no rebuild ran
};

// Deletes, or sets the picture field of (to stored, the field's new text), every live profile
// named exactly name; rebuilds the file after a deletion that marked a profile. A dry run opens
// the file for reading only and changes, logs and rebuilds nothing.
NamedChangeCounts RunNamedChange(Session& context, NamedChangeKind kind, const std::string& name,
                                 const std::string& stored, ChangeMode mode,
                                 NamedChangeObserver& observer);

} // namespace quimbret
