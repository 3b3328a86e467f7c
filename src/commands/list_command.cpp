// --list: every record of KELVARO.USR, read only, as tab-separated lines or as JSON.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "commands/commands.h"
#include "commands/progress_line.h"
#include "commands/text_escape.h"
#include "data/profile_file.h"
#include "data/profile_record.h"
#include "operations/context.h"
#include "operations/profile_age.h"
#include "system/signals.h"

namespace quimbret {

namespace {

// Eight columns, in the order WriteTsv writes its fields; a change to one needs the same change to
// the other.
constexpr const char* TsvHeader = "record\tname\tdate\tage_days\tactive\tdeleted\treset\tpicture";

// Writes a record as a tab-separated line.
void WriteTsv(std::ostream& out, int64_t r, const ProfileRecord& record,
              std::optional<int64_t> age) {
    // A date that ProfileAgeInDays cannot age gives an empty age column rather than a number. The
    // text fields go through TsvField, while the two flags are streamed as they are.
    out << r << '\t' << TsvField(TrimmedFieldText(record, fields::userName)) << '\t'
        << TsvField(TrimmedFieldText(record, fields::profileDate)) << '\t'
        << (age ? std::to_string(*age) : std::string()) << '\t' << record.ActiveFlag() << '\t'
        << record.DeletedFlag() << '\t' << TsvField(TrimmedFieldText(record, fields::resetMark))
        << '\t' << TsvField(TrimmedFieldText(record, fields::pictureFile)) << '\n';
}

// Writes a record as a JSON object on a line of its own.
void WriteJson(std::ostream& out, int64_t r, const ProfileRecord& record,
               std::optional<int64_t> age) {
    // Separators and the closing bracket are left to the caller, which knows which record is the
    // last.
    out << "{\"record\": " << r
        << ", \"name\": " << JsonString(TrimmedFieldText(record, fields::userName))
        << ", \"date\": " << JsonString(TrimmedFieldText(record, fields::profileDate))
        << ", \"age_days\": " << (age ? std::to_string(*age) : std::string("null"))
        << ", \"active\": " << record.ActiveFlag() << ", \"deleted\": " << record.DeletedFlag()
        << ", \"reset\": " << JsonString(TrimmedFieldText(record, fields::resetMark))
        << ", \"picture\": " << JsonString(TrimmedFieldText(record, fields::pictureFile)) << '}';
}

} // namespace

// Writes every record of KELVARO.USR, read only.
int ListProfiles(Session& context, ListFormat format, std::ostream& out, ProgressLine& progress) {
    // Each record is read into the session's current record, overwriting it on every pass.
    ProfileRecord& record = context.currentRecord;
    // A file that cannot be opened counts as zero records. The output is then the header line
    // alone, or "[" and "]" (an empty array), and the status is still success.
    std::optional<ProfileFile> file = ProfileFile::OpenForReading();
    const int64_t count = file ? file->RecordCount() : 0;
    const Date today = context.clock.Today();
    out << (format == ListFormat::Tsv ? TsvHeader : "[") << '\n';
    progress.Start("pass", count);
    for (int64_t r = 1; r <= count; ++r) {
        // Checked before each record, so a signal ends the listing between two records, never
        // inside one.
        ThrowIfSignalled();
        // The progress shows the records already done, for example 2 while record 3 is read.
        progress.Update(r - 1);
        if (!file->ReadRecord(r, record)) break; // the file ends here now
        const std::optional<int64_t> age =
            ProfileAgeInDays(FieldText(record, fields::profileDate), today);
        if (format == ListFormat::Tsv) {
            WriteTsv(out, r, record, age);
        } else {
            WriteJson(out, r, record, age);
            // A comma follows every object but the last: with three records, after records 1 and
            // 2.
            out << (r < count ? ",\n" : "\n");
        }
    }
    if (format == ListFormat::Json) out << "]\n";
    // Close is called only when the file was opened.
    if (file) file->Close();
    return ExitSuccess;
}

} // namespace quimbret
