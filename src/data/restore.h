#pragma once
// Putting the backup back: KELVARO.BAK takes the place of KELVARO.USR by the replacement
// protocol, and the file it replaces is kept as the new KELVARO.BAK, so a restore undoes
// itself the same way.

#include <cstdint>

#include "files/file_replacement.h"

namespace quimbret {

class ProfileFile;

// Puts KELVARO.BAK (beside the file KELVARO.USR leads to) in the place of KELVARO.USR and keeps
// the replaced file as KELVARO.BAK; returns the records put back. A missing backup, or one
// that is not whole records, is refused with nothing changed.
// The caller holds the file open and holds the writing turn (data/write_session.h).
int64_t RestoreProfileFile(ProfileFile& file, const ReplacementSettings& settings = {});

} // namespace quimbret
