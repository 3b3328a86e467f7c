#pragma once
// Putting a new copy in the place of a file that other programs share live, so that nothing
// they write meanwhile is lost: the protocol of watch, lease, last look and exchange. What the
// copy holds is the caller's business (ReplacementCopy); where and when it takes the file's
// place is this file's.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quimbret {

// The copy that takes a file's place: made whole once, then brought up to date with what other
// programs wrote to the file since.
class ReplacementCopy {
  public:
    virtual ~ReplacementCopy() = default;
    // Copies the whole of the source into the empty scratch file.
    virtual void CopyAll(int source, int scratch) = 0;
    // Brings the scratch file up to date with the source; returns how many parts changed.
    virtual int64_t TakeInChanges(int source, int scratch) = 0;
};

// The name the copy takes in the file's directory before the exchange (matched without regard to
// case), where an unfinished replacement may leave it.
inline constexpr std::string_view ScratchFileName = "TEMP";

// The environment variable by which the operator says that no program on another host uses
// the file now ("stopped"), so a file on a network file system may be replaced.
inline constexpr const char* OtherHostsVariable = "QUIMBRET_OTHER_HOSTS";

// How the replacement waits and looks; the program uses the defaults, tests shrink them and
// hook in between the steps.
struct ReplacementSettings {
    // Looks taking in other programs' writes before the lease is asked for.
    int maxLooks = 8;
    // How long one wait for other processes may last: for the file to be let go before the last
    // look (with any record lock on it), and for the replaced file to be let go after the
    // exchange. Each wait has one deadline, taken when it starts.
    std::chrono::milliseconds holderWait{3000};
    // False makes the replacement behave as on a file system without leases (the /proc look).
    bool leases = true;
    // What the operator can do once other programs let go, ending every refusal they caused
    // (set by the caller, which knows what was left undone).
    std::string whatNext;
    // Called after each look that took other programs' writes into the copy (from 1).
    std::function<void(int look)> afterLook;
    // Called once the change watch runs, before the name is checked against the open file.
    std::function<void()> afterWatch;
    // Called each time the file is found held by another process and the replacement waits.
    std::function<void()> whileHeld;
    // Called once nobody else holds the file, before the last look; true under a lease.
    std::function<void(bool leased)> whileSoleHolder;
    // Called right after the names were exchanged, before the replacement looks whether an
    // open found the old file.
    std::function<void()> afterExchange;
    // Called once the new file is in place, before the old one is removed.
    std::function<void()> afterPlaced;
    // Called once the directory was flushed after the new file took its place.
    std::function<void()> afterDirectorySync;
    // The name, in the file's directory, the replaced file is kept under ("" removes it).
    std::string keepOldAs;
};

// How one try at a replacement ended.
enum class ReplaceOutcome {
    Done,     // the copy stands in the file's place
    Replaced, // the name no longer leads to the file opened: open it again and start over
};

// What a try at a replacement came to, and where the replaced file stands.
struct ReplaceResult {
    ReplaceOutcome outcome = ReplaceOutcome::Replaced;
    // The name, in the file's directory, the replaced file stands under once the copy is in
    // place: keepOldAs, the scratch name while another process still held it, or "" when it
    // was removed (or when nothing was replaced).
    std::string replacedFileName;
};

// Replaces a file, open on a descriptor for reading and writing (opened by the program's link
// rule from hostPath), by a copy made in its directory. Raises "Path/File access error" when
// other processes keep the file (or a replaced file left at the scratch name) open or the file
// system hides its holders, "Permission denied" when a record lock stays or the file cannot be
// replaced faithfully; each refusal says what held it up and ends with settings.whatNext. A
// failure after the copy took the file's place is not raised but told on standard error when
// the program ends: the work is done.
ReplaceResult ReplaceOpenFile(int target, const std::string& hostPath, ReplacementCopy& copy,
                              const ReplacementSettings& settings);

} // namespace quimbret
