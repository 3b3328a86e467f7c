#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace quimbret::test {

namespace {
// Makes an empty temporary file and returns its path.
std::string TempFile() {
    std::string templ = "/tmp/quimbret-run.XXXXXX";
    const int fd = mkstemp(templ.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return templ;
}
} // namespace

// Starts the program with its input from a file and its output into another.
ScriptedRun::ScriptedRun(const RunOptions& options) : limit_(options.limit) {
    inputPath_ = TempFile();
    outputPath_ = TempFile();
    errorPath_ = TempFile();
    WriteFile(inputPath_, options.input);
    if (options.uid) {
        if (chown(outputPath_.c_str(), options.uid, options.gid) != 0 ||
            chown(errorPath_.c_str(), options.uid, options.gid) != 0)
            throw std::runtime_error("chown failed");
    }
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int in = open(inputPath_.c_str(), O_RDONLY);
        const int out = open(outputPath_.c_str(), O_WRONLY | O_TRUNC);
        const int err = open(errorPath_.c_str(), O_WRONLY | O_TRUNC);
        if (in < 0 || out < 0 || err < 0) _exit(120);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd : options.closed)
            close(fd);
        if (chdir(options.dir.c_str()) != 0) _exit(121);
        for (const std::string& setting : options.env)
            putenv(const_cast<char*>(setting.c_str()));
        if (options.fileSizeLimit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim{static_cast<rlim_t>(options.fileSizeLimit),
                       static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        if (options.uid) {
            if (setgroups(0, nullptr) != 0 || setgid(options.gid) != 0 || setuid(options.uid) != 0)
                _exit(122);
        }
        ExecProgram(options.args);
    }
}

// In a forked child: replaces it by the program with these arguments; exits 127 on failure.
void ExecProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(QUIMBRET_BINARY)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUIMBRET_BINARY, argv.data());
    _exit(127);
}

ScriptedRun::~ScriptedRun() {
    if (!waited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(inputPath_.c_str());
    unlink(outputPath_.c_str());
    unlink(errorPath_.c_str());
}

// Sends a signal to the program.
void ScriptedRun::Kill(int sig) {
    kill(pid_, sig);
}

// Waits for the end and collects the output.
RunResult ScriptedRun::Wait() {
    RunResult r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    for (;;) {
        const pid_t got = waitpid(pid_, &status, limit_.count() > 0 ? WNOHANG : 0);
        if (got == pid_) break;
        if (got == 0 && std::chrono::steady_clock::now() >= deadline) {
            r.hung = true;
            kill(pid_, SIGKILL);
            limit_ = std::chrono::milliseconds(0);
        } else if (got == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    waited_ = true;
    if (WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.output = ReadFile(outputPath_);
    r.errors = ReadFile(errorPath_);
    return r;
}

// Runs the program to its end.
RunResult RunScripted(const RunOptions& options) {
    ScriptedRun run(options);
    return run.Wait();
}

// True when a line of the output is the fatal report's line of a message.
bool HasReportLine(const std::string& output, const std::string& message) {
    return !ReportAddress(output, message).empty();
}

// The address on the fatal report's line of a message; "" when there is none.
std::string ReportAddress(const std::string& output, const std::string& message) {
    const std::regex line(message + " in module QUIMBRET at address ([0-9A-F]{4}:[0-9A-F]{4})");
    std::istringstream in(output);
    std::smatch match;
    for (std::string text; std::getline(in, text);)
        if (std::regex_match(text, match, line)) return match[1].str();
    return "";
}

} // namespace quimbret::test
