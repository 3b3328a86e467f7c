#pragma once
// Helpers of the data-file tests: a console that shows nothing, a fresh current directory,
// profile files with recognisable records, and routines run in a child process (as another
// user, under a file-size limit, or to be killed).

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "data/profile_file.h"
#include "data/profile_record.h"
#include "data/rebuild.h"
#include "data/write_turn.h"
#include "support/profiles.h"
#include "support/scripted_keyboard.h"
#include "support/temp_dir.h"
#include "system/errors.h"
#include "terminal/display.h"

namespace quimbret::test {

// The unprivileged user and group that tests switch to where a permission must bite.
constexpr uid_t NobodyId = 65534;

// A console over no screen and no keys.
struct QuietConsole {
    ScriptedKeyboard keyboard;
    NullDisplay display;
    Console console{keyboard, display};
};

// A fresh temporary directory that is the current directory for the test's lifetime.
struct InFreshDirectory {
    TempDir dir;
    CurrentDirectory here{dir.path()};
    // The path of a name inside the directory.
    std::string operator/(std::string_view name) const { return dir / name; }
};

// A live or deleted profile with a name of its own.
inline ProfileRecord Profile(int number, int16_t deleted = 0) {
    ProfileSpec shape;
    shape.name = "USER " + std::to_string(number);
    shape.deleted = deleted;
    return MakeProfile(shape);
}

// Profiles 1..n; every second one (2, 4, ...) marked deleted when asked.
inline std::vector<ProfileRecord> Profiles(int n, bool deleteEven = false) {
    std::vector<ProfileRecord> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(Profile(i, static_cast<int16_t>(deleteEven && i % 2 == 0 ? 1 : 0)));
    return out;
}

// The records not marked deleted, in order.
inline std::vector<ProfileRecord> Kept(const std::vector<ProfileRecord>& records) {
    std::vector<ProfileRecord> out;
    for (const auto& r : records)
        if (r.DeletedFlag() == 0) out.push_back(r);
    return out;
}

// How a routine run in a child ended: 0 when it returned, the error number of the failure it
// raised, 254 for any other exception, or 128 + the signal that ended the child.
inline int ChildStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

// Settings of a child run.
struct ChildSettings {
    uid_t user = 0;               // switch to this user and group first when nonzero
    long long fileSizeLimit = -1; // RLIMIT_FSIZE in bytes, or -1
};

// Starts a routine in a child process; returns its process id.
inline pid_t StartChild(const std::function<void()>& body, ChildSettings settings = {}) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    int status = 0;
    try {
        if (settings.user != 0 && (setgid(settings.user) != 0 || setuid(settings.user) != 0))
            _exit(253);
        if (settings.fileSizeLimit >= 0) {
            // Past the limit a write must fail with EFBIG instead of killing the process.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(settings.fileSizeLimit),
                               static_cast<rlim_t>(settings.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(253);
        }
        body();
    } catch (const Failure& failure) {
        status = static_cast<int>(failure.code);
    } catch (...) {
        status = 254;
    }
    _exit(status);
}

// Waits for a child started by StartChild and returns how it ended.
inline int WaitChild(pid_t pid) {
    int waitStatus = 0;
    while (waitpid(pid, &waitStatus, 0) < 0)
        if (errno != EINTR) return -1;
    return ChildStatus(waitStatus);
}

// Runs a routine in a child process and returns how it ended.
inline int RunInChild(const std::function<void()>& body, ChildSettings settings = {}) {
    return WaitChild(StartChild(body, settings));
}

// Lets the unprivileged user into a directory made by root (mkdtemp makes it 0700).
inline void OpenToEveryone(const std::string& path) {
    chmod(path.c_str(), 0777);
}

// Change settings that keep no backup.
inline ChangeSettings NoBackup() {
    ChangeSettings settings;
    settings.keepBackup = false;
    return settings;
}

// Rebuilds KELVARO.USR of the current directory whatever it holds, as the writer runs the
// rebuild: the file opened, the writing turn taken, then the rebuild; returns the records kept.
inline int64_t RebuildHere(const RebuildSettings& settings = {}) {
    ProfileFile file = ProfileFile::OpenShared(NoBackup());
    const WriteTurn turn =
        WriteTurn::Take(file.Directory(), OwnershipOf(file.fd()), std::chrono::seconds(30), {});
    return RebuildProfileFile(file, settings);
}

// Rebuild settings that wait for another holder only briefly.
inline RebuildSettings ShortWait() {
    RebuildSettings settings;
    settings.holderWait = std::chrono::milliseconds(300);
    return settings;
}

} // namespace quimbret::test
