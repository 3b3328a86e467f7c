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
#include "system/descriptor_path.h"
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

// Writes bytes with one call, again when a signal interrupts it; what write(2) returns.
ssize_t WriteRetrying(int fd, const char* bytes, size_t count) {
    for (;;) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// True when a regular log file's last byte is not a line end: a fragment another writer left.
// The file is read through a descriptor of its own, as the log's is for writing only.
bool EndsInFragment(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
    const std::string self = DescriptorPath(fd);
    const int reader = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (reader < 0) return false;
    char last = '\n';
    const ssize_t n = ::pread(reader, &last, 1, st.st_size - 1);
    ::close(reader);
    return n == 1 && last != '\n';
}

} // namespace

// A log sent to syslog when asked, and appended to a file when a path is given.
AuditLog::AuditLog(bool toSyslog, std::string filePath, LogFileOpener opener)
    : toSyslog_(toSyslog), filePath_(std::move(filePath)), opener_(opener) {}

// The log the environment asks for: syslog, and the file QUIMBRET_LOG names.
AuditLog AuditLog::FromEnvironment(LogFileOpener opener) {
    const char* path = std::getenv(std::string(LogFileVariable).c_str());
    return AuditLog(true, path != nullptr ? path : "", opener);
}

// Takes over another log's connections.
AuditLog::AuditLog(AuditLog&& other) noexcept
    : toSyslog_(other.toSyslog_), syslogOpen_(std::exchange(other.syslogOpen_, false)),
      filePath_(std::move(other.filePath_)), opener_(other.opener_),
      fd_(std::exchange(other.fd_, -1)), startWithLineEnd_(other.startWithLineEnd_),
      fileFailed_(other.fileFailed_), trouble_(std::move(other.trouble_)) {}

// Takes over another log's connections, closing the ones held.
AuditLog& AuditLog::operator=(AuditLog&& other) noexcept {
    if (this != &other) {
        Close();
        toSyslog_ = other.toSyslog_;
        syslogOpen_ = std::exchange(other.syslogOpen_, false);
        filePath_ = std::move(other.filePath_);
        opener_ = other.opener_;
        fd_ = std::exchange(other.fd_, -1);
        startWithLineEnd_ = other.startWithLineEnd_;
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
    LookForSystemLogger();
    if (toSyslog_) syslog(Priority(level), "%s", text.c_str());
    if (!filePath_.empty() && !fileFailed_) AppendToFile(text);
}

// Connects to the system logger once; without a logger listening, every line would cost a
// failed connection and reach nobody, so syslog is left out for the run.
void AuditLog::LookForSystemLogger() {
    if (!toSyslog_ || syslogOpen_) return;
    toSyslog_ = SystemLoggerListens();
    if (toSyslog_) openlog("quimbret", LOG_PID | LOG_NDELAY, LOG_USER);
    syslogOpen_ = toSyslog_;
}

// True when a line would reach syslog or the file.
bool AuditLog::Reaches() {
    LookForSystemLogger();
    return toSyslog_ || (!filePath_.empty() && !fileFailed_);
}

// Keeps what kept the log file from being written; the file is not tried again this run.
void AuditLog::Fail(int err) {
    fileFailed_ = true;
    trouble_ = std::string(ProgramName) + ": " + ControlBytesAsHex(filePath_) + ": " +
               std::strerror(err) + " (audit log not written)";
}

// Appends "TIME quimbret[PID]: LINE" to the log file with one write; trouble is kept, not raised.
void AuditLog::AppendToFile(std::string_view line) {
    if (fd_ < 0) {
        if (opener_ == nullptr) return Fail(EACCES);
        fd_ = opener_(filePath_);
        if (fd_ < 0) return Fail(errno);
        // A line cut short by an earlier writer is ended first, so this run's lines stand whole.
        startWithLineEnd_ = EndsInFragment(fd_);
    }
    std::string text = startWithLineEnd_ ? "\n" : "";
    text += IsoTimeNow() + " quimbret[" + std::to_string(::getpid()) + "]: ";
    text += line;
    text += '\n';
    const ssize_t n = WriteRetrying(fd_, text.data(), text.size());
    if (n == static_cast<ssize_t>(text.size())) {
        startWithLineEnd_ = false;
        return;
    }
    if (n < 0) return Fail(errno);
    startWithLineEnd_ = false;
    if (const int err = MendShortLine(text, static_cast<size_t>(n)); err != 0) Fail(err);
}

// Deals with a line the disk cut short after some bytes: the rest is tried once more (which
// also learns why it failed); failing that, a line end closes the fragment; failing that too,
// the fragment is cut away again from a regular file of the program's own that nobody wrote
// to since. Returns the reason the line was not written, 0 when the rest went after all.
int AuditLog::MendShortLine(std::string_view text, size_t written) {
    const ssize_t rest = WriteRetrying(fd_, text.data() + written, text.size() - written);
    if (rest == static_cast<ssize_t>(text.size() - written)) return 0;
    const int err = rest < 0 ? errno : ENOSPC;
    if (rest > 0) written += static_cast<size_t>(rest);
    if (WriteRetrying(fd_, "\n", 1) == 1) return err;
    struct stat st {};
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        end == st.st_size && end >= static_cast<off_t>(written)) {
        // Nothing more can be done when the cut fails too; the next run ends the fragment.
        const int cut = ::ftruncate(fd_, end - static_cast<off_t>(written));
        (void)cut;
    }
    return err;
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
