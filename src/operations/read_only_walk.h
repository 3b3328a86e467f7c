#pragma once
// The walk of a dry run: KELVARO.USR opened for reading only (a missing file is no records and
// is not created), each whole record read in order up to where the file ends now, and nothing
// written. The dry runs of the purge, the reset and the named changes tell their lines from it.

#include <cstdint>
#include <functional>

namespace quimbret {

struct ProfileRecord;

// Opens KELVARO.USR for reading, tells opened the record count, then calls each for every
// record read, in order; stops where the file ends now.
void WalkReadOnly(const std::function<void(int64_t count)>& opened,
                  const std::function<void(int64_t r, const ProfileRecord& record)>& each);

} // namespace quimbret
