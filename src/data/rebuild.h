#pragma once
// The rebuild of KELVARO.USR that drops the records marked deleted.

namespace qb {

class Console;
class RecordFiles;
struct ProfileRecord;

// Shows the notice on row 23 and replaces KELVARO.USR by a copy holding only the
// records not marked deleted. Precondition: no file is open.
void RebuildProfileFile(Console& console, RecordFiles& files, ProfileRecord& currentRecord);

} // namespace qb
