#pragma once
// What the operations tell the audit log: one line for each change, each refusal, each rebuild.

#include <cstdint>
#include <string>
#include <string_view>

namespace quimbret {

struct Session;
struct ProfileRecord;
class AuditLog;

// A record field's text for a log line: trailing blanks dropped, in double quotes, with '"' and
// '\' escaped, control bytes as \xHH and other bytes as their code page 437 characters.
std::string QuotedField(std::string_view text);
// A number of days as typed numbers are shown: whole numbers without a fraction.
std::string DaysText(double days);

// A profile deleted in Review (or by the operation named, the --delete command's).
void LogDeleted(Session& context, int64_t recordNumber, const ProfileRecord& record,
                std::string_view operation = "review");
// A picture set or removed in Review (or by the operation named); the record holds the new name.
void LogPicture(Session& context, int64_t recordNumber, const ProfileRecord& record,
                std::string_view oldPicture, std::string_view operation = "review");
// A change Review was asked for and did not make, and why.
void LogRefused(Session& context, int64_t recordNumber, const ProfileRecord& record,
                std::string_view what);
// A profile marked deleted by a purge.
void LogPurgedProfile(Session& context, int64_t recordNumber, const ProfileRecord& record);
// The end of a purge pass: its threshold and its counts.
void LogPurge(Session& context, double days, int64_t readCount, int64_t purgedCount);
// The end of a reset pass: its counts.
void LogReset(Session& context, int64_t readCount, int64_t resetCount);
// A rebuild: the records kept and, when one was made, the backup ("" for none).
void LogRebuild(Session& context, int64_t keptCount, std::string_view backup = {});
// The failure that ended the run, as its plain diagnostic line.
void LogFatal(AuditLog& log, std::string_view diagnostic);

} // namespace quimbret
