#pragma once
// The notice that stands on row 23 while KELVARO.USR is rebuilt, and the rebuild behind it.

#include <cstdint>

#include "data/rebuild.h"

namespace quimbret {

class Console;
class ProfileFile;

// Shows the rebuild's notice on row 23, leaving the colours at 15 on 4.
void ShowRebuildNotice(Console& console);
// Shows the notice, then rebuilds KELVARO.USR with the settings; returns the number of records
// kept.
int64_t RebuildWithNotice(Console& console, ProfileFile& file,
                          const RebuildSettings& settings = {});

} // namespace quimbret
