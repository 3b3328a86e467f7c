// The read-only walk of the dry runs.

#include "operations/read_only_walk.h"

#include <optional>

#include "data/profile_file.h"
#include "data/profile_record.h"

namespace quimbret {

// Reads every whole record of KELVARO.USR in order without writing a byte.
void WalkReadOnly(const std::function<void(int64_t count)>& opened,
                  const std::function<void(int64_t r, const ProfileRecord& record)>& each) {
    std::optional<ProfileFile> file = ProfileFile::OpenForReading();
    const int64_t count = file ? file->RecordCount() : 0;
    opened(count);
    ProfileRecord record;
    for (int64_t r = 1; r <= count; ++r) {
        if (!file->ReadRecord(r, record)) break; // the file ends here now
        each(r, record);
    }
    if (file) file->Close();
}

} // namespace quimbret
