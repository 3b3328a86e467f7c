#pragma once
// The rebuild of KELVARO.USR that drops the records marked deleted.

#include <cstdint>
#include <functional>

namespace quimbret {

class Console;
class RecordFiles;
struct ProfileRecord;

// How a rebuild copies; the program uses the defaults, tests shrink them.
struct RebuildSettings {
    int64_t chunkRecords = 256; // records read (and checked) per call
    int maxAttempts = 5; // copies tried while other programs keep putting another file in its place
    int maxLooks = 8;    // looks taking in other programs' writes before the file counts as busy
    // Called after each chunk of a copy with the attempt (from 1) and the records read so far.
    std::function<void(int attempt, int64_t recordsRead)> afterChunk;
    // Called after each look that took other programs' writes into the copy (from 1).
    std::function<void(int look)> afterLook;
};

// Shows the notice on row 23 and replaces KELVARO.USR by a copy holding only the
// records not marked deleted; returns how many records it kept. Precondition: no file is open.
int64_t RebuildProfileFile(Console& console, RecordFiles& files, ProfileRecord& currentRecord);
// The same with settings of its own.
int64_t RebuildProfileFile(Console& console, RecordFiles& files, ProfileRecord& currentRecord,
                           const RebuildSettings& settings);

} // namespace quimbret
