#pragma once
// The byte ranges of a shared record file that the program locks with open-file-description
// locks. Records lie below RecordLocksEnd: a change locks its record's bytes there, and the
// rebuild's last look locks all of it, so other programs' record locks hold both off. Which
// operation may write the file is not a lock on the file at all (another program's lock to the
// end of the file would cover any byte of it): see data/write_turn.h.

#include <cstdint>

namespace quimbret {

// The end of the range where records (and their locks) may lie.
inline constexpr int64_t RecordLocksEnd = int64_t{1} << 62;

} // namespace quimbret
