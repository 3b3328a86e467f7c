// Open-file-description byte-range locks, and the look through /proc for who holds them.

#include "files/byte_range_locks.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string_view>

#include "files/directory_stream.h"
#include "files/file_errors.h"
#include "system/interrupted_call.h"

namespace quimbret {

namespace {

// Fills a lock description for length bytes at offset.
struct flock RangeOf(short type, int64_t offset, int64_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    return lock;
}

// True when a lock table's "MAJOR:MINOR:INODE" (major and minor in hex) names the file: the
// same inode number on another file system is another file.
bool PlaceIs(const std::string& place, const FileIdentity& identity) {
    const size_t first = place.find(':');
    const size_t last = place.rfind(':');
    if (first == std::string::npos || last == first) return false;
    try {
        return std::stoull(place.substr(0, first), nullptr, 16) == major(identity.device) &&
               std::stoull(place.substr(first + 1, last - first - 1), nullptr, 16) ==
                   minor(identity.device) &&
               place.substr(last + 1) == std::to_string(identity.inode);
    } catch (const std::exception&) {
        return false;
    }
}

// True when a line of the kernel's lock table (as /proc/locks or fdinfo writes it) is a
// byte-range lock held (not waited for) on the file, over any of length bytes at offset.
bool LineCovers(std::string_view line, const FileIdentity& identity, int64_t offset,
                int64_t length) {
    if (line.find("->") != std::string_view::npos) return false; // a waiter, not a holder
    std::istringstream in{std::string(line)};
    std::string number, kind, mode, access, pid, place, start, end;
    if (!(in >> number >> kind >> mode >> access >> pid >> place >> start >> end)) return false;
    // Whole-file flock locks and leases never conflict with a byte-range lock.
    if (kind != "POSIX" && kind != "OFDLCK") return false;
    if (!PlaceIs(place, identity)) return false;
    try {
        if (std::stoll(start) > offset + length - 1) return false;
        return end == "EOF" || std::stoll(end) >= offset;
    } catch (const std::exception&) {
        return false;
    }
}

// True when one of the process's open files holds a lock on the file over the range.
bool ProcessHoldsRange(const std::string& pid, const FileIdentity& identity, int64_t offset,
                       int64_t length) {
    const std::string dir = "/proc/" + pid + "/fdinfo";
    const DirectoryStream fds = OpenDirectoryStream(dir);
    if (!fds) return false;
    bool holds = false;
    while (const dirent* entry = readdir(fds.get())) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream info(dir + "/" + entry->d_name);
        for (std::string line; !holds && std::getline(info, line);)
            if (line.rfind("lock:", 0) == 0 && LineCovers(line.substr(5), identity, offset, length))
                holds = true;
        if (holds) break;
    }
    return holds;
}

} // namespace

// True when a failed lock call says the file system keeps no such locks.
bool LocksUnsupported(int err) {
    return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL;
}

// Takes a write lock on a range without waiting; false while another open file holds it.
bool TryLockRange(int fd, int64_t offset, int64_t length) {
    struct flock lock = RangeOf(F_WRLCK, offset, length);
    if (RetryInterrupted([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) == 0) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    if (LocksUnsupported(errno)) return true; // nobody's lock there to keep to
    ThrowFileError(FileOp::Write, errno);
}

// Gives back a lock on a range.
void UnlockRange(int fd, int64_t offset, int64_t length) {
    struct flock lock = RangeOf(F_UNLCK, offset, length);
    if (RetryInterrupted([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) == 0) return;
    if (LocksUnsupported(errno)) return;
    ThrowFileError(FileOp::Write, errno);
}

// Where the lock that keeps a range from this open file begins, when one does.
std::optional<int64_t> ConflictingLockStart(int fd, int64_t offset, int64_t length) {
    struct flock lock = RangeOf(F_WRLCK, offset, length);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return std::nullopt;
    return static_cast<int64_t>(lock.l_start);
}

// Looks through /proc/locks for a lock on the file covering a byte.
std::optional<bool> ByteLockedInTable(const FileIdentity& identity, int64_t offset) {
    std::ifstream table("/proc/locks");
    if (!table) return std::nullopt;
    for (std::string line; std::getline(table, line);)
        if (LineCovers(line, identity, offset, 1)) return true;
    return false;
}

// The processes whose open files hold a lock on the file over a range.
std::vector<FileHolder> RangeLockHolders(const FileIdentity& identity, int64_t offset,
                                         int64_t length) {
    return ProcessesWhere(
        [&](int pid) { return ProcessHoldsRange(std::to_string(pid), identity, offset, length); });
}

} // namespace quimbret
