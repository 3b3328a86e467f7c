#pragma once
// Runs one moment: a fresh directory, the operation under the tracer, and at the chosen call an
// act of the other program or a fault; then every check. Also picks which moments a run covers:
// a fixed, seeded sample per operation and kind, or all of them with QUIMBRET_MOMENTS=all.

#include <optional>
#include <string>
#include <vector>

#include "moments/moment_checks.h"

namespace quimbret::test {

// A fault put at a call.
enum class Fault { Eio, Enospc, Eintr, ShortWrite, Kill };

// Every fault, and its name.
const std::vector<Fault>& AllFaults();
const char* FaultName(Fault fault);

// What happens at a moment: an act of the other program after the call, or a fault in it.
struct MomentKind {
    std::optional<Act> act;
    std::optional<Fault> fault;
    std::string Name() const;
};

struct MomentOptions {
    std::vector<int> closed;    // standard descriptors the program starts without
    bool logEveryRecord = true; // the log must name each record written
};

struct MomentResult {
    MomentRun run;
    std::string where;                   // the case, as a test would name it
    std::vector<std::string> violations; // the broken rules
};

// The run of an operation with nothing done to it: its calls are the moments.
const MomentResult& CleanRun(const MomentOperation& operation);
// Runs the operation with the kind of moment at call `moment` and checks it.
MomentResult RunMoment(const MomentOperation& operation, const MomentKind& kind, int moment,
                       const MomentOptions& options = {});
// True when the fault can be put at the call (EINTR only where the call may be interrupted, a
// short write only in a write, no space only where a file grows or a name is made).
bool FaultFits(Fault fault, const TracedCall& call);
// The moments a run covers for a kind, among those that fit: all with QUIMBRET_MOMENTS=all, a
// number with QUIMBRET_MOMENTS=N, else `sample` chosen by a fixed seed from the key.
std::vector<int> MomentsToRun(const std::vector<int>& fitting, const std::string& key, int sample);
// The moment of the clean run that is the `occurrence`-th call described so (the last one for 0),
// or -1.
int FindMoment(const MomentOperation& operation, const std::string& description, int occurrence);
// The description of a moment of the clean run with its occurrence: "fsync TEMP #2".
std::string MomentName(const MomentOperation& operation, int moment);

} // namespace quimbret::test
