// --purge=DAYS [--dry-run]: the purge pass of menu choice 2, told as lines for scripts.

#include <cstdint>
#include <ostream>
#include <string>

#include "commands/commands.h"
#include "commands/progress_line.h"
#include "commands/text_escape.h"
#include "data/profile_record.h"
#include "operations/context.h"
#include "operations/purge_pass.h"

namespace quimbret {

namespace {

// Writes a line for each profile the pass purges, and shows the pass's progress.
class PurgeLines final : public PurgeObserver {
  public:
    PurgeLines(std::ostream& out, std::string prefix, ProgressLine& progress, bool backupFirst)
        : out_(out), prefix_(std::move(prefix)), progress_(progress), backupFirst_(backupFirst) {}
    // Begins the pass's progress over the file's records.
    void Opened(int64_t count) override {
        total_ = count;
        progress_.Start("pass", count);
    }
    // Counts the record and shows the progress. A terminating signal is acted on by the walk
    // between runs of records, never here: every record of a run written is told first.
    void Read(int64_t r) override {
        read = r;
        if (progress_.Phase() != "pass") progress_.Start("pass", total_);
        progress_.Update(r - 1);
    }
    // The first profile chosen is written after the backup is kept: that copy is a phase.
    void Chosen(int64_t, int64_t purgedCount, const ProfileRecord&) override {
        if (backupFirst_ && purgedCount == 1) progress_.Start("backup", total_);
    }
    // Writes the purged profile's record number, name and date.
    void Purged(int64_t r, const ProfileRecord& record) override {
        ++purged;
        out_ << prefix_ << "purged\t" << r << '\t'
             << TsvField(TrimmedFieldText(record, fields::userName)) << '\t'
             << TsvField(TrimmedFieldText(record, fields::profileDate)) << '\n';
    }
    // Shows the rebuild's copy after each chunk of records.
    void Copied(int64_t recordsRead) override {
        if (progress_.Phase() != "rebuild") progress_.Start("rebuild", total_);
        progress_.Update(recordsRead);
    }

    int64_t read = 0;   // records read so far
    int64_t purged = 0; // records purged so far

  private:
    std::ostream& out_;
    std::string prefix_;
    ProgressLine& progress_;
    bool backupFirst_;
    int64_t total_ = 0;
};

} // namespace

// Runs the purge pass without screens, a line per purged profile and a line of counts.
int PurgeCommand(Session& context, double days, bool dryRun, std::ostream& out,
                 ProgressLine& progress) {
    const std::string prefix = dryRun ? "dry-run\t" : "";
    PurgeLines lines(out, prefix, progress, !dryRun && context.changes.keepBackup);
    PurgeCounts counts;
    try {
        counts = RunPurge(context, days, dryRun ? PurgeMode::DryRun : PurgeMode::Mark, lines);
    } catch (...) {
        // Stopped by a failure or a signal: the lines of the records written are out; their
        // counts follow, marked as stopped.
        out << prefix << "total\tread=" << lines.read << "\tpurged=" << lines.purged
            << "\tstopped\n";
        throw;
    }
    out << prefix << "total\tread=" << counts.read << "\tpurged=" << counts.purged;
    if (counts.kept) out << "\tkept=" << *counts.kept;
    out << '\n';
    return ExitSuccess;
}

} // namespace quimbret
