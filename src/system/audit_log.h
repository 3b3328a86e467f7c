#pragma once
// The audit log: one line for every change the program makes, sent to syslog (ident
// "quimbret", facility user) and, when QUIMBRET_LOG names a file, appended there with an ISO 8601
// time. A log that cannot be written never stops the work: the trouble is kept to be told later.

#include <cstddef>
#include <string>
#include <string_view>

namespace quimbret {

// The environment variable naming the log file.
inline constexpr std::string_view LogFileVariable = "QUIMBRET_LOG";

// Opens the log file at a host path for appending; the descriptor, or -1 with errno. The file
// layer gives the one that keeps the link rule of the profile file.
using LogFileOpener = int (*)(const std::string& hostPath);

// How grave a logged line is: a change made, a change refused, or a failure that ended the run.
enum class AuditLevel { Change, Refusal, Fatal };

class AuditLog {
  public:
    // A log that writes nowhere.
    AuditLog() = default;
    // A log sent to syslog when asked, and appended to a file when a path is given, the file
    // opened (at the first line) by the opener.
    AuditLog(bool toSyslog, std::string filePath, LogFileOpener opener);
    // The log the environment asks for: syslog, and the file QUIMBRET_LOG names.
    static AuditLog FromEnvironment(LogFileOpener opener);
    AuditLog(AuditLog&& other) noexcept;
    AuditLog& operator=(AuditLog&& other) noexcept;
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;
    ~AuditLog();

    // Logs one line; control bytes in it are written as \xHH so it stays one line. In the file
    // every line is whole: written with one call, and a line the disk cuts short is ended or
    // taken away again, so the next line never starts in the middle of one.
    void Write(AuditLevel level, std::string_view line);
    // True when a line would reach syslog or the file (the system logger is looked for once),
    // so a caller may leave out the work of making lines nobody would read.
    bool Reaches();
    // What kept the log file from being written, as a plain diagnostic; "" when nothing did.
    const std::string& Trouble() const { return trouble_; }

  private:
    void LookForSystemLogger();
    void AppendToFile(std::string_view line);
    int MendShortLine(std::string_view text, size_t written);
    void Fail(int err);
    void Close();

    bool toSyslog_ = false;
    bool syslogOpen_ = false;
    std::string filePath_;
    LogFileOpener opener_ = nullptr;
    int fd_ = -1;
    bool startWithLineEnd_ = false;
    bool fileFailed_ = false;
    std::string trouble_;
};

// The local time now as ISO 8601 with its offset from UTC, e.g. 2026-12-12T21:05:03+01:00.
std::string IsoTimeNow();

} // namespace quimbret
