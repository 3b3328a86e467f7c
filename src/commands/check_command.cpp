// --check: trouble in KELVARO.USR and beside it, one line per finding, read only.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "commands/commands.h"
#include "commands/progress_line.h"
#include "commands/text_escape.h"
#include "data/profile_file.h"
#include "data/profile_record.h"
#include "files/file_search.h"
#include "files/files.h"
#include "files/paths.h"
#include "files/shared_file_replacement.h"
#include "operations/context.h"
#include "operations/profile_age.h"
#include "system/errors.h"
#include "system/signals.h"

namespace quimbret {

namespace {

// Counts the findings as they are written.
struct Findings {
    std::ostream& out;
    int64_t count = 0;

    // Writes one finding: its kind, the record number ("-" for none) and the details.
    void Add(std::string_view kind, const std::string& record, const std::string& details) {
        out << kind << '\t' << record << '\t' << details << '\n';
        ++count;
    }
};

// The record's name as a finding shows it.
std::string NameOf(const ProfileRecord& record) {
    return TsvField(TrimmedFieldText(record, fields::userName));
}

// Why a stored picture name finds no file, or nothing when it finds one.
std::optional<std::string> PictureTrouble(const Session& context, const std::string& picture) {
    try {
        if (AnyFileMatches(context.configuration.pictureDirectory + picture)) return std::nullopt;
        return std::string("no such file");
    } catch (const Failure& failure) {
        return std::string(ErrorMessage(failure.code));
    }
}

// Checks one record that is not marked deleted: its date and its picture.
void CheckLiveRecord(const Session& context, int64_t r, const ProfileRecord& record,
                     Findings& findings) {
    const std::string date = FieldText(record, fields::profileDate);
    if (!ReadProfileDate(date, context.clock.Today().year)) {
        // A blank date is said in words, so the finding never ends in an empty field.
        const std::string shown = TrimmedFieldText(record, fields::profileDate);
        findings.Add("impossible-date", std::to_string(r),
                     NameOf(record) + "\t" + (shown.empty() ? "blank date" : TsvField(shown)));
    }
    const std::string picture = TrimmedFieldText(record, fields::pictureFile);
    if (picture.empty()) return;
    if (const auto trouble = PictureTrouble(context, picture))
        findings.Add("missing-picture", std::to_string(r),
                     NameOf(record) + "\t" + TsvField(picture) + "\t" + *trouble);
}

// The directory a rebuild makes its scratch file in: beside the real file of the open
// KELVARO.USR, or the current directory when there is none.
std::string RebuildDirectory(const std::optional<ProfileFile>& file) {
    if (!file) return RealPath(std::string());
    return file->Directory();
}

} // namespace

// Looks for trouble in KELVARO.USR and beside it, one line per finding.
int CheckProfiles(Session& context, std::ostream& out, ProgressLine& progress) {
    Findings findings{out};
    ProfileRecord& record = context.currentRecord;
    std::optional<ProfileFile> file = ProfileFile::OpenForReading();
    if (file) {
        const int64_t bytes = file->ByteCount();
        const int64_t count = bytes / static_cast<int64_t>(RecordSize);
        progress.Start("pass", count);
        for (int64_t r = 1; r <= count; ++r) {
            ThrowIfSignalled();
            progress.Update(r - 1);
            if (!file->ReadRecord(r, record)) break; // the file ends here now
            if (record.DeletedFlag() != 0)
                findings.Add("deleted-waiting", std::to_string(r), NameOf(record));
            else
                CheckLiveRecord(context, r, record, findings);
        }
        const int64_t partial = bytes % static_cast<int64_t>(RecordSize);
        if (partial != 0)
            findings.Add("partial-record", std::to_string(count + 1),
                         std::to_string(partial) + " bytes after the last whole record");
    }
    const ResolvedPath scratch = ResolveIn(RebuildDirectory(file), ScratchFileName);
    if (file) file->Close();
    if (scratch.Exists())
        findings.Add("stale-temp", "-",
                     TsvField(scratch.hostPath) + "\tleft by a rebuild that did not finish, or the "
                                                  "replaced file a program still held");
    return findings.count == 0 ? ExitSuccess : ExitFound;
}

} // namespace quimbret
