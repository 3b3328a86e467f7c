#pragma once
// Runs the real program with its keys fed through a pipe, a few at a time, so a test can act
// while the program waits at a prompt (another copy started, a file changed, a signal sent).

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace quimbret::test {

class FedRun {
  public:
    // Starts the program in a directory with these arguments and extra environment.
    FedRun(const std::string& dir, const std::vector<std::string>& args,
           const std::vector<std::string>& env = {});
    ~FedRun();
    FedRun(const FedRun&) = delete;
    FedRun& operator=(const FedRun&) = delete;

    pid_t pid() const { return pid_; }
    // Feeds keys, then waits until the program has taken them all and sleeps (waits for more).
    void Type(const std::string& keys);
    // Sends a signal to the program.
    void Kill(int sig);
    // Waits for the end (killed after the limit) and its output, then closes the keys' pipe.
    RunResult Wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

  private:
    pid_t pid_ = -1;
    int keys_ = -1;
    std::string outputPath_, errorPath_;
    bool waited_ = false;
};

} // namespace quimbret::test
