#pragma once
// The notice that stands on row 23 while KELVARO.USR is rebuilt.

namespace quimbret {

class Console;

// Shows the rebuild's notice on row 23, leaving the colours at 15 on 4.
void ShowRebuildNotice(Console& console);

} // namespace quimbret
