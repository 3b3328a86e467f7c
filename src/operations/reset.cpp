// Reset questions: blank every live profile's answers, mark it reset and inactive.

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "data/profile_file.h"
#include "data/profile_record.h"
#include "operations/audit.h"
#include "operations/context.h"
#include "operations/counter_row.h"
#include "operations/operations.h"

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

// What a reset writes: from the first answer to the reset mark. The gaps between them are
// written as read under the record's lock, so one write covers the three fields; the deleted
// word lies inside too and is written as read, so a deletion made meanwhile stays.
constexpr Field ResetSpan{fields::answers.offset, fields::resetMark.offset +
                                                      fields::resetMark.width -
                                                      fields::answers.offset};

} // namespace

// Goes once through the open KELVARO.USR, resetting every record still live under its lock;
// the observer hears of each record read and each reset.
ResetCounts ResetPass(ProfileFile& file, int64_t count, ResetObserver& observer) {
    ResetCounts counts;
    const RecordChange reset{ResetSpan, [](int64_t, ProfileRecord& record) {
                                 if (record.DeletedFlag() != 0) return false;
                                 ResetRecord(record);
                                 return true;
                             }};
    counts.read = file.ChangeEach(count, reset, [&](int64_t r, const ProfileRecord&, bool changed) {
        observer.Read(r);
        if (changed) observer.Reset(r, ++counts.reset);
    });
    return counts;
}

namespace {

// The reset's counters on row 15: the record just read and the records reset so far.
class ResetScreen final : public ResetObserver {
  public:
    ResetScreen(Console& console, CounterRow row) : console_(console), row_(row) {}
    // Shows the number of the record just read.
    void Read(int64_t r) override {
        console_.SetColours(15, 0);
        console_.MoveCursor(15, row_.firstNumberCol);
        console_.PrintNumber(r, false);
    }
    // Shows the number of records reset so far.
    void Reset(int64_t, int64_t resetCount) override {
        console_.SetColours(15, 0);
        console_.MoveCursor(15, SecondNumberCol(row_));
        console_.PrintNumber(resetCount, true);
    }

  private:
    Console& console_;
    CounterRow row_;
};

} // namespace

// Menu choice 3: blank every live profile's answers.
void ResetQuestions(Context& context) {
    Console& console = context.console;
    ProfileFile file = ProfileFile::OpenShared(context.changes);
    const int64_t count = file.RecordCount();
    const CounterRow counters = FitCounterRow(Counters, count);
    console.SetColours(13, 0);
    console.MoveCursor(15, counters.labelCol);
    console.PrintText(CounterHeader(counters), true);
    ResetScreen screen(console, counters);
    const ResetCounts counts = ResetPass(file, count, screen);
    file.Close();
    LogReset(context, counts.read, counts.reset);
    console.SetColours(15, 4);
    console.PrintCentered(18, EndPrompt);
    console.ReadLine();
}

} // namespace quimbret
