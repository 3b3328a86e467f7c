#pragma once
// Runs the real program with standard input and output redirected (scripted use),
// optionally with a file-size limit, another user, or a kill at a chosen moment.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quimbret::test {

struct RunOptions {
    std::string dir;                              // working directory
    std::vector<std::string> args{"KELVARO.CFG"}; // arguments after the program's name
    std::string input;                            // bytes on standard input
    long long fileSizeLimit = -1;                 // RLIMIT_FSIZE in bytes, or -1
    uid_t uid = 0;                                // run as this user when nonzero
    gid_t gid = 0;
    std::vector<std::string> env{};     // extra environment, "NAME=value"
    std::vector<int> closed{};          // standard descriptors left closed
    std::chrono::milliseconds limit{0}; // killed when still running after this; 0: never
};

struct RunResult {
    int exitStatus = -1; // exit status, or -1 when killed by a signal
    int signal = 0;      // the signal that ended it, or 0
    std::string output;  // what it wrote on standard output
    bool hung = false;   // still running at the options' limit, then killed
    std::string errors;  // what it wrote on standard error
};

class ScriptedRun {
  public:
    explicit ScriptedRun(const RunOptions& options);
    ~ScriptedRun();
    ScriptedRun(const ScriptedRun&) = delete;
    ScriptedRun& operator=(const ScriptedRun&) = delete;
    pid_t pid() const { return pid_; }
    // Sends a signal to the program.
    void Kill(int sig);
    // Waits for the end (or the options' limit) and collects the output.
    RunResult Wait();

  private:
    pid_t pid_ = -1;
    std::chrono::milliseconds limit_{0};
    std::string inputPath_, outputPath_, errorPath_;
    bool waited_ = false;
};

// Runs the program to its end.
RunResult RunScripted(const RunOptions& options);
// True when a line of the output is the fatal report's line of a message.
bool HasReportLine(const std::string& output, const std::string& message);
// The address ("XXXX:XXXX") on the fatal report's line of a message; "" when there is none.
std::string ReportAddress(const std::string& output, const std::string& message);
// In a forked child: replaces it by the program with these arguments; exits 127 on failure.
[[noreturn]] void ExecProgram(const std::vector<std::string>& args);

} // namespace quimbret::test
