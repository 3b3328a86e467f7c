#include "files/file_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "files/files.h"
#include "files/paths.h"
#include "system/errors.h"

namespace quimbret {

namespace {

constexpr size_t BaseWidth = 8;
constexpr size_t ExtensionWidth = 3;
// The eleven characters a name may not hold (a colon only as the drive's).
constexpr std::string_view ForbiddenCharacters = "\"+,:;<=>[]|";

// A name in its short form: the base padded to 8 and the extension to 3, in capitals.
using ShortName = std::array<char, BaseWidth + ExtensionWidth>;

// True for a byte no name may hold.
bool IsForbidden(char c) {
    return static_cast<unsigned char>(c) < 32 ||
           ForbiddenCharacters.find(c) != std::string_view::npos;
}

// True when a part is one of the two directory references "." and "..".
bool IsDotReference(std::string_view part) {
    return part == "." || part == "..";
}

// True when a part breaks the short-name rules: a second dot, a leading dot, or a base of
// more than eight characters followed by a dot.
bool BreaksNameRules(std::string_view part) {
    if (IsDotReference(part)) return false;
    if (part.front() == '.') return true;
    const size_t dot = part.find('.');
    if (dot == std::string_view::npos) return false;
    return part.find('.', dot + 1) != std::string_view::npos || dot > BaseWidth;
}

// Fills one field of a short name from a text: in capitals, cut to the field's width, padded
// with blanks; for a pattern, "*" fills the rest of the field with "?".
void FillField(char* field, size_t width, std::string_view text, bool pattern) {
    const std::string upper = UpperCase(text.substr(0, std::min(text.size(), width)));
    for (size_t i = 0; i < width; ++i) {
        if (i >= upper.size()) {
            field[i] = ' ';
        } else if (pattern && upper[i] == '*') {
            for (; i < width; ++i)
                field[i] = '?';
        } else {
            field[i] = upper[i];
        }
    }
}

// The short form of a name, or nothing for a name that cannot have one. A base of more than
// eight characters with no dot is taken as its first eight, a dot and the rest; an extension
// is cut to three characters.
std::optional<ShortName> Shape(std::string_view name, bool pattern) {
    if (name.empty() || BreaksNameRules(name) || IsDotReference(name)) return std::nullopt;
    for (char c : name)
        if (IsForbidden(c)) return std::nullopt;
    std::string_view base = name;
    std::string_view extension;
    const size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
        base = name.substr(0, dot);
        extension = name.substr(dot + 1);
    } else if (name.size() > BaseWidth) {
        base = name.substr(0, BaseWidth);
        extension = name.substr(BaseWidth);
    }
    ShortName shaped;
    FillField(shaped.data(), BaseWidth, base, pattern);
    FillField(shaped.data() + BaseWidth, ExtensionWidth, extension, pattern);
    return shaped;
}

// True when a short-name pattern matches a short name ("?" matches any character, blanks of
// the padding included).
bool Matches(const ShortName& pattern, const ShortName& name) {
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

// True when the host path leads to a file of the kind asked for (links followed). A name that
// leads nowhere is no file; a failing disk is a failure, never "no such file".
bool IsKind(const std::string& hostPath, bool directory) {
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EACCES ||
            errno == ENAMETOOLONG)
            return false;
        ThrowFileError(FileOp::Status, errno, hostPath);
    }
    return directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// Closes a directory stream.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Opens a directory for reading; nothing when it is missing or may not be read.
std::unique_ptr<DIR, DirCloser> OpenDirectory(const std::string& hostDirectory) {
    const std::string dir = hostDirectory.empty() ? std::string(".") : hostDirectory;
    std::unique_ptr<DIR, DirCloser> stream(::opendir(dir.c_str()));
    if (!stream && errno != ENOENT && errno != ENOTDIR && errno != EACCES)
        ThrowFileError(FileOp::List, errno);
    return stream;
}

// The next entry of a directory stream, or nothing at its end; a failing read of the
// directory is a failure, never the end of the entries.
const dirent* NextEntry(DIR* stream, const std::string& directory) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr && errno != 0) ThrowFileError(FileOp::List, errno, directory);
    return entry;
}

// The sub-directory of a directory that a part names: the exact name first, otherwise the
// first by bytes among the directories whose short names equal the part's.
std::optional<std::string> FindDirectory(const std::string& directory, std::string_view part) {
    if (IsKind(JoinPath(directory, part), true)) return std::string(part);
    const std::optional<ShortName> wanted = Shape(part, false);
    auto stream = OpenDirectory(directory);
    if (!wanted || !stream) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = NextEntry(stream.get(), directory)) {
        const std::string_view name(entry->d_name);
        const std::optional<ShortName> shaped = Shape(name, false);
        if (!shaped || *shaped != *wanted) continue;
        if (best && !(name < std::string_view(*best))) continue;
        if (IsKind(JoinPath(directory, name), true)) best = std::string(name);
    }
    return best;
}

// True when an ordinary file of the directory matches the short-name pattern.
bool DirectoryHolds(const std::string& directory, const ShortName& pattern) {
    auto stream = OpenDirectory(directory);
    if (!stream) return false;
    while (const dirent* entry = NextEntry(stream.get(), directory)) {
        const std::string_view name(entry->d_name);
        if (name.front() == '.') continue; // hidden files, "." and ".."
        const std::optional<ShortName> shaped = Shape(name, false);
        if (shaped && Matches(pattern, *shaped) && IsKind(JoinPath(directory, name), false))
            return true;
    }
    return false;
}

// How many directories deep the current directory lies below the root.
size_t CurrentDepth() {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) return SIZE_MAX;
    size_t depth = 0;
    for (const char* p = cwd.get(); *p != '\0'; ++p)
        if (*p != '/' && (p == cwd.get() || p[-1] == '/')) ++depth;
    return depth;
}

// Raises "Bad file name" for a path the short-name rules reject.
void CheckPath(const DosPath& path) {
    for (const std::string& part : path.parts)
        if (BreaksNameRules(part)) throw Failure(ErrorCode::BadFileName);
    size_t depth = (path.rooted || path.hasDrive) ? 0 : CurrentDepth();
    for (const std::string& part : path.parts) {
        if (part == ".") continue;
        if (part != "..") {
            ++depth;
        } else if (depth == 0) {
            throw Failure(ErrorCode::BadFileName);
        } else {
            --depth;
        }
    }
}

} // namespace

// True when at least one ordinary file matches the path; see the header for the rules.
bool AnyFileMatches(std::string_view dosPath) {
    if (dosPath.size() > MaxSearchPathLength) throw Failure(ErrorCode::BadFileName);
    for (size_t i = HasDrivePrefix(dosPath) ? 2 : 0; i < dosPath.size(); ++i)
        if (IsForbidden(dosPath[i])) throw Failure(ErrorCode::BadFileName);
    const DosPath path = SplitDosPath(dosPath);
    CheckPath(path);

    const bool directoryForm =
        path.parts.empty() || path.trailingSeparator || IsDotReference(path.parts.back());
    const size_t directoryParts = directoryForm ? path.parts.size() : path.parts.size() - 1;
    std::string directory = path.start;
    for (size_t i = 0; i < directoryParts; ++i) {
        const std::string& part = path.parts[i];
        if (IsDotReference(part)) {
            directory = JoinPath(directory, part);
            continue;
        }
        if (part.find_first_of("*?") != std::string::npos) return false;
        const std::optional<std::string> found = FindDirectory(directory, part);
        if (!found) return false;
        directory = JoinPath(directory, *found);
    }
    ShortName anyFile;
    anyFile.fill('?');
    const std::optional<ShortName> pattern =
        directoryForm ? std::optional<ShortName>(anyFile) : Shape(path.parts.back(), true);
    return pattern && DirectoryHolds(directory, *pattern);
}

} // namespace quimbret
