// The walk through /proc for the processes that hold a file.

#include "files/process_holders.h"

#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "files/directory_stream.h"

namespace quimbret {

namespace {

// True when a directory entry's name is all digits (a process id in /proc).
bool IsNumber(const char* name) {
    if (*name == '\0') return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

// True when two descriptors of this process are on the same open file (one is a copy of the
// other).
bool SameOpenFile(int fd, int ownFd) {
    if (fd == ownFd) return true;
    const pid_t self = ::getpid();
    return ::syscall(SYS_kcmp, self, self, KCMP_FILE, fd, ownFd) == 0;
}

// True when one of a process's descriptors leads to the file; this process's descriptors on
// ownFd's open file do not count.
bool DescriptorsHold(const std::string& pidDir, bool self, int ownFd, const struct stat& file) {
    const std::string fdDir = pidDir + "/fd";
    const DirectoryStream dir = OpenDirectoryStream(fdDir);
    if (!dir) return false; // a process of another user, or gone
    while (const dirent* entry = readdir(dir.get())) {
        if (!IsNumber(entry->d_name)) continue;
        // This process's descriptors on the open file ownFd is on are that same hold.
        if (self && SameOpenFile(std::atoi(entry->d_name), ownFd)) continue;
        struct stat st {};
        if (stat((fdDir + "/" + entry->d_name).c_str(), &st) != 0) continue;
        if (st.st_dev == file.st_dev && st.st_ino == file.st_ino) return true;
    }
    return false;
}

// True when a process maps the file (a mapping keeps it open after its descriptor is closed).
bool MappingsHold(const std::string& pidDir, const struct stat& file) {
    std::ifstream maps(pidDir + "/maps");
    if (!maps) return false;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream in(line);
        std::string range, perms, offset, device;
        unsigned long long inode = 0;
        if (!(in >> range >> perms >> offset >> device >> inode) || inode == 0) continue;
        unsigned major = 0, minor = 0;
        if (std::sscanf(device.c_str(), "%x:%x", &major, &minor) != 2) continue;
        if (inode == file.st_ino && major == major(file.st_dev) && minor == minor(file.st_dev))
            return true;
    }
    return false;
}

// The command of a process as /proc shows it, or "" when hidden or gone.
std::string CommandOf(int pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string command;
    std::getline(comm, command);
    return command;
}

} // namespace

// The processes /proc shows that pass a test, each with its command.
std::vector<FileHolder> ProcessesWhere(const std::function<bool(int pid)>& holds) {
    std::vector<FileHolder> holders;
    const DirectoryStream proc = OpenDirectoryStream("/proc");
    if (!proc) return holders;
    while (const dirent* entry = readdir(proc.get())) {
        if (!IsNumber(entry->d_name)) continue;
        const int pid = std::atoi(entry->d_name);
        if (holds(pid)) holders.push_back({pid, CommandOf(pid)});
    }
    return holders;
}

// The processes other than this one (as far as this one may see) that have the file open or
// mapped.
std::vector<FileHolder> HoldersOfFile(const FileIdentity& identity, int ownFd) {
    struct stat file {};
    file.st_dev = static_cast<dev_t>(identity.device);
    file.st_ino = static_cast<ino_t>(identity.inode);
    const pid_t self = ::getpid();
    return ProcessesWhere([&](int pid) {
        const std::string pidDir = "/proc/" + std::to_string(pid);
        const bool isSelf = pid == self;
        return DescriptorsHold(pidDir, isSelf, ownFd, file) ||
               (!isSelf && MappingsHold(pidDir, file));
    });
}

// True when another process (as far as this one may see) has the file open or mapped.
bool OthersHoldFile(const FileIdentity& identity, int ownFd) {
    return !HoldersOfFile(identity, ownFd).empty();
}

// The holders for a line on standard error.
std::string DescribeHolders(const std::vector<FileHolder>& holders) {
    std::string text;
    for (const FileHolder& holder : holders) {
        if (holder.pid == 0) continue;
        if (!text.empty()) text += ", ";
        text += "pid " + std::to_string(holder.pid);
        if (!holder.command.empty()) text += " (" + holder.command + ")";
    }
    return text.empty() ? std::string("another process") : text;
}

} // namespace quimbret
