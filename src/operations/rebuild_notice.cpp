#include "operations/rebuild_notice.h"

#include <string_view>

#include "console/console.h"
#include "data/profile_file.h"
#include "data/rebuild.h"

namespace quimbret {

namespace {
constexpr std::string_view Notice = " Creating NEW KELVARO.USR File ";
constexpr int NoticeRow = 23;
} // namespace

// Shows the rebuild's notice on row 23, leaving the colours at 15 on 4.
void ShowRebuildNotice(Console& console) {
    console.SetColours(7, 0);
    console.ClearRow(NoticeRow);
    console.SetColours(15, 4);
    console.PrintCentered(NoticeRow, Notice);
    console.Refresh(); // the copy prints nothing: show the notice while it runs
}

// Shows the notice, then rebuilds KELVARO.USR; returns the number of records kept.
int64_t RebuildWithNotice(Console& console, ProfileFile& file, const RebuildSettings& settings) {
    ShowRebuildNotice(console);
    return RebuildProfileFile(file, settings);
}

} // namespace quimbret
