// Reset questions: blank every live profile's answers, mark it reset and inactive.

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "data/profile_file.h"
#include "data/profile_record.h"
#include "data/write_session.h"
#include "operations/audit.h"
#include "operations/context.h"
#include "operations/counter_row.h"
#include "operations/operations.h"
#include "operations/read_only_walk.h"

namespace quimbret {

namespace {

constexpr CounterRow Counters = ResetCounters;
constexpr std::string_view EndPrompt = " Press ENTER to Continue ";

// Blanks all 38 answers of a record, marks it reset and makes it inactive.
void ResetRecord(ProfileRecord& record) {
    record.SetActiveFlag(0);
    StoreText(record, fields::resetMark, "Y");
    // The 38 answers lie end to end, so blanking the whole stretch blanks each of them.
    StoreText(record, fields::answers, "");
}

// What a reset writes: the answers, the active word and the reset mark, each as a span of its
// own. The deleted word and the gaps between them are never written, so a deletion another
// program makes between the reset's read and its write stays.
const ChangeSpans ResetSpans{fields::answers, fields::activeFlag, fields::resetMark};

// The reset's listener: tells the observer of each record read and each reset.
class ResetFace final : public WriteListener {
  public:
    explicit ResetFace(ResetObserver& observer) : observer_(observer) {}
    // Counts and tells a record walked.
    void Seen(int64_t r, const ProfileRecord&, const ProfileRecord& after, bool written) override {
        counts.read = r;
        observer_.Read(r);
        if (written) observer_.Reset(r, ++counts.reset, after);
    }

    ResetCounts counts;

  private:
    ResetObserver& observer_;
};

} // namespace

// The change of a record a reset makes, taken on the record as read under its lock.
RecordChange ResetChange() {
    return {ResetSpans, [](int64_t, ProfileRecord& record) {
                if (record.DeletedFlag() != 0) return false;
                ResetRecord(record);
                return true;
            }};
}

namespace {

// Tells the live records a reset would change, reading only; nothing is written or created.
ResetCounts DryReset(ResetObserver& observer) {
    ResetCounts counts;
    WalkReadOnly([&](int64_t count) { observer.Opened(count); },
                 [&](int64_t r, const ProfileRecord& record) {
                     counts.read = r;
                     observer.Read(r);
                     if (record.DeletedFlag() != 0) return;
                     ProfileRecord after = record;
                     ResetRecord(after);
                     observer.Reset(r, ++counts.reset, after);
                 });
    return counts;
}

} // namespace

// The whole reset: the turn, the walk with its log lines, the line of counts.
ResetCounts RunReset(Session& context, ChangeMode mode, ResetObserver& observer) {
    if (mode == ChangeMode::DryRun) return DryReset(observer);
    AuditListener log(context, "reset");
    ResetFace face(observer);
    WriteSession writer(context.changes, context.rebuildSettings, TurnTaking::BeforeReading,
                        context.missingProfile, {&log, &face});
    const int64_t count = writer.RecordCount();
    observer.Opened(count);
    try {
        writer.ChangeEach(count, ResetChange());
    } catch (...) {
        LogReset(context, face.counts.read, face.counts.reset, false);
        throw;
    }
    writer.Finish();
    LogReset(context, face.counts.read, face.counts.reset);
    return face.counts;
}

namespace {

// The reset's counters on row 15: the record just read and the records reset so far.
class ResetScreen final : public ResetObserver {
  public:
    explicit ResetScreen(Console& console) : console_(console) {}
    // Prints the counters' labels, placed for the file's record count.
    void Opened(int64_t count) override {
        row_ = FitCounterRow(Counters, count);
        console_.SetColours(13, 0);
        console_.MoveCursor(15, row_.labelCol);
        console_.PrintText(CounterHeader(row_), true);
    }
    // Shows the number of the record just read.
    void Read(int64_t r) override {
        console_.SetColours(15, 0);
        console_.MoveCursor(15, row_.firstNumberCol);
        console_.PrintNumber(r, false);
    }
    // Shows the number of records reset so far.
    void Reset(int64_t, int64_t resetCount, const ProfileRecord&) override {
        console_.SetColours(15, 0);
        console_.MoveCursor(15, SecondNumberCol(row_));
        console_.PrintNumber(resetCount, true);
    }

  private:
    Console& console_;
    CounterRow row_ = Counters;
};

} // namespace

// Menu choice 3: blank every live profile's answers.
void ResetQuestions(Context& context) {
    Console& console = context.console;
    ResetScreen screen(console);
    RunReset(context, ChangeMode::Write, screen);
    console.SetColours(15, 4);
    console.PrintCentered(18, EndPrompt);
    console.ReadLine();
}

} // namespace quimbret
