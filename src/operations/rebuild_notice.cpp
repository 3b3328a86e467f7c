// The notice on row 23 while KELVARO.USR is rebuilt.

#include "operations/rebuild_notice.h"

#include <string_view>

#include "console/console.h"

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

} // namespace quimbret
