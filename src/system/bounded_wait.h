#pragma once
// The one shape of every bounded wait of the program: one deadline, taken when the wait starts,
// tries until the thing waited for is had, and between tries the watcher told, a terminating
// signal acted on, and a pause that grows to a ceiling. A wait that starts again never gets a
// new deadline: callers that try in stages pass the same WaitDeadline on.

#include <algorithm>
#include <chrono>
#include <thread>

#include "system/signals.h"

namespace quimbret {

// The moment a wait gives up, fixed when the wait starts.
class WaitDeadline {
  public:
    using Clock = std::chrono::steady_clock;
    // A deadline the given time from now.
    explicit WaitDeadline(std::chrono::milliseconds limit) : end_(Clock::now() + limit) {}
    // True once the deadline has passed.
    bool Passed() const { return Clock::now() >= end_; }
    // The time left, zero once passed.
    std::chrono::milliseconds Left() const {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()),
                        std::chrono::milliseconds(0));
    }

  private:
    Clock::time_point end_;
};

// How often a wait tries again: the first pause, doubled after each try up to the ceiling.
struct WaitPace {
    std::chrono::microseconds first{50};
    std::chrono::microseconds ceiling{5000};
};

// Tries until attempt() returns true or the deadline passes; true when it was had. Between two
// tries onWait() is called, a terminating signal unwinds (ThrowIfSignalled) and the pace's pause
// is slept. The attempt is always made at least once, and once more after the deadline passed.
template <typename Attempt, typename OnWait>
bool WaitBounded(const WaitDeadline& deadline, WaitPace pace, Attempt&& attempt, OnWait&& onWait) {
    auto pause = pace.first;
    for (;;) {
        if (attempt()) return true;
        if (deadline.Passed()) return false;
        onWait();
        ThrowIfSignalled();
        std::this_thread::sleep_for(
            std::min(pause, std::chrono::duration_cast<std::chrono::microseconds>(
                                deadline.Left() + std::chrono::microseconds(1))));
        pause = std::min(pause * 2, pace.ceiling);
    }
}

// WaitBounded with nothing to tell between tries.
template <typename Attempt>
bool WaitBounded(const WaitDeadline& deadline, WaitPace pace, Attempt&& attempt) {
    return WaitBounded(deadline, pace, std::forward<Attempt>(attempt), [] {});
}

} // namespace quimbret
