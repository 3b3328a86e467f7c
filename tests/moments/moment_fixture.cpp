// The profile file of the moments and what each writing operation does to it.

#include "moments/moment_fixture.h"

#include <sys/stat.h>

#include "support/temp_dir.h"

namespace quimbret::test {

namespace {

// A profile dated some days before today.
ProfileRecord Dated(const std::string& name, int daysAgo, int16_t active = 1, int16_t deleted = 0) {
    return MakeProfile({.name = name,
                        .date = DateText(DaysBefore(SystemClock().Today(), daysAgo)),
                        .active = active,
                        .deleted = deleted,
                        .picture = "OLD.GIF"});
}

// The records of the file, in order. Review walks the live ones: Enter on the first, D on the
// second, U and a picture on the third (the target), Enter, then Q on the fourth.
std::vector<ProfileRecord> MakeOriginals() {
    std::vector<ProfileRecord> r;
    r.push_back(Dated("ALMA FIRST", 2));
    r.push_back(Dated("BRUNO DROPPED", 3));
    r.push_back(Dated(TargetName, 4));
    r.push_back(Dated("DIEGO MARKED", 5, 1, 1));
    r.push_back(Dated("EMMA AGED", 400));
    r.push_back(Dated("FELIX IDLE", 6, 0));
    r.push_back(Dated("GRETA STAYS", 7));
    ProfileRecord undated = Dated("HUGO UNDATED", 8);
    StoreText(undated, fields::profileDate, "");
    r.push_back(undated);
    r.push_back(Dated("IDA MARKED TOO", 9, 1, -1));
    r.push_back(Dated("JONAS LAST", 10));
    return r;
}

} // namespace

// Every writing operation and the keys or arguments that run it.
const std::vector<MomentOperation>& MomentOperations() {
    static const std::vector<MomentOperation> operations = {
        {"menu-purge", OperationKind::Purge, true, {"KELVARO.CFG"}, "2\r30\ry\r4\r"},
        {"menu-review",
         OperationKind::Review,
         true,
         {"KELVARO.CFG"},
         std::string("1\r!\r\rD\rU\r") + NewPicture + "\r\rQ\r4\r"},
        {"menu-reset", OperationKind::Reset, true, {"KELVARO.CFG"}, "3\r\r4\r"},
        {"purge-command", OperationKind::Purge, false, {"--purge=30", "KELVARO.CFG"}, ""},
        {"rebuild-command", OperationKind::Rebuild, false, {"--rebuild", "KELVARO.CFG"}, ""},
        {"restore-command", OperationKind::Restore, false, {"--restore", "KELVARO.CFG"}, ""},
        {"reset-command", OperationKind::Reset, false, {"--reset", "KELVARO.CFG"}, ""},
        {"delete-command",
         OperationKind::DeleteNamed,
         false,
         {"--delete=bruno dropped", "KELVARO.CFG"},
         ""},
        {"picture-command",
         OperationKind::PictureNamed,
         false,
         {std::string("--picture=") + NewPicture, "--name=carla target", "KELVARO.CFG"},
         ""},
    };
    return operations;
}

// The profile file before the operation.
const std::vector<ProfileRecord>& Originals() {
    static const std::vector<ProfileRecord> originals = MakeOriginals();
    return originals;
}

// The backup of an earlier operation: the same profiles, one more, the target's picture other.
const std::vector<ProfileRecord>& EarlierBackup() {
    static const std::vector<ProfileRecord> backup = [] {
        std::vector<ProfileRecord> r = MakeOriginals();
        StoreText(r[2], fields::pictureFile, "BAK.GIF");
        r.push_back(Dated("OTTO RESTORED", 11));
        return r;
    }();
    return backup;
}

// Writes every file a moment starts from.
void WriteMomentFiles(const std::string& dir) {
    WriteSetup(dir, 4, "PICS");
    mkdir((dir + "/PICS").c_str(), 0755);
    WriteFile(dir + "/PICS/" + NewPicture, "GIF89a");
    WriteFile(dir + "/KELVARO.USR", Concat(Originals()));
    WriteFile(dir + "/KELVARO.BAK", Concat(EarlierBackup()));
    WriteFile(dir + "/" + VictimName, VictimBytes);
}

// The record as the operation leaves it.
ProfileRecord Changed(OperationKind kind, const ProfileRecord& record) {
    ProfileRecord out = record;
    const std::string name = NameOf(record);
    switch (kind) {
    case OperationKind::Purge: {
        const bool aged = name == "EMMA AGED" || name == "HUGO UNDATED";
        if (record.DeletedFlag() == 0 && (record.ActiveFlag() == 0 || aged)) out.SetDeletedFlag(1);
        break;
    }
    case OperationKind::Review:
        if (name == "BRUNO DROPPED" && record.DeletedFlag() == 0) out.SetDeletedFlag(1);
        if (name == TargetName && record.DeletedFlag() == 0)
            StoreText(out, fields::pictureFile, NewPicture);
        break;
    case OperationKind::Reset:
        if (record.DeletedFlag() == 0) out = AfterReset(record);
        break;
    case OperationKind::DeleteNamed:
        if (name == "BRUNO DROPPED" && record.DeletedFlag() == 0) out.SetDeletedFlag(1);
        break;
    case OperationKind::PictureNamed:
        if (name == TargetName && record.DeletedFlag() == 0)
            StoreText(out, fields::pictureFile, NewPicture);
        break;
    case OperationKind::Rebuild:
    case OperationKind::Restore:
        break;
    }
    return out;
}

// The byte spans of a record the operation may write.
std::vector<std::pair<size_t, size_t>> ChangeSpans(OperationKind kind) {
    const auto span = [](Field f) { return std::pair{f.offset, f.offset + f.width}; };
    switch (kind) {
    case OperationKind::Purge:
        return {span(fields::deletedFlag)};
    case OperationKind::Review:
        return {span(fields::deletedFlag), span(fields::pictureFile)};
    case OperationKind::Reset:
        // Three spans: the deleted word and the gaps between the fields are never written.
        return {span(fields::answers), span(fields::activeFlag), span(fields::resetMark)};
    case OperationKind::DeleteNamed:
        return {span(fields::deletedFlag)};
    case OperationKind::PictureNamed:
        return {span(fields::pictureFile)};
    case OperationKind::Rebuild:
    case OperationKind::Restore:
        break;
    }
    return {};
}

// True when the operation ends with a rebuild.
bool Rebuilds(OperationKind kind) {
    return kind == OperationKind::Purge || kind == OperationKind::Review ||
           kind == OperationKind::Rebuild || kind == OperationKind::DeleteNamed;
}

// The records a rebuild leaves.
std::vector<ProfileRecord> RebuiltFrom(const std::vector<ProfileRecord>& records) {
    std::vector<ProfileRecord> out;
    for (const ProfileRecord& r : records)
        if (r.DeletedFlag() == 0) out.push_back(r);
    return out;
}

// The records the finished operation leaves.
std::vector<ProfileRecord> Finished(OperationKind kind, const std::vector<ProfileRecord>& before) {
    if (kind == OperationKind::Restore) return EarlierBackup();
    std::vector<ProfileRecord> out;
    for (const ProfileRecord& r : before)
        out.push_back(Changed(kind, r));
    return Rebuilds(kind) ? RebuiltFrom(out) : out;
}

// The name of a record without its trailing blanks.
std::string NameOf(const ProfileRecord& record) {
    return TrimmedFieldText(record, fields::userName);
}

} // namespace quimbret::test
