// Reset questions: blank every live profile's answers, mark it reset and inactive.

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "data/backup.h"
#include "data/profile_record.h"
#include "data/record_file.h"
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

} // namespace

// Menu choice 3: blank every live profile's answers.
void ResetQuestions(Context& context) {
    Console& console = context.console;
    RecordFiles& files = context.files;
    ProfileRecord& record = context.currentRecord;
    int64_t resetCount = 0;
    BackupOnce backup(context.keepBackup);
    files.OpenRecordFile("KELVARO.USR", ProfileChannel);
    const int64_t count = files.RecordCount(ProfileChannel);
    const CounterRow counters = FitCounterRow(Counters, count);
    console.SetColours(13, 0);
    console.MoveCursor(15, counters.labelCol);
    console.PrintText(CounterHeader(counters), true);
    for (int64_t r = 1; r <= count; ++r) {
        console.SetColours(15, 0);
        console.MoveCursor(15, counters.firstNumberCol);
        console.PrintNumber(r, false);
        files.ReadRecord(ProfileChannel, r, record);
        if (record.DeletedFlag() != 0) continue;
        ResetRecord(record);
        backup.BeforeFirstWrite(files, ProfileChannel);
        files.WriteRecord(ProfileChannel, r, record);
        ++resetCount;
        console.SetColours(15, 0);
        console.MoveCursor(15, SecondNumberCol(counters));
        console.PrintNumber(resetCount, true);
    }
    files.CloseAllFiles();
    LogReset(context, count, resetCount);
    console.SetColours(15, 4);
    console.PrintCentered(18, EndPrompt);
    console.ReadLine();
}

} // namespace quimbret
