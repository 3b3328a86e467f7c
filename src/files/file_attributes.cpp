// Owner, group, permission bits, extended attributes and link count of files.

#include "files/file_attributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "system/errors.h"

namespace quimbret {

namespace {

// The names of an open file's extended attributes.
std::set<std::string> AttributeNames(int fd) {
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return {};
            ThrowFileError(FileOp::Status, errno);
        }
        std::vector<char> list(static_cast<size_t>(size) + 1);
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got < 0) {
            if (errno == ERANGE) continue; // grew meanwhile
            ThrowFileError(FileOp::Status, errno);
        }
        std::set<std::string> names;
        for (ssize_t at = 0; at < got;) {
            const std::string name(list.data() + at);
            at += static_cast<ssize_t>(name.size()) + 1;
            if (!name.empty()) names.insert(name);
        }
        return names;
    }
}

// The value of one extended attribute, or nothing when it went meanwhile.
bool AttributeValue(int fd, const std::string& name, std::vector<char>& value) {
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA) return false;
            ThrowFileError(FileOp::Status, errno);
        }
        value.resize(static_cast<size_t>(size));
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno == ENODATA) return false;
        if (errno != ERANGE) ThrowFileError(FileOp::Status, errno);
    }
}

// Raises "Permission denied" for a refusal to set something this process may not set.
[[noreturn]] void RefuseAttribute(int err, SourcePlace where = SourcePlace::Here()) {
    if (err == EPERM || err == EACCES || err == ENOTSUP)
        throw Failure(ErrorCode::PermissionDenied, where);
    ThrowFileError(FileOp::Write, err, where);
}

} // namespace

// The number of names (hard links) of an open file.
int64_t LinkCount(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) ThrowFileError(FileOp::Status, errno);
    return static_cast<int64_t>(st.st_nlink);
}

// Gives a file another's owner, group and permission bits; "Permission denied" when it may not.
void KeepOwnership(int to, const FileOwnership& ownership) {
    struct stat st {};
    if (::fstat(to, &st) != 0) ThrowFileError(FileOp::Status, errno);
    if ((st.st_uid != ownership.owner || st.st_gid != ownership.group) &&
        ::fchown(to, ownership.owner, ownership.group) != 0)
        RefuseAttribute(errno);
    // The mode goes last: a change of owner clears the set-user-ID and set-group-ID bits.
    if (::fchmod(to, static_cast<mode_t>(ownership.mode)) != 0) RefuseAttribute(errno);
}

// Makes the extended attributes of one file those of another.
void CopyExtendedAttributes(int from, int to) {
    const std::set<std::string> wanted = AttributeNames(from);
    for (const std::string& name : AttributeNames(to))
        if (!wanted.count(name) && ::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA)
            RefuseAttribute(errno);
    std::vector<char> value;
    for (const std::string& name : wanted) {
        if (!AttributeValue(from, name, value)) continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            RefuseAttribute(errno);
    }
}

} // namespace quimbret
