#pragma once
// File names as the program writes them (upper case, "\" or "/" between parts, an optional
// drive letter) turned into names of this system. Every name the program opens goes through
// ResolvePath; docs/files.md describes the rules.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quimbret {

// The environment variable that maps drive X: is this prefix followed by the letter.
inline constexpr std::string_view DriveVariablePrefix = "QUIMBRET_DRIVE_";

// A name split into where it starts and its parts.
struct DosPath {
    std::string start;              // host directory the parts start from; "" is the current one
    bool hasDrive = false;          // the name began with a drive letter and a colon
    bool rooted = false;            // the parts start at the root of the drive (absolute name)
    std::vector<std::string> parts; // the non-empty parts between separators, in order
    bool trailingSeparator = false; // the name ended in "\" or "/"
};

// Turns the letters a to z into capitals; every other byte stays.
std::string UpperCase(std::string_view text);
// True when two names are equal once the letters a to z are taken as capitals.
bool EqualIgnoringCase(std::string_view a, std::string_view b);
// True when the name starts with a drive letter and a colon.
bool HasDrivePrefix(std::string_view name);
// The host directory mapped to a drive letter, or nothing when the drive is not mapped.
std::optional<std::string> DriveDirectory(char letter);
// Splits a name at "\" and "/"; a drive prefix is looked up and an unmapped drive raises
// "Device unavailable".
DosPath SplitDosPath(std::string_view name);
// Joins a host directory ("" for the current one) and a name inside it.
std::string JoinPath(std::string_view directory, std::string_view name);
// The directory part of a host path ("" for the current directory).
std::string DirectoryOf(std::string_view hostPath);

// The entry of a host directory that a name stands for: the name itself when an entry of
// exactly that name exists, otherwise the entry equal to it without regard to case that
// sorts first by bytes, otherwise nothing.
std::optional<std::string> MatchEntry(std::string_view directory, std::string_view name);

// A name found on this system.
struct ResolvedPath {
    std::string hostPath;      // the parts found under their real names, the rest in capitals
    size_t foundParts = 0;     // how many of the parts, from the first, exist
    size_t totalParts = 0;     // how many parts the name has
    bool fileInTheWay = false; // a part before the last names a file, not a directory

    // True when the whole name exists.
    bool Exists() const { return foundParts == totalParts; }
    // True when every directory up to the last part exists.
    bool DirectoryExists() const { return foundParts + 1 >= totalParts; }
};

// Resolves a name for opening or creating: the name is taken in capitals, each part is
// matched by MatchEntry, and parts from the first missing one on are kept as given.
// ".." above the root of a drive counts as missing. Raises "Device unavailable" for an
// unmapped drive and "Bad file name" for a name holding a NUL byte.
ResolvedPath ResolvePath(std::string_view name);
// Resolves a name inside a host directory (the same rules, the directory taken as it is).
ResolvedPath ResolveIn(std::string_view directory, std::string_view name);

} // namespace quimbret
