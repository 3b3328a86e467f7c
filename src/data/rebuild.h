#pragma once
// The rebuild of KELVARO.USR that drops the records marked deleted.

#include <chrono>
#include <cstdint>
#include <functional>

namespace quimbret {

class ProfileFile;

// How a rebuild copies; the program uses the defaults, tests shrink them.
struct RebuildSettings {
    int64_t chunkRecords = 256; // records read (and checked) per call
    int maxAttempts = 5; // copies tried while other programs keep putting another file in its place
    int maxLooks = 8;    // looks taking in other programs' writes before the lease is asked for;
                         // without a lease, before the file counts as busy
    // How long another process may keep the file open before the rebuild refuses.
    std::chrono::milliseconds holderWait{3000};
    // False makes the rebuild behave as on a file system without leases (the /proc look).
    bool leases = true;
    // Called after each chunk of a copy with the attempt (from 1) and the records read so far.
    std::function<void(int attempt, int64_t recordsRead)> afterChunk;
    // Called after each look that took other programs' writes into the copy (from 1).
    std::function<void(int look)> afterLook;
    // Called between the start of the change watch and the opening of the file.
    std::function<void()> afterWatch;
    // Called each time the rebuild finds the file held by another process and waits.
    std::function<void()> whileHeld;
    // Called once nobody else holds the file, before the last look; true under a lease, when
    // any open of the file waits (one made from here by this process would wait too).
    std::function<void(bool leased)> whileSoleHolder;
};

// Replaces KELVARO.USR by a copy holding only the records not marked deleted; returns the
// number of records kept. The caller's open file is the one copied while it is the file at the
// name. Nothing is shown: the caller puts up the notice.
int64_t RebuildProfileFile(ProfileFile& file, const RebuildSettings& settings = {});

} // namespace quimbret
