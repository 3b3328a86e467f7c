#pragma once
// What must hold once a moment's run has ended: the contract seen from outside (status and
// standard error, the files, the other program's writes, the log, the backup, what is left in
// the directory) and the protocol seen in the calls (locks around writes, spans, flushes before
// names and after exchanges, one write per log line, standard descriptors).

#include <optional>
#include <string>
#include <vector>

#include "moments/moment_fixture.h"
#include "moments/other_program.h"
#include "support/syscall_tracer.h"

namespace quimbret::test {

// One ended run of a moment, with all the harness knows about it.
struct MomentRun {
    const MomentOperation* operation = nullptr;
    std::string dir;                 // the directory under test, as the kernel names it
    unsigned long originalInode = 0; // the inode of KELVARO.USR before the run
    TraceResult trace;
    std::optional<Act> act; // the other program's act, if any
    OtherReport other;
    Injection injection;                // what was done to the call of the moment, if anything
    std::optional<TracedCall> injected; // that call
    bool logEveryRecord = true;         // the log must name each record written
    bool quiet = false;                 // started without standard output and error
    std::vector<int> closed;            // the standard descriptors it started without
};

// The broken rules of the contract, one line each; empty when it holds.
std::vector<std::string> CheckContract(const MomentRun& run);
// The broken rules of the protocol, one line each; empty when it holds.
std::vector<std::string> CheckProtocol(const MomentRun& run);
// The record numbers (from 1) the run wrote into the profile file it started on.
std::vector<long> RecordsWritten(const MomentRun& run);
// Describes a call for a report: its name, its file(s) and its result.
std::string Describe(const TracedCall& call);

} // namespace quimbret::test
