// The audit log's lines for the operations: what was changed, where, and what it held before.

#include "operations/audit.h"

#include <cmath>
#include <cstdio>

#include "data/backup.h"
#include "data/profile_record.h"
#include "operations/context.h"
#include "system/audit_log.h"
#include "system/control_bytes.h"
#include "system/cp437.h"

namespace quimbret {

namespace {

// What a stopped pass adds to its line of counts.
constexpr std::string_view Stopped = " (stopped there: the records after it were not read)";

// "record N "NAME"", the way every line names a profile.
std::string Profile(int64_t recordNumber, const ProfileRecord& record) {
    return "record " + std::to_string(recordNumber) + " " +
           QuotedField(FieldText(record, fields::userName));
}

} // namespace

// A text for a log line, trailing blanks dropped, quoted.
std::string QuotedField(std::string_view text) {
    text = text.substr(0, text.find_last_not_of(' ') + 1);
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (IsControlByte(byte)) {
            AppendHexEscape(out, byte);
        } else if (byte >= 0x80) {
            AppendUtf8(out, Cp437ToUnicode(byte));
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A number of days, whole numbers without a fraction.
std::string DaysText(double days) {
    char text[64];
    if (std::isfinite(days) && std::fabs(days) < 1e15 && days == std::trunc(days))
        std::snprintf(text, sizeof text, "%.0f", days);
    else
        std::snprintf(text, sizeof text, "%.17g", days);
    return text;
}

// Logs a record written, by what the write changed.
void AuditListener::Seen(int64_t r, const ProfileRecord& before, const ProfileRecord& after,
                         bool written) {
    // A line per record written costs its making: none is made that nobody would read.
    if (!written || !context_.log.Reaches()) return;
    const auto changed = [&](Field field) {
        return FieldView(before, field) != FieldView(after, field);
    };
    if (changed(fields::deletedFlag) && operation_ == "purge") {
        LogPurgedProfile(context_, r, after);
    } else if (changed(fields::deletedFlag)) {
        context_.log.Write(AuditLevel::Change, operation_ + ": deleted " + Profile(r, after) +
                                                   " (dropped by the rebuild)");
    } else if (changed(fields::pictureFile)) {
        const std::string newPicture = FieldText(after, fields::pictureFile);
        const bool removed = newPicture.find_first_not_of(' ') == std::string::npos;
        context_.log.Write(AuditLevel::Change,
                           operation_ + ": picture " + (removed ? "removed" : "set") + " for " +
                               Profile(r, after) + ": " +
                               QuotedField(FieldText(before, fields::pictureFile)) + " -> " +
                               QuotedField(newPicture));
    } else if (changed(fields::answers) || changed(fields::activeFlag) ||
               changed(fields::resetMark)) {
        context_.log.Write(AuditLevel::Change, operation_ + ": reset " + Profile(r, after));
    } else {
        context_.log.Write(AuditLevel::Change,
                           operation_ + ": wrote " + Profile(r, after) + " (as it was)");
    }
}

// Logs the rebuild.
void AuditListener::Rebuilt(int64_t kept, bool backedUp) {
    LogRebuild(context_, kept, backedUp ? BackupFileName : std::string_view{});
}

// Logs the restore.
void AuditListener::Restored(int64_t records, const std::string& replacedFileName) {
    context_.log.Write(AuditLevel::Change,
                       operation_ + ": KELVARO.USR put back from KELVARO.BAK, " +
                           std::to_string(records) + " records; the replaced file is " +
                           (replacedFileName.empty() ? std::string("gone") : replacedFileName));
}

// A change Review was asked for and did not make.
void LogRefused(Session& context, int64_t recordNumber, const ProfileRecord& record,
                std::string_view what) {
    context.log.Write(AuditLevel::Refusal, "review: refused for " + Profile(recordNumber, record) +
                                               ": " + std::string(what));
}

// A profile marked deleted by a purge.
void LogPurgedProfile(Session& context, int64_t recordNumber, const ProfileRecord& record) {
    context.log.Write(AuditLevel::Change, "purge: purged " + Profile(recordNumber, record) +
                                              " dated " +
                                              QuotedField(FieldText(record, fields::profileDate)));
}

// The end of a purge pass.
void LogPurge(Session& context, double days, int64_t readCount, int64_t purgedCount, bool whole) {
    context.log.Write(AuditLevel::Change, "purge: more than " + DaysText(days) + " days old or " +
                                              "inactive: " + std::to_string(readCount) + " read, " +
                                              std::to_string(purgedCount) + " purged" +
                                              std::string(whole ? std::string_view{} : Stopped));
}

// A profile reset.
void LogResetProfile(Session& context, int64_t recordNumber, const ProfileRecord& record) {
    context.log.Write(AuditLevel::Change, "reset: reset " + Profile(recordNumber, record));
}

// The end of a reset pass.
void LogReset(Session& context, int64_t readCount, int64_t resetCount, bool whole) {
    context.log.Write(AuditLevel::Change,
                      "reset: " + std::to_string(readCount) + " read, " +
                          std::to_string(resetCount) +
                          " reset (answers blanked, marked inactive: the next purge removes them)" +
                          std::string(whole ? std::string_view{} : Stopped));
}

// A rebuild: the records kept and the backup.
void LogRebuild(Session& context, int64_t keptCount, std::string_view backup) {
    std::string line = "rebuild: KELVARO.USR rewritten, " + std::to_string(keptCount) + " kept";
    line += backup.empty() ? std::string(", no backup") : ", backup " + std::string(backup);
    context.log.Write(AuditLevel::Change, line);
}

// The failure that ended the run.
void LogFatal(AuditLog& log, std::string_view diagnostic) {
    log.Write(AuditLevel::Fatal, "fatal: " + std::string(diagnostic));
}

} // namespace quimbret
