#include "files/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "system/errors.h"

namespace quimbret {

namespace {

// Turns one byte a to z into its capital.
char UpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// True for the two characters that separate the parts of a name.
bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// True when something of that exact name exists (a dangling symbolic link counts).
bool EntryExists(const std::string& path) {
    struct stat st;
    return ::fstatat(AT_FDCWD, path.empty() ? "." : path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// True when a host path leads to a directory (links followed).
bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Closes a directory stream.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Walks the parts of a split name below its start, matching each without regard to case.
ResolvedPath ResolveParts(const DosPath& path) {
    ResolvedPath result;
    result.hostPath = path.start;
    result.totalParts = path.parts.size();
    const bool bounded = path.rooted || path.hasDrive;
    size_t depth = 0;
    bool missing = false;
    for (const std::string& part : path.parts) {
        if (!missing) {
            std::optional<std::string> found;
            if (part == ".") {
                found = part;
            } else if (part == "..") {
                if (!bounded || depth > 0) found = part;
                if (depth > 0) --depth;
            } else {
                found = MatchEntry(result.hostPath, part);
                if (found) ++depth;
            }
            // A part with more after it must be a directory: a file there is a missing
            // directory (the system's ENOTDIR), not a missing file.
            if (found && &part != &path.parts.back() &&
                !IsDirectory(JoinPath(result.hostPath, *found))) {
                result.fileInTheWay = true;
                found.reset();
            }
            if (found) {
                result.hostPath = JoinPath(result.hostPath, *found);
                ++result.foundParts;
                continue;
            }
            missing = true;
        }
        result.hostPath = JoinPath(result.hostPath, part);
    }
    return result;
}

} // namespace

// Turns the letters a to z into capitals; every other byte stays.
std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = UpperChar(c);
    return out;
}

// True when two names are equal once the letters a to z are taken as capitals.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperChar(a[i]) != UpperChar(b[i])) return false;
    return true;
}

// True when the name starts with a drive letter and a colon.
bool HasDrivePrefix(std::string_view name) {
    if (name.size() < 2 || name[1] != ':') return false;
    const char c = UpperChar(name[0]);
    return c >= 'A' && c <= 'Z';
}

// The host directory mapped to a drive letter, or nothing when the drive is not mapped.
std::optional<std::string> DriveDirectory(char letter) {
    std::string variable(DriveVariablePrefix);
    variable += UpperChar(letter);
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Splits a name at "\" and "/"; a drive prefix is looked up and an unmapped drive raises
// "Device unavailable".
DosPath SplitDosPath(std::string_view name) {
    DosPath path;
    if (HasDrivePrefix(name)) {
        auto directory = DriveDirectory(name[0]);
        if (!directory) throw Failure(ErrorCode::DeviceUnavailable);
        path.hasDrive = true;
        path.start = *directory;
        name.remove_prefix(2);
    }
    if (!name.empty() && IsSeparator(name.front())) {
        path.rooted = true;
        if (!path.hasDrive) path.start = '/';
    }
    size_t i = 0;
    while (i < name.size()) {
        while (i < name.size() && IsSeparator(name[i]))
            ++i;
        size_t j = i;
        while (j < name.size() && !IsSeparator(name[j]))
            ++j;
        if (j > i) path.parts.emplace_back(name.substr(i, j - i));
        i = j;
    }
    path.trailingSeparator = !name.empty() && IsSeparator(name.back()) && !path.parts.empty();
    return path;
}

// Joins a host directory ("" for the current one) and a name inside it.
std::string JoinPath(std::string_view directory, std::string_view name) {
    if (directory.empty()) return std::string(name);
    std::string out(directory);
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

// The directory part of a host path ("" for the current directory).
std::string DirectoryOf(std::string_view hostPath) {
    const size_t slash = hostPath.rfind('/');
    if (slash == std::string_view::npos) return "";
    if (slash == 0) return "/";
    return std::string(hostPath.substr(0, slash));
}

// The entry of a host directory that a name stands for: exact match first, else the first by
// bytes among the entries equal to it without regard to case.
std::optional<std::string> MatchEntry(std::string_view directory, std::string_view name) {
    if (EntryExists(JoinPath(directory, name))) return std::string(name);
    const std::string dir = directory.empty() ? std::string(".") : std::string(directory);
    std::unique_ptr<DIR, DirCloser> stream(::opendir(dir.c_str()));
    if (!stream) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(stream.get())) {
        std::string_view candidate(entry->d_name);
        if (candidate == "." || candidate == "..") continue;
        if (!EqualIgnoringCase(candidate, name)) continue;
        if (!best || candidate < std::string_view(*best)) best = std::string(candidate);
    }
    return best;
}

// Resolves a name for opening or creating; see the header for the rules.
ResolvedPath ResolvePath(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) throw Failure(ErrorCode::BadFileName);
    return ResolveParts(SplitDosPath(UpperCase(name)));
}

// Resolves a name inside a host directory (the same rules, the directory taken as it is).
ResolvedPath ResolveIn(std::string_view directory, std::string_view name) {
    if (name.find('\0') != std::string_view::npos) throw Failure(ErrorCode::BadFileName);
    DosPath path;
    path.start = std::string(directory);
    DosPath split = SplitDosPath(UpperCase(name));
    path.parts = std::move(split.parts);
    return ResolveParts(path);
}

} // namespace quimbret
