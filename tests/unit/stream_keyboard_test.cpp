// The keyboard of a redirected standard input: a terminating signal ends a wait for input that
// stays open, whichever thread the signal's handler runs on and whenever it arrives.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "system/errors.h"
#include "system/signals.h"
#include "terminal/stream_keyboard.h"

namespace quimbret::test {
namespace {

// What the child tells by its exit status.
enum ChildEnd { EndedBySignal = 0, ReadAKey = 1, OtherEnding = 2, Setup = 3 };

// In a child process: waits for a key on a pipe that stays open and empty while SIGTERM is
// handled on another thread, so no read is interrupted by it; exits with a ChildEnd.
[[noreturn]] void WaitForAKeyWhileSignalled() {
    InstallSignalHandlers();
    int input[2];
    if (::pipe(input) != 0) ::_exit(Setup);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // The reading thread is born with SIGTERM blocked; this thread takes it.
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    std::thread reader([&] {
        StreamKeyboard keyboard(input[0]);
        try {
            keyboard.ReadKey();
            ::_exit(ReadAKey);
        } catch (const ProgramEnd& end) {
            ::_exit(end.status == 128 + SIGTERM ? EndedBySignal : OtherEnding);
        } catch (...) {
            ::_exit(OtherEnding);
        }
    });
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the reader is waiting by now
    ::kill(::getpid(), SIGTERM);
    reader.join(); // the reader ends the process
    ::_exit(OtherEnding);
}

TEST(StreamKeyboard, ATerminatingSignalEndsAWaitOnAnInputThatStaysOpen) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) WaitForAKeyWhileSignalled();
    int status = 0;
    pid_t done = 0;
    for (int tries = 0; tries < 100 && done == 0; ++tries) {
        done = ::waitpid(child, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the keyboard still waits for input after SIGTERM";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), EndedBySignal);
}

} // namespace
} // namespace quimbret::test
