#pragma once
// The maintenance operations of the main menu and the profile screen.

#include <cstdint>

#include "operations/change_mode.h"

namespace quimbret {

struct Context;
struct Session;
struct RecordChange;
struct ProfileRecord;

// What a reset pass reports, record by record. Every call has a default that does nothing.
class ResetObserver {
  public:
    virtual ~ResetObserver() = default;
    // KELVARO.USR is open and holds count whole records.
    virtual void Opened(int64_t /*count*/) {}
    // Record r was read (called for each record, so a face can show progress).
    virtual void Read(int64_t /*r*/) {}
    // Record r was reset (in a dry run: would be), the resetCount-th of the pass; the record as
    // written.
    virtual void Reset(int64_t /*r*/, int64_t /*resetCount*/, const ProfileRecord& /*record*/) {}
};

// Clears the screen and draws the banner, the labels and the picture line of currentRecord.
void ShowProfile(Context& context);
// Draws the answers of currentRecord beside the labels.
void ShowAnswers(Context& context);
// Menu choice 1: find profiles by name, show each, delete or set its picture.
void ReviewProfiles(Context& context);
// Menu choice 2: mark deleted the inactive profiles and those older than a number of days.
void PurgeProfiles(Context& context);
// What a reset pass did.
struct ResetCounts {
    int64_t read = 0;  // records read, up to where the file ended
    int64_t reset = 0; // records reset by this pass
};

// The change a reset makes to a record still live under its lock: the 38 answers blanked, the
// active word 0 and the reset mark "Y", each written as a span of its own.
RecordChange ResetChange();
// The whole reset as one writing operation (data/write_session.h): the turn, one walk over
// KELVARO.USR resetting every record still live under its lock, a log line for each record
// reset and one of counts (on a failure too). Nothing is rebuilt. A dry run opens the file for
// reading only and tells the live records, changing and logging nothing.
ResetCounts RunReset(Session& context, ChangeMode mode, ResetObserver& observer);
// Menu choice 3: blank every live profile's answers.
void ResetQuestions(Context& context);

} // namespace quimbret
