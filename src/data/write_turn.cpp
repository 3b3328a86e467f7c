// The writing turn: KELVARO.LCK beside the profile file, made and checked so that only users
// who may write the profile file can open it, and a write lock on its first byte.

#include "data/write_turn.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "files/byte_range_locks.h"
#include "files/file_lease.h"
#include "files/paths.h"
#include "system/bounded_wait.h"
#include "system/errors.h"
#include "system/interrupted_call.h"

namespace quimbret {

namespace {

// How often a copy waiting for the turn asks again.
constexpr WaitPace TurnPace{std::chrono::milliseconds(1), std::chrono::milliseconds(20)};

// True when the user belongs to the group, as primary group or listed member.
bool UserInGroup(uint32_t user, uint32_t gid) {
    if (const passwd* entry = ::getpwuid(user); entry != nullptr && entry->pw_gid == gid)
        return true;
    const struct group* members = ::getgrgid(gid);
    if (members == nullptr) return false;
    const passwd* entry = ::getpwuid(user);
    if (entry == nullptr) return false;
    for (char** name = members->gr_mem; *name != nullptr; ++name)
        if (std::strcmp(*name, entry->pw_name) == 0) return true;
    return false;
}

// True when every user the lock file lets open it may also write the profile file.
bool OpensOnlyToWriters(const struct stat& lock, const FileOwnership& profile) {
    const uint32_t mode = lock.st_mode & 0666;
    const bool othersWrite = (profile.mode & S_IWOTH) != 0;
    const bool groupWrites = (profile.mode & S_IWGRP) != 0;
    if ((mode & 0006) != 0 && !othersWrite) return false;
    if ((mode & 0060) != 0 && !othersWrite && !(groupWrites && lock.st_gid == profile.group))
        return false;
    if ((mode & 0600) != 0 && lock.st_uid != 0 && !othersWrite &&
        !(lock.st_uid == profile.owner && (profile.mode & S_IWUSR) != 0) &&
        !(groupWrites && UserInGroup(lock.st_uid, profile.group)))
        return false;
    return true;
}

// "Path/File access error" for a lock file that cannot serve as the turn, and why.
[[noreturn]] void RefuseTurnFile(std::string_view why, int err = 0) {
    Failure failure(ErrorCode::PathFileAccessError);
    if (err != 0) failure.WithSystemError(err);
    failure.NameFile(TurnFileName);
    failure.detail = std::string(why);
    throw failure;
}

// Creates the lock file like the profile file: its owner and group where this process may set
// them, read and write for each class that may write the profile file.
FileHandle CreateTurnFile(const std::string& path, const FileOwnership& profile) {
    FileHandle file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.IsOpen()) return file;
    const bool root = ::geteuid() == 0;
    bool groupGiven = true;
    if (root) {
        if (::fchown(file.fd(), profile.owner, profile.group) != 0)
            ThrowFileError(FileOp::Create, errno, TurnFileName);
    } else {
        // Where this user may not give it the profile file's group, the group bits stay off.
        groupGiven = ::fchown(file.fd(), static_cast<uid_t>(-1), profile.group) == 0;
    }
    mode_t mode = TurnFileMode(profile.mode);
    if (!groupGiven) mode &= ~static_cast<mode_t>(070);
    if (!root) mode |= 0600; // its maker may write the profile file, or it would not be here
    if (::fchmod(file.fd(), mode) != 0) ThrowFileError(FileOp::Create, errno, TurnFileName);
    return file;
}

// Opens the lock file beside the profile file, making it when it is missing; refuses one that
// is not a plain file of its own or that would let others hold the turn.
FileHandle OpenTurnFile(const std::string& directory, const FileOwnership& profile) {
    const std::string path = ResolveIn(directory, TurnFileName).hostPath;
    for (int tries = 0; tries < 8; ++tries) {
        FileHandle file(RetryInterrupted([&] {
            return ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        }));
        if (!file.IsOpen()) {
            if (errno != ENOENT) {
                if (errno == ELOOP) RefuseTurnFile("a symbolic link stands in its place", ELOOP);
                ThrowFileError(FileOp::Open, errno, TurnFileName);
            }
            file = CreateTurnFile(path, profile);
            if (!file.IsOpen()) {
                if (errno == EEXIST) continue; // another copy made it meanwhile
                Failure failure(ErrorForErrno(FileOp::Create, errno));
                failure.WithSystemError(errno).NameFile(TurnFileName);
                failure.detail = "the lock file of the writing turn cannot be made beside "
                                 "KELVARO.USR; make it once with the owner, group and write "
                                 "permissions of KELVARO.USR, or let quimbret write the "
                                 "directory; nothing was changed";
                throw failure;
            }
        }
        struct stat st {};
        if (::fstat(file.fd(), &st) != 0) ThrowFileError(FileOp::Status, errno, TurnFileName);
        if (!S_ISREG(st.st_mode)) RefuseTurnFile("not a regular file");
        if (st.st_nlink != 1) RefuseTurnFile("it has other names (hard links)");
        if (!OpensOnlyToWriters(st, profile))
            RefuseTurnFile("it lets in users who may not write KELVARO.USR; give it the owner, "
                           "group and write permissions of KELVARO.USR, or remove it");
        return file;
    }
    RefuseTurnFile("it keeps being removed and made again");
}

} // namespace

// Read and write for each class of users that may write the profile file.
uint32_t TurnFileMode(uint32_t profileMode) {
    uint32_t mode = 0;
    if ((profileMode & S_IWUSR) != 0) mode |= S_IRUSR | S_IWUSR;
    if ((profileMode & S_IWGRP) != 0) mode |= S_IRGRP | S_IWGRP;
    if ((profileMode & S_IWOTH) != 0) mode |= S_IROTH | S_IWOTH;
    return mode;
}

// Takes the turn, waiting a bounded while for the copy that holds it.
WriteTurn WriteTurn::Take(const std::string& directory, const FileOwnership& profile,
                          std::chrono::milliseconds wait, const std::function<void()>& whileHeld) {
    FileHandle file = OpenTurnFile(directory, profile);
    const WaitDeadline deadline(wait);
    const bool had = WaitBounded(
        deadline, TurnPace,
        [&] { return ForFile(TurnFileName, [&] { return TryLockRange(file.fd(), 0, 1); }); },
        [&] {
            if (whileHeld) whileHeld();
        });
    if (!had) {
        const auto holders = RangeLockHolders(IdentityOf(file.fd()), 0, 1);
        Failure failure(ErrorCode::PermissionDenied);
        failure.WithSystemError(EAGAIN).NameFile(
            "KELVARO.USR (being changed by another copy" +
            (holders.empty() ? std::string() : ": " + DescribeHolders(holders)) + ")");
        throw failure;
    }
    return WriteTurn(std::move(file), directory);
}

// Tries for the turn once.
std::optional<WriteTurn> WriteTurn::TryTake(const std::string& directory,
                                            const FileOwnership& profile) {
    FileHandle file = OpenTurnFile(directory, profile);
    if (!ForFile(TurnFileName, [&] { return TryLockRange(file.fd(), 0, 1); })) return std::nullopt;
    return WriteTurn(std::move(file), directory);
}

} // namespace quimbret
