// The audit log: syslog and an optional log file, one line per change, never in the way.

#include "system/audit_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "system/control_bytes.h"
#include "system/diagnostics.h"

namespace quimbret {

namespace {

// Where syslog(3) sends its lines.
constexpr const char* SystemLogSocket = "/dev/log";

// The syslog priority of a level.
int Priority(AuditLevel level) {
    switch (level) {
    case AuditLevel::Change:
        return LOG_NOTICE;
    case AuditLevel::Refusal:
        return LOG_WARNING;
    case AuditLevel::Fatal:
        return LOG_ERR;
    }
    return LOG_NOTICE;
}

// True when a system logger (journald, rsyslog) listens on the socket syslog(3) writes to.
bool SystemLoggerListens() {
    struct stat st {};
    return ::stat(SystemLogSocket, &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

// A log sent to syslog when asked, and appended to a file when a path is given.
AuditLog::AuditLog(bool toSyslog, std::string filePath)
    : toSyslog_(toSyslog), filePath_(std::move(filePath)) {}

// The log the environment asks for: syslog, and the file QUIMBRET_LOG names.
AuditLog AuditLog::FromEnvironment() {
    const char* path = std::getenv(std::string(LogFileVariable).c_str());
    return AuditLog(true, path != nullptr ? path : "");
}

// Takes over another log's connections.
AuditLog::AuditLog(AuditLog&& other) noexcept
    : toSyslog_(other.toSyslog_), syslogOpen_(std::exchange(other.syslogOpen_, false)),
      filePath_(std::move(other.filePath_)), fd_(std::exchange(other.fd_, -1)),
      fileFailed_(other.fileFailed_), trouble_(std::move(other.trouble_)) {}

// Takes over another log's connections, closing the ones held.
AuditLog& AuditLog::operator=(AuditLog&& other) noexcept {
    if (this != &other) {
        Close();
        toSyslog_ = other.toSyslog_;
        syslogOpen_ = std::exchange(other.syslogOpen_, false);
        filePath_ = std::move(other.filePath_);
        fd_ = std::exchange(other.fd_, -1);
        fileFailed_ = other.fileFailed_;
        trouble_ = std::move(other.trouble_);
    }
    return *this;
}

// Closes the log file and the connection to syslog.
AuditLog::~AuditLog() {
    Close();
}

// Closes the log file and the connection to syslog.
void AuditLog::Close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (std::exchange(syslogOpen_, false)) closelog();
}

// Logs one line to syslog and to the log file.
void AuditLog::Write(AuditLevel level, std::string_view line) {
    const std::string text = ControlBytesAsHex(line);
    if (toSyslog_ && !syslogOpen_) {
        // Without a logger listening, every line would cost a failed connection and reach
        // nobody: syslog is left out for the run. With one, the connection is made once.
        toSyslog_ = SystemLoggerListens();
        if (toSyslog_) openlog("quimbret", LOG_PID | LOG_NDELAY, LOG_USER);
        syslogOpen_ = toSyslog_;
    }
    if (toSyslog_) syslog(Priority(level), "%s", text.c_str());
    if (!filePath_.empty() && !fileFailed_) AppendToFile(text);
}

// Appends "TIME quimbret[PID]: LINE" to the log file with one write; trouble is kept, not raised.
void AuditLog::AppendToFile(std::string_view line) {
    const auto fail = [this](int err) {
        fileFailed_ = true;
        trouble_ = std::string(ProgramName) + ": " + ControlBytesAsHex(filePath_) + ": " +
                   std::strerror(err) + " (audit log not written)";
    };
    if (fd_ < 0) {
        // Non-blocking, so a FIFO without a reader is refused instead of waiting for ever.
        do {
            fd_ = ::open(filePath_.c_str(),
                         O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0640);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) return fail(errno);
    }
    std::string text = IsoTimeNow() + " quimbret[" + std::to_string(::getpid()) + "]: ";
    text += line;
    text += '\n';
    for (;;) {
        const ssize_t n = ::write(fd_, text.data(), text.size());
        if (n == static_cast<ssize_t>(text.size())) return;
        if (n < 0 && errno == EINTR) continue;
        return fail(n < 0 ? errno : ENOSPC);
    }
}

// The local time now as ISO 8601 with its offset from UTC.
std::string IsoTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[40];
    if (std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) return "";
    // strftime writes the offset as +hhmm; ISO 8601's extended form wants +hh:mm.
    std::string text(stamp);
    if (text.size() >= 5) text.insert(text.size() - 2, ":");
    return text;
}

} // namespace quimbret
