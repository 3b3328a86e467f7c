#pragma once
// The byte ranges of a shared record file that the program locks with open-file-description
// locks. Records lie below RecordLocksEnd: a change locks its record's bytes there, and the
// rebuild's last look locks all of it, so other programs' record locks hold both off. One byte
// past that range stands for the whole file: the writing operation that holds it is the only
// one, and no record lock of another program ever waits on it.

#include <cstdint>

namespace quimbret {

// The end of the range where records (and their locks) may lie.
inline constexpr int64_t RecordLocksEnd = int64_t{1} << 62;
// The one byte whose write lock says "a writing operation is under way on this file".
inline constexpr int64_t OperationLockOffset = RecordLocksEnd;

} // namespace quimbret
