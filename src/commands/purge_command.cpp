// --purge=DAYS [--dry-run]: the purge pass of menu choice 2, told as lines for scripts.

#include <cstdint>
#include <ostream>
#include <string>

#include "commands/commands.h"
#include "commands/text_escape.h"
#include "data/profile_record.h"
#include "operations/context.h"
#include "operations/purge_pass.h"

namespace quimbret {

namespace {

// Writes a line for each profile the pass purges.
class PurgeLines final : public PurgeObserver {
  public:
    PurgeLines(std::ostream& out, std::string prefix) : out_(out), prefix_(std::move(prefix)) {}
    // Writes the purged profile's record number, name and date.
    void Purged(int64_t r, const ProfileRecord& record) override {
        out_ << prefix_ << "purged\t" << r << '\t'
             << TsvField(TrimmedFieldText(record, fields::userName)) << '\t'
             << TsvField(TrimmedFieldText(record, fields::profileDate)) << '\n';
    }

  private:
    std::ostream& out_;
    std::string prefix_;
};

} // namespace

// Runs the purge pass without screens, a line per purged profile and a line of counts.
int PurgeCommand(Session& context, double days, bool dryRun, std::ostream& out) {
    const std::string prefix = dryRun ? "dry-run\t" : "";
    PurgeLines lines(out, prefix);
    const PurgeCounts counts =
        RunPurge(context, days, dryRun ? PurgeMode::DryRun : PurgeMode::Mark, lines);
    out << prefix << "total\tread=" << counts.read << "\tpurged=" << counts.purged;
    if (counts.kept) out << "\tkept=" << *counts.kept;
    out << '\n';
    return ExitSuccess;
}

} // namespace quimbret
