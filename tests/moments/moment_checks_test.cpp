// The protocol checks on made-up call records: each rule is shown holding and shown broken, so a
// check that cannot fail would be seen here and not only when a fault comes along.

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <fcntl.h>
#include <linux/fs.h>

#include "moments/moment_checks.h"

namespace quimbret::test {
namespace {

constexpr long ProfileDescription = 1;
constexpr long ScratchDescription = 2;
// The two description numbers let the checks tell which open file a call went through, and the
// scratch inode ties the unnamed scratch file to the same file once it is named TEMP.
constexpr unsigned long ScratchInode = 77;

// A call on a file of the directory "/d".
TracedCall Call(long number, const std::string& path, long result,
                std::initializer_list<unsigned long long> args = {}) {
    TracedCall c;
    c.number = number;
    c.path = "/d/" + path;
    c.result = result;
    // Arguments fill args from index 0 in order, so {6, F_OFD_SETLK} puts descriptor 6 in args[0]
    // and the command in args[1].
    int i = 0;
    for (unsigned long long a : args)
        c.args[i++] = a;
    if (path == "KELVARO.USR") c.description = ProfileDescription;
    // TEMP and "#77 (deleted)" get the same description and inode, so the checks see one scratch
    // file before and after it gets a name.
    if (path == "#77 (deleted)" || path == "TEMP") {
        c.description = ScratchDescription;
        c.inode = ScratchInode;
    }
    return c;
}

// The open of the profile file at its name.
TracedCall OpenProfile() {
    TracedCall c = Call(SYS_openat, "KELVARO.USR", 6);
    c.description = ProfileDescription;
    return c;
}

// A lock call over a range of the profile file.
TracedCall Lock(short type, long long start, long long length) {
    // The lock range is set on the record directly, so the checks read type, start and length from
    // these fields rather than from the arguments.
    TracedCall c = Call(SYS_fcntl, "KELVARO.USR", 0, {6, F_OFD_SETLK});
    c.lockCall = true;
    c.lockType = type;
    c.lockStart = start;
    c.lockLength = length;
    return c;
}

// A pwrite into the profile file.
TracedCall WriteProfile(unsigned long long offset, unsigned long long length) {
    // The arguments follow pwrite64's order (descriptor, buffer, count, offset), and the result
    // equals the length, so each write is a full one.
    return Call(SYS_pwrite64, "KELVARO.USR", static_cast<long>(length), {6, 0, length, offset});
}

// A write to the log.
TracedCall LogWrite(const std::string& text) {
    TracedCall c =
        Call(SYS_write, "AUDIT.LOG", static_cast<long>(text.size()), {7, 0, text.size()});
    // The text is kept so the log check can see where each write starts and ends a line.
    c.data = text;
    return c;
}

// The scratch file written, maybe flushed, named TEMP and exchanged with KELVARO.USR.
std::vector<TracedCall> Exchange(bool flushed, bool directoryFlushed) {
    // The scratch write is 971 bytes at offset 0 through descriptor 11, the same length the record
    // locks below use.
    std::vector<TracedCall> calls = {Call(SYS_pwrite64, "#77 (deleted)", 971, {11, 0, 971, 0})};
    if (flushed) calls.push_back(Call(SYS_fsync, "#77 (deleted)", 0, {11}));
    // With RENAME_EXCHANGE and path2 set to the profile file, the call swaps TEMP and KELVARO.USR
    // instead of replacing one with the other.
    TracedCall exchange = Call(SYS_renameat2, "TEMP", 0, {8, 0, 8, 0, RENAME_EXCHANGE});
    exchange.path2 = "/d/KELVARO.USR";
    calls.push_back(exchange);
    if (directoryFlushed) {
        // The path is set again afterwards because Call always prefixes "/d/", and the directory
        // flush must name "/d" itself.
        TracedCall sync = Call(SYS_fsync, "", 0, {12});
        sync.path = "/d";
        calls.push_back(sync);
    }
    return calls;
}

// A case pairs made-up calls with the text expected in one of the broken rules it should produce.
struct ProtocolCase {
    const char* name;
    OperationKind kind;
    std::vector<TracedCall> calls;
    const char* broken; // a part of the broken rule, or "" when every rule holds
};

// Runs the protocol checks on the calls of a case.
std::vector<std::string> Check(const ProtocolCase& c) {
    // The table is static so run.operation still points at a live entry while CheckProtocol runs;
    // a kind not in the table leaves the pointer null.
    static const MomentOperation operations[] = {
        {"purge", OperationKind::Purge, false, {}, ""},
        {"review", OperationKind::Review, false, {}, ""},
        {"reset", OperationKind::Reset, false, {}, ""},
        {"rebuild", OperationKind::Rebuild, false, {}, ""},
    };
    MomentRun run;
    for (const MomentOperation& op : operations)
        if (op.kind == c.kind) run.operation = &op;
    run.dir = "/d";
    // A clean exit status keeps the cases about the calls alone.
    run.trace.exitStatus = 0;
    run.trace.calls = c.calls;
    return CheckProtocol(run);
}

TEST(ProtocolChecks, EachRuleHoldsAndIsSeenBroken) {
    // Lock(F_WRLCK, 971, 971) covers bytes 971 to 1941, so a mark at 1732 lies inside, and a
    // length of 0 locks to the end of the file. The lock one byte short still covers bytes 1732
    // and 1733, so its expected break shows the check wants the whole record locked. A reset's
    // spans end at 722, 760 and 771, and one write of 733 bytes from 39 fills the gaps between
    // them.
    const ProtocolCase cases[] = {
        {"a mark under a lock of its record",
         OperationKind::Purge,
         {OpenProfile(), Lock(F_WRLCK, 971, 971), WriteProfile(971 + 761, 2)},
         ""},
        {"a mark under a lock of the whole run",
         OperationKind::Purge,
         {OpenProfile(), Lock(F_WRLCK, 0, 0), WriteProfile(2 * 971 + 761, 2)},
         ""},
        {"a mark with no lock",
         OperationKind::Purge,
         {OpenProfile(), WriteProfile(971 + 761, 2)},
         "without a write lock"},
        {"a lock one byte short",
         OperationKind::Purge,
         {OpenProfile(), Lock(F_WRLCK, 971, 970), WriteProfile(971 + 761, 2)},
         "without a write lock"},
        {"a mark after the unlock",
         OperationKind::Purge,
         {OpenProfile(), Lock(F_WRLCK, 971, 971), Lock(F_UNLCK, 971, 971),
          WriteProfile(971 + 761, 2)},
         "without a write lock"},
        {"a whole record written",
         OperationKind::Purge,
         {OpenProfile(), Lock(F_WRLCK, 971, 971), WriteProfile(971, 971)},
         "outside the change's spans"},
        {"a reset's three spans",
         OperationKind::Reset,
         {OpenProfile(), Lock(F_WRLCK, 0, 971), WriteProfile(39, 684), WriteProfile(759, 2),
          WriteProfile(771, 1)},
         ""},
        {"a reset's one write over the deleted word",
         OperationKind::Reset,
         {OpenProfile(), Lock(F_WRLCK, 0, 971), WriteProfile(39, 733)},
         "outside the change's spans"},
        {"a reset reaching the picture",
         OperationKind::Reset,
         {OpenProfile(), Lock(F_WRLCK, 0, 971), WriteProfile(39, 745)},
         "outside the change's spans"},
        {"a rebuild writing into the file it replaces",
         OperationKind::Rebuild,
         {OpenProfile(), Lock(F_WRLCK, 0, 0), WriteProfile(761, 2)},
         "outside the change's spans"},
        {"the scratch flushed, exchanged, the directory flushed", OperationKind::Rebuild,
         Exchange(true, true), ""},
        {"the scratch exchanged unflushed", OperationKind::Rebuild, Exchange(false, true),
         "not flushed"},
        {"the directory not flushed after the exchange", OperationKind::Rebuild,
         Exchange(true, false), "directory is not flushed"},
        {"one log line in one write",
         OperationKind::Purge,
         {LogWrite("2026-01-01T00:00:00+00:00 quimbret[1]: purge: purged record 1\n")},
         ""},
        {"a log line in two writes",
         OperationKind::Purge,
         {LogWrite("2026-01-01T00:00:00+00:00 quimbret[1]: purge: "),
          LogWrite("purged record 1\n")},
         "not one whole log line"},
        {"standard error landing in the profile file",
         OperationKind::Purge,
         {Call(SYS_write, "KELVARO.USR", 20, {2, 0, 20})},
         "standard descriptor 2"},
    };
    for (const ProtocolCase& c : cases) {
        const auto broken = Check(c);
        // An empty expectation means the case must pass every rule; on failure, the first broken
        // rule is printed.
        if (*c.broken == '\0') {
            EXPECT_TRUE(broken.empty()) << c.name << ": " << (broken.empty() ? "" : broken[0]);
            continue;
        }
        // Any reported rule containing the expected text is enough, so extra broken rules in the
        // same case do not fail it.
        const bool seen = std::any_of(broken.begin(), broken.end(), [&](const std::string& b) {
            return b.find(c.broken) != std::string::npos;
        });
        EXPECT_TRUE(seen) << c.name << ": expected a rule with '" << c.broken << "' broken";
    }
}

} // namespace
} // namespace quimbret::test
