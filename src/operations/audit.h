#pragma once
// What the operations tell the audit log: one line for each change, each refusal, each rebuild.

#include <cstdint>
#include <string>
#include <string_view>

#include "data/write_session.h"

namespace quimbret {

struct Session;
struct ProfileRecord;
class AuditLog;

// A record field's text for a log line: trailing blanks dropped, in double quotes, with '"' and
// '\' escaped, control bytes as \xHH and other bytes as their code page 437 characters.
std::string QuotedField(std::string_view text);
// A number of days as typed numbers are shown: whole numbers without a fraction.
std::string DaysText(double days);

// The audit log's listener of a writing operation: one line for each record written, by what
// the write changed, led by the operation's name ("purge", "review", "reset", ...); one for a
// rebuild and one for a restore.
class AuditListener final : public WriteListener {
  public:
    AuditListener(Session& context, std::string operation)
        : context_(context), operation_(std::move(operation)) {}
    // Logs a record written: purged or deleted, its picture set or removed, or reset.
    void Seen(int64_t r, const ProfileRecord& before, const ProfileRecord& after,
              bool written) override;
    // Logs the rebuild, with the backup when one was kept.
    void Rebuilt(int64_t kept, bool backedUp) override;
    // Logs the restore.
    void Restored(int64_t records) override;

  private:
    Session& context_;
    std::string operation_;
};

// A change Review was asked for and did not make, and why.
void LogRefused(Session& context, int64_t recordNumber, const ProfileRecord& record,
                std::string_view what);
// A profile marked deleted by a purge.
void LogPurgedProfile(Session& context, int64_t recordNumber, const ProfileRecord& record);
// The end of a purge pass: its threshold and its counts; whole is false when it was stopped.
void LogPurge(Session& context, double days, int64_t readCount, int64_t purgedCount,
              bool whole = true);
// A profile reset.
void LogResetProfile(Session& context, int64_t recordNumber, const ProfileRecord& record);
// The end of a reset pass: its counts; whole is false when it was stopped.
void LogReset(Session& context, int64_t readCount, int64_t resetCount, bool whole = true);
// A rebuild: the records kept and, when one was made, the backup ("" for none).
void LogRebuild(Session& context, int64_t keptCount, std::string_view backup = {});
// The failure that ended the run, as its plain diagnostic line.
void LogFatal(AuditLog& log, std::string_view diagnostic);

} // namespace quimbret
