// --reset [--dry-run]: menu choice 3 without screens, told as lines for scripts.

#include <cstdint>
#include <ostream>
#include <string>

#include "commands/commands.h"
#include "commands/progress_line.h"
#include "commands/text_escape.h"
#include "data/profile_record.h"
#include "operations/context.h"
#include "operations/operations.h"
#include "system/signals.h"

namespace quimbret {

namespace {

// Writes a line for each profile the pass resets, and shows the pass's progress.
class ResetLines final : public ResetObserver {
  public:
    ResetLines(std::ostream& out, std::string prefix, ProgressLine& progress)
        : out_(out), prefix_(std::move(prefix)), progress_(progress) {}
    // Begins the pass's progress over the file's records.
    void Opened(int64_t count) override { progress_.Start("pass", count); }
    // Shows the progress.
    void Read(int64_t r) override { progress_.Update(r - 1); }
    // Writes the reset profile's record number and name.
    void Reset(int64_t r, int64_t, const ProfileRecord& record) override {
        out_ << prefix_ << "reset\t" << r << '\t'
             << TsvField(TrimmedFieldText(record, fields::userName)) << '\n';
    }

  private:
    std::ostream& out_;
    std::string prefix_;
    ProgressLine& progress_;
};

} // namespace

// Resets every live profile without screens, a line per profile reset and a line of counts.
int ResetCommand(Session& context, bool dryRun, std::ostream& out, ProgressLine& progress) {
    const std::string prefix = dryRun ? "dry-run\t" : "";
    ResetLines lines(out, prefix, progress);
    const ResetCounts counts =
        RunReset(context, dryRun ? ChangeMode::DryRun : ChangeMode::Write, lines);
    // Every record read is either reset or was already deleted.
    out << prefix << "total\tread=" << counts.read << "\treset=" << counts.reset
        << "\talready_deleted=" << counts.read - counts.reset << '\n';
    return ExitSuccess;
}

} // namespace quimbret
