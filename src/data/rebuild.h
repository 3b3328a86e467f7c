#pragma once
// The rebuild of KELVARO.USR that drops the records marked deleted.

#include <cstdint>
#include <functional>

#include "files/shared_file_replacement.h"

namespace quimbret {

class ProfileFile;

// How a rebuild copies and waits; the program uses the defaults, tests shrink them. The
// replacement's own settings (waits, looks, hooks between its steps) come with it.
struct RebuildSettings : ReplacementSettings {
    int64_t chunkRecords = 256; // records read (and checked) per call
    int maxAttempts = 5;        // copies tried while other programs put another file at the name
    // Called after each chunk of a copy with the attempt (from 1) and the records read so far.
    std::function<void(int attempt, int64_t recordsRead)> afterChunk;
};

// Replaces KELVARO.USR by a copy holding only the records not marked deleted; returns the
// number of records kept. The caller's open file is the one copied while it is the file at the
// name. Nothing is shown: the caller puts up the notice.
int64_t RebuildProfileFile(ProfileFile& file, const RebuildSettings& settings = {});

} // namespace quimbret
