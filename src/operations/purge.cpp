// Purge, menu choice 2: ask for the days and run the purge pass with its counters on the screen.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/numbers.h"
#include "data/profile_record.h"
#include "operations/context.h"
#include "operations/counter_row.h"
#include "operations/letters.h"
#include "operations/operations.h"
#include "operations/purge_pass.h"
#include "operations/rebuild_notice.h"

namespace quimbret {

namespace {

constexpr std::string_view Title = " PURGE PROFILE DATABASE ";
constexpr std::string_view DaysQuestion =
    " Purge Profiles that are more than      days old or older ";
constexpr std::string_view ConfirmQuestion = "Is this Correct? <Y/N>: ";
constexpr CounterRow Counters = PurgeCounters;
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

// The purge's counters on row 15: the record just read and the records purged so far, where
// the file's record count lets them stand.
class PurgeScreen final : public PurgeObserver {
  public:
    explicit PurgeScreen(Console& console) : console_(console) {}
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
    // Shows the number of records purged so far.
    void Chosen(int64_t, int64_t purgedCount, const ProfileRecord&) override {
        console_.SetColours(15, 0);
        console_.MoveCursor(15, SecondNumberCol(row_));
        console_.PrintNumber(purgedCount, false);
    }

    // Puts up the rebuild's notice on row 23.
    void Rebuilding() override { ShowRebuildNotice(console_); }

  private:
    Console& console_;
    CounterRow row_ = Counters;
};

} // namespace

// Menu choice 2: mark deleted the inactive profiles and those older than a number of days.
void PurgeProfiles(Context& context) {
    Console& console = context.console;
    const std::optional<double> daysThreshold = AskDays(console);
    if (!daysThreshold) return;

    console.SetColours(7, 0);
    console.ClearRow(12);
    console.PrintText("", true);
    PurgeScreen screen(console);
    RunPurge(context, *daysThreshold, PurgeMode::Mark, screen);

    console.SetColours(7, 0);
    console.ClearRow(23);
    console.SetColours(15, 4);
    console.PrintCentered(23, EndPrompt);
    // The key that ends the wait stays for the menu's choice prompt.
    console.WaitForKeyPress(EndWaitSeconds);
}

} // namespace quimbret
