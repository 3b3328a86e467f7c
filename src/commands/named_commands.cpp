// --delete=NAME and --picture=FILE --name=NAME: Review's D and U for the live profiles of one
// name, told as lines for scripts.

#include <cstdint>
#include <ostream>
#include <string>

#include "commands/commands.h"
#include "commands/progress_line.h"
#include "commands/text_escape.h"
#include "data/profile_record.h"
#include "operations/audit.h"
#include "operations/context.h"
#include "operations/named_change.h"
#include "operations/picture_choice.h"
#include "system/diagnostics.h"

namespace quimbret {

namespace {

// Writes a line for each profile changed, and shows the pass's and the rebuild's progress.
class NamedLines final : public NamedChangeObserver {
  public:
    NamedLines(std::ostream& out, std::string prefix, NamedChangeKind kind, ProgressLine& progress)
        : out_(out), prefix_(std::move(prefix)), kind_(kind), progress_(progress) {}
    // Begins the pass's progress over the file's records.
    void Opened(int64_t count) override {
        total_ = count;
        progress_.Start("pass", count);
    }
    // Shows the progress.
    void Read(int64_t r) override { progress_.Update(r - 1); }
    // Writes the profile's record number, name and what changed.
    void Changed(int64_t r, const ProfileRecord& before, const ProfileRecord& after) override {
        out_ << prefix_ << (kind_ == NamedChangeKind::Delete ? "deleted\t" : "picture\t") << r
             << '\t' << TsvField(TrimmedFieldText(after, fields::userName)) << '\t';
        if (kind_ == NamedChangeKind::Delete)
            out_ << TsvField(TrimmedFieldText(after, fields::profileDate));
        else
            out_ << TsvField(TrimmedFieldText(before, fields::pictureFile)) << '\t'
                 << TsvField(TrimmedFieldText(after, fields::pictureFile));
        out_ << '\n';
    }
    // The rebuild is a phase of its own.
    void Rebuilding() override { progress_.Start("rebuild", total_); }

  private:
    std::ostream& out_;
    std::string prefix_;
    NamedChangeKind kind_;
    ProgressLine& progress_;
    int64_t total_ = 0;
};

// Tells on standard error that a command found nothing to change; ExitFound.
int NothingToChange(std::string_view command, const std::string& what) {
    WriteErrorLine(std::string(ProgramName) + ": " + std::string(command) + ": " + what +
                   "; nothing was changed");
    return ExitFound;
}

// Runs a named change and writes its lines and counts; ExitFound when no profile has the name.
int RunNamed(Session& context, NamedChangeKind kind, const std::string& name,
             const std::string& stored, bool dryRun, std::ostream& out, ProgressLine& progress) {
    const std::string prefix = dryRun ? "dry-run\t" : "";
    NamedLines lines(out, prefix, kind, progress);
    const NamedChangeCounts counts = RunNamedChange(
        context, kind, name, stored, dryRun ? ChangeMode::DryRun : ChangeMode::Write, lines);
    const std::string_view command = kind == NamedChangeKind::Delete ? "delete" : "picture";
    progress.Clear();
    if (counts.changed == 0)
        return NothingToChange(command, "no live profile named " + QuotedField(name));
    // The counts add up to the records read: changed now, deleted before, or left as they were.
    out << prefix << "total\tread=" << counts.read << '\t'
        << (kind == NamedChangeKind::Delete ? "deleted=" : "changed=") << counts.changed
        << "\talready_deleted=" << counts.alreadyDeleted
        << (kind == NamedChangeKind::Delete ? "\tkept=" : "\tunchanged=")
        << counts.read - counts.changed - counts.alreadyDeleted << '\n';
    return ExitSuccess;
}

} // namespace

// Deletes every live profile named exactly name, then rebuilds the file.
int DeleteCommand(Session& context, const std::string& name, bool dryRun, std::ostream& out,
                  ProgressLine& progress) {
    return RunNamed(context, NamedChangeKind::Delete, name, {}, dryRun, out, progress);
}

// Sets or removes the picture of every live profile named exactly name.
int PictureCommand(Session& context, const std::string& picture, const std::string& name,
                   bool dryRun, std::ostream& out, ProgressLine& progress) {
    std::string stored(fields::pictureFile.width, ' '); // an empty name removes the picture
    if (!picture.empty()) {
        const PictureChoice choice = ChoosePicture(context.configuration.pictureDirectory, picture);
        if (choice.verdict == PictureVerdict::TooLong)
            return NothingToChange("picture", "picture name " + QuotedField(picture) +
                                                  " is longer than 12 characters");
        if (choice.verdict == PictureVerdict::NoSuchFile)
            return NothingToChange("picture", "picture " + QuotedField(picture) +
                                                  ": no such file in the picture directory");
        stored = choice.stored;
    }
    return RunNamed(context, NamedChangeKind::Picture, name, stored, dryRun, out, progress);
}

} // namespace quimbret
