// A command's progress line on a terminal's standard error.

#include "commands/progress_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include "system/diagnostics.h"
#include "system/write_all.h"

namespace quimbret {

namespace {

// How often the line is redrawn at most while records go by.
constexpr std::chrono::milliseconds RedrawInterval{100};

} // namespace

// A line on a descriptor, shown only when it is a terminal that the output descriptor is not.
ProgressLine::ProgressLine(int fd, int outputFd) : fd_(-1) {
    if (fd < 0 || ::isatty(fd) != 1) return;
    struct stat line {
    }, output{};
    if (::fstat(fd, &line) != 0) return;
    const bool sameTerminal = ::isatty(outputFd) == 1 && ::fstat(outputFd, &output) == 0 &&
                              output.st_rdev == line.st_rdev;
    if (!sameTerminal) fd_ = fd;
}

// Clears the line.
ProgressLine::~ProgressLine() {
    Clear();
}

// Begins a phase over a number of records and shows it at once.
void ProgressLine::Start(std::string_view phase, int64_t total) {
    if (fd_ < 0) return;
    phase_ = phase;
    total_ = total;
    done_ = 0;
    Draw();
}

// Records done so far in the phase; redrawn a few times a second at most.
void ProgressLine::Update(int64_t done) {
    if (fd_ < 0) return;
    done_ = done;
    if (std::chrono::steady_clock::now() - lastDraw_ >= RedrawInterval) Draw();
}

// Takes the line away: blanks over it and back to its start.
void ProgressLine::Clear() {
    if (fd_ < 0 || shownWidth_ == 0) return;
    const std::string blank = "\r" + std::string(shownWidth_, ' ') + "\r";
    WriteAll(fd_, blank.data(), blank.size());
    shownWidth_ = 0;
    phase_.clear();
}

// Writes the line over the one shown, blanking what the new one does not cover.
void ProgressLine::Draw() {
    std::string text = std::string(ProgramName) + ": " + phase_ + ": " + std::to_string(done_) +
                       " of " + std::to_string(total_) + " records";
    const size_t width = text.size();
    if (width < shownWidth_) text.append(shownWidth_ - width, ' ');
    text.insert(0, "\r");
    WriteAll(fd_, text.data(), text.size());
    shownWidth_ = width > shownWidth_ ? width : shownWidth_;
    lastDraw_ = std::chrono::steady_clock::now();
}

} // namespace quimbret
