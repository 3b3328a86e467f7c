#pragma once
// Putting the backup back: KELVARO.BAK takes the place of KELVARO.USR by the replacement
// protocol, and the file it replaces is kept as the new KELVARO.BAK, so a restore undoes
// itself the same way.

#include <cstdint>
#include <string>

#include "files/shared_file_replacement.h"

namespace quimbret {

class ProfileFile;

// What a restore put back, and where the replaced file stands.
struct RestoreResult {
    int64_t records = 0;
    // The name, beside the new KELVARO.USR, the replaced file stands under: the backup's name,
    // or TEMP where it could not be renamed (told on standard error as a warning).
    std::string replacedFileName;
};

// Puts KELVARO.BAK (beside the file KELVARO.USR leads to) in the place of KELVARO.USR and keeps
// the replaced file as KELVARO.BAK; returns the records put back and where the replaced file
// is. A missing backup, or one that is not whole records, is refused with nothing changed.
// The caller holds the file open and holds the writing turn (data/write_session.h).
RestoreResult RestoreProfileFile(ProfileFile& file, const ReplacementSettings& settings = {});

} // namespace quimbret
