#pragma once
// The other program of a moment: a process of its own that acts on the shared files while the
// traced program stands still at one of its calls, then goes on by itself, and reports what it
// wrote (which must survive) and what it saw go wrong.

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/profiles.h"

namespace quimbret::test {

enum class Act {
    UnlockedWrite,   // an unlocked write to one field of the target
    LockedChange,    // a read-change-write of the target under a record lock
    Append,          // a new profile appended
    HeldOpen,        // the file held open a while, then written through the same descriptor
    HeldReadOnly,    // the file held open for reading a while
    SharedMapping,   // the file mapped shared and written through the mapping
    HeldPastTheWait, // the target's record locked and the file held open for 3.4 s
    LinkAtTemp,      // a symbolic link to the victim put at TEMP
    LinkAtBackup,    // a symbolic link to the victim put at KELVARO.BAK
    LinkAtScratch,   // a symbolic link to the victim put at KELVARO.BAK.<pid>
    FifoAtTemp,      // a FIFO put at TEMP
    FifoAtLog,       // a FIFO without a reader put at the log's name
    HeldFileAtTemp,  // a file put at TEMP and held open until the program ends
    SwappedFile,     // a copy of KELVARO.USR put in its place
    SecondCopy,      // a second copy of the program runs --rebuild
    Signal,          // SIGTERM or SIGHUP to the program
};

// Every act, in a fixed order, and its name.
const std::vector<Act>& AllActs();
const char* ActName(Act act);

// A write of the other program that must be found afterwards in the profile named.
struct OtherWrite {
    std::string name;
    size_t offset = 0; // within the record
    std::string bytes;
};

// What the other program reported once it ended.
struct OtherReport {
    bool finished = false;              // it ran to its end
    int waitStatus = 0;                 // how its process ended
    std::vector<OtherWrite> writes;     // writes it completed
    std::vector<ProfileRecord> appends; // profiles it appended
    std::vector<std::string> troubles;  // what it saw go wrong
    std::vector<unsigned long> held;    // inodes of files it held
    std::vector<std::string> putNames;  // names it put something at
    int copyStatus = -2;                // the second copy's wait status, or -2
    int signalSent = 0;                 // the signal sent to the program, or 0
    pid_t pid = -1;                     // its process id
};

// A started other program.
class OtherProgram {
  public:
    // Starts the act in the directory against the program `target`, and waits (briefly) until its
    // first step is done. `moment` makes its stamps unique.
    OtherProgram(Act act, const std::string& dir, pid_t target, int moment);
    ~OtherProgram();
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    // Tells it the program has ended, waits for its end and reads its report.
    OtherReport Finish();

  private:
    pid_t pid_ = -1;
    std::string reportPath_;
    int signalSent_ = 0;
    int releaseFd_ = -1; // closed when the program has ended
    bool finished_ = false;
};

} // namespace quimbret::test
