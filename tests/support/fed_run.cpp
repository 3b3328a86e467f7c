// The program run with its keys fed through a pipe.

#include "support/fed_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace quimbret::test {

namespace {

// Makes an empty temporary file and returns its path.
std::string TempFile() {
    std::string templ = "/tmp/quimbret-fed.XXXXXX";
    const int fd = mkstemp(templ.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return templ;
}

// The state letter of a process ('S' while it sleeps), or 0 when it is gone.
char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

} // namespace

// Starts the program with a pipe for its keys and files for its output.
FedRun::FedRun(const std::string& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& env)
    : outputPath_(TempFile()), errorPath_(TempFile()) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(pipeEnds[1]);
        const int out = open(outputPath_.c_str(), O_WRONLY | O_TRUNC);
        const int err = open(errorPath_.c_str(), O_WRONLY | O_TRUNC);
        if (out < 0 || err < 0) _exit(120);
        dup2(pipeEnds[0], 0);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(dir.c_str()) != 0) _exit(121);
        for (const std::string& setting : env)
            putenv(const_cast<char*>(setting.c_str()));
        ExecProgram(args);
    }
    close(pipeEnds[0]);
    keys_ = pipeEnds[1];
}

// Kills a program still running and removes the output files.
FedRun::~FedRun() {
    if (keys_ >= 0) close(keys_);
    if (!waited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(outputPath_.c_str());
    unlink(errorPath_.c_str());
}

// Feeds keys and waits until the program took them all and sleeps twice in a row, or ended.
void FedRun::Type(const std::string& keys) {
    if (write(keys_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("the keys could not be fed");
    int quiet = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (quiet < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int waiting = 0;
        ioctl(keys_, FIONREAD, &waiting);
        const char state = ProcessState(pid_);
        if (state == 'Z' || state == 0) return;
        quiet = waiting == 0 && state == 'S' ? quiet + 1 : 0;
    }
}

// Sends a signal to the program.
void FedRun::Kill(int sig) {
    kill(pid_, sig);
}

// Waits for the end and collects the output; the keys' pipe is closed after it.
RunResult FedRun::Wait(std::chrono::milliseconds limit) {
    RunResult r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() >= deadline) {
            r.hung = true;
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waited_ = true;
    if (keys_ >= 0) close(keys_);
    keys_ = -1;
    if (WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.output = ReadFile(outputPath_);
    r.errors = ReadFile(errorPath_);
    return r;
}

} // namespace quimbret::test
