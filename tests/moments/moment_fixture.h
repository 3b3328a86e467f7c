#pragma once
// The small profile file every moment starts from, the writing operations run on it, and what
// each operation is meant to leave: which bytes of which record it may set, and the whole file
// once it has finished.

#include <string>
#include <utility>
#include <vector>

#include "support/profiles.h"

namespace quimbret::test {

// The writing operations a moment can stop.
enum class OperationKind { Purge, Review, Reset, Rebuild, Restore, DeleteNamed, PictureNamed };

struct MomentOperation {
    const char* name; // e.g. "menu-purge"
    OperationKind kind;
    bool menu;                     // driven through the menu (a signal may end it by default)
    std::vector<std::string> args; // arguments after the program's name
    std::string input;             // the keys on standard input
};

// Every writing operation: Purge with its rebuild, Review D and U, Reset, --purge, --rebuild,
// --restore, --reset, --delete and --picture.
const std::vector<MomentOperation>& MomentOperations();

// The name of the profile the other program works on; every operation keeps it and changes it.
inline constexpr const char* TargetName = "CARLA TARGET";
// The picture Review sets on the target.
inline constexpr const char* NewPicture = "PIC.GIF";
// The log file, in the directory under test.
inline constexpr const char* LogName = "AUDIT.LOG";
// A file an act points links at; it must never change.
inline constexpr const char* VictimName = "VICTIM";
inline constexpr const char* VictimBytes = "a file of another user, not to be written\n";

// The profile file before the operation.
const std::vector<ProfileRecord>& Originals();
// The backup left by an earlier operation (what --restore puts back).
const std::vector<ProfileRecord>& EarlierBackup();
// Writes the configuration, catalogue, pictures, KELVARO.USR, the earlier KELVARO.BAK and the
// victim into a directory.
void WriteMomentFiles(const std::string& dir);

// The record as the operation leaves it when it changes it (itself when it does not).
ProfileRecord Changed(OperationKind kind, const ProfileRecord& record);
// The byte spans of a record the operation may write, as [begin, end) within the record.
std::vector<std::pair<size_t, size_t>> ChangeSpans(OperationKind kind);
// True when the operation ends with a rebuild that drops the records marked deleted.
bool Rebuilds(OperationKind kind);
// The records the finished operation leaves, from the records it started on.
std::vector<ProfileRecord> Finished(OperationKind kind, const std::vector<ProfileRecord>& before);
// The records a rebuild of these leaves.
std::vector<ProfileRecord> RebuiltFrom(const std::vector<ProfileRecord>& records);
// The name of a record without its trailing blanks.
std::string NameOf(const ProfileRecord& record);

} // namespace quimbret::test
