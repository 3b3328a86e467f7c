#pragma once
// The progress of a command run by hand: one line on standard error, redrawn in place, saying
// the phase (pass, backup, rebuild) and the records done of the total; cleared at the end.
// When standard error is not a terminal nothing is written, so cron mail and pipes stay clean;
// nor when the output goes to that same terminal, whose lines would run into the progress line.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quimbret {

class ProgressLine {
  public:
    // A line on a descriptor, shown only when it is a terminal that the output descriptor is
    // not; -1 for a line never shown.
    ProgressLine(int fd, int outputFd);
    // Clears the line.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Begins a phase over a number of records and shows it at once.
    void Start(std::string_view phase, int64_t total);
    // Records done so far in the phase; redrawn a few times a second at most.
    void Update(int64_t done);
    // Takes the line away, leaving the cursor where the line began.
    void Clear();
    // The phase shown, "" when none.
    const std::string& Phase() const { return phase_; }

  private:
    void Draw();

    int fd_;
    std::string phase_;
    int64_t total_ = 0;
    int64_t done_ = 0;
    size_t shownWidth_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
};

} // namespace quimbret
