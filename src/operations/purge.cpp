// Purge: mark deleted the inactive profiles and those older than a number of days, then rebuild.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/numbers.h"
#include "data/profile_record.h"
#include "data/rebuild.h"
#include "data/record_file.h"
#include "operations/context.h"
#include "operations/letters.h"
#include "operations/operations.h"
#include "operations/profile_age.h"

namespace quimbret {

namespace {

constexpr std::string_view Title = " PURGE PROFILE DATABASE ";
constexpr std::string_view DaysQuestion =
    " Purge Profiles that are more than      days old or older ";
constexpr std::string_view ConfirmQuestion = "Is this Correct? <Y/N>: ";
constexpr std::string_view CounterHeader = "Profiles Read:           Profiles Purged:";
constexpr std::string_view EndPrompt = " Press ENTER for Main Menu ";
constexpr double EndWaitSeconds = 9999;

// Shows the entry screen until a confirmed number of days is typed; nullopt for an empty text.
std::optional<double> AskDays(Console& console) {
    for (;;) {
        console.ClearScreen();
        console.SetColours(15, 1);
        console.PrintCentered(1, Title);
        console.SetColours(7, 0);
        console.PrintCentered(10, DaysQuestion);
        console.SetColours(13, 0);
        console.MoveCursor(10, 47);
        const std::string daysText = console.ReadLine();
        const std::optional<double> days = ParseNumber(daysText);
        if (daysText.empty()) return std::nullopt;
        // A number beyond the range of a double asks again, with nothing opened.
        if (!days) continue;

        console.SetColours(14, 0);
        console.PrintCentered(12, ConfirmQuestion);
        if (UpperLetters(console.ReadLine()) == "Y") return days;
    }
}

// True when the record in memory is to be purged: inactive, or older than the threshold.
bool IsToBePurged(const ProfileRecord& record, Date today, double daysThreshold) {
    if (record.ActiveFlag() == 0) return true;
    return IsOlderThan(FieldView(record, fields::profileDate), today, daysThreshold);
}

// Goes once through KELVARO.USR, marking and counting the records to purge; returns the count.
int64_t PurgePass(Context& context, double daysThreshold) {
    Console& console = context.console;
    RecordFiles& files = context.files;
    ProfileRecord& record = context.currentRecord;
    files.OpenRecordFile("KELVARO.USR", ProfileChannel);
    console.SetColours(13, 0);
    console.MoveCursor(15, 20);
    console.PrintText(CounterHeader, true);
    const int64_t count = files.RecordCount(ProfileChannel);
    const Date today = context.clock.Today();
    int64_t purgedCount = 0;
    for (int64_t r = 1; r <= count; ++r) {
        files.ReadRecord(ProfileChannel, r, record);
        console.SetColours(15, 0);
        console.MoveCursor(15, 35);
        console.PrintNumber(r, false);
        if (!IsToBePurged(record, today, daysThreshold)) continue;
        ++purgedCount;
        console.SetColours(15, 0);
        console.MoveCursor(15, 61);
        console.PrintNumber(purgedCount, false);
        record.SetDeletedFlag(1);
        files.WriteRecord(ProfileChannel, r, record);
    }
    files.CloseAllFiles();
    return purgedCount;
}

} // namespace

// Menu choice 2: mark deleted the inactive profiles and those older than a number of days.
void PurgeProfiles(Context& context) {
    Console& console = context.console;
    const std::optional<double> daysThreshold = AskDays(console);
    if (!daysThreshold) return;

    console.SetColours(7, 0);
    console.ClearRow(12);
    console.PrintText("", true);
    const int64_t purgedCount = PurgePass(context, *daysThreshold);
    if (purgedCount != 0) RebuildProfileFile(console, context.files, context.currentRecord);

    console.SetColours(7, 0);
    console.ClearRow(23);
    console.SetColours(15, 4);
    console.PrintCentered(23, EndPrompt);
    // The key that ends the wait stays for the menu's choice prompt.
    console.WaitForKeyPress(EndWaitSeconds);
}

} // namespace quimbret
