// SIGTERM, SIGHUP and SIGINT sent to the real program on a pseudo-terminal, while it waits for
// a key and in the middle of a pass over a big file: the terminal's modes are given back as
// they were, KELVARO.USR stays complete with every record as it was or as the operation meant
// it, and the program ends by the signal, or for SIGINT while a key is awaited, with a Break
// and status 0.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/profiles.h"
#include "support/pty_terminal.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

constexpr int BigFile = 30000;
const std::string ChoicePrompt = " Your Choice: ";
const std::string SearchPrompt = "Enter FULL or PARTIAL User name (! = ALL Users): ";
const std::string AllUsersPrompt =
    "[ENTER] to Continue, (D)elete, (U)pdate Picture Field, (Q)uit to Menu ";
const std::string PurgeEndPrompt = " Press ENTER for Main Menu ";
const std::string KeyWaitPrompt = "Hit any key to return to system";

// Where the program stands when the signal arrives.
enum class Moment {
    AtTheMenu,         // the menu's choice prompt waits for a line
    AtTheReviewPrompt, // a review action prompt waits, after one deletion
    AtThePurgeEndWait, // the purge's end waits for a key press
    DuringAResetPass,  // the reset's counters run over a big file
    DuringAPurgePass,  // the purge's counters run over a big file
};

// The records of a moment's file: a few for the prompts, a big file for the passes. Every
// second record is inactive and every seventh already deleted, so Purge takes about half.
std::vector<ProfileRecord> RecordsFor(Moment moment) {
    const bool big = moment == Moment::DuringAResetPass || moment == Moment::DuringAPurgePass;
    const int count = big ? BigFile : 6;
    const std::string recent = DateText(DaysBefore(SystemClock().Today(), 2));
    // One pattern per kind of record; each record then gets a name of its own.
    ProfileRecord kinds[2][2];
    for (int16_t active = 0; active < 2; ++active)
        for (int16_t deleted = 0; deleted < 2; ++deleted)
            kinds[active][deleted] =
                MakeProfile({.name = "KIND", .date = recent, .active = active, .deleted = deleted});
    std::vector<ProfileRecord> out;
    out.reserve(static_cast<size_t>(count));
    for (int n = 1; n <= count; ++n) {
        ProfileRecord r = kinds[n % 2 == 0 ? 0 : 1][n % 7 == 0 ? 1 : 0];
        StoreText(r, fields::userName, "USER " + std::to_string(100000 + n));
        out.push_back(r);
    }
    return out;
}

// What the operation interrupted at a moment means to do to a record (the record's number n).
ProfileRecord Meant(Moment moment, int n, const ProfileRecord& r) {
    ProfileRecord c = r;
    switch (moment) {
    case Moment::AtTheMenu:
        break;
    case Moment::AtTheReviewPrompt:
        if (n == 1) c.SetDeletedFlag(1); // the one deletion made before the signal
        break;
    case Moment::AtThePurgeEndWait:
    case Moment::DuringAPurgePass:
        if (r.ActiveFlag() == 0) c.SetDeletedFlag(1);
        break;
    case Moment::DuringAResetPass:
        if (r.DeletedFlag() == 0) c = AfterReset(r);
        break;
    }
    return c;
}

// True when every byte of a record is as it was or as meant.
bool ByteMix(const ProfileRecord& record, const ProfileRecord& was, const ProfileRecord& meant) {
    for (size_t b = 0; b < RecordSize; ++b)
        if (record.bytes[b] != was.bytes[b] && record.bytes[b] != meant.bytes[b]) return false;
    return true;
}

// How the file stands: "untouched", "part-way" (a first run of the meant changes made, the
// rest not), "done" (every change made, nothing dropped), "rebuilt" (the changes made and the
// deleted records dropped), or what is wrong with it.
std::string Standing(const std::string& bytes, const std::vector<ProfileRecord>& originals,
                     Moment moment) {
    if (bytes.size() % RecordSize != 0) return "torn: " + std::to_string(bytes.size()) + " bytes";
    const auto records = Split(bytes);
    if (records.size() == originals.size()) {
        size_t changed = 0, changeable = 0;
        bool gap = false; // a change still to be made was seen
        for (size_t i = 0; i < records.size(); ++i) {
            const ProfileRecord meant = Meant(moment, static_cast<int>(i + 1), originals[i]);
            if (meant == originals[i]) {
                if (records[i] != originals[i])
                    return "record " + std::to_string(i + 1) + " changed";
                continue;
            }
            ++changeable;
            if (records[i] == meant) {
                if (gap)
                    return "record " + std::to_string(i + 1) + " changed after one left undone";
                ++changed;
            } else if (records[i] == originals[i]) {
                gap = true;
            } else if (!gap && ByteMix(records[i], originals[i], meant)) {
                // The record being changed when the program was stopped: a change writes its
                // fields one by one, so some may be new and the rest old.
                gap = true;
            } else {
                return "record " + std::to_string(i + 1) + " neither as it was nor as meant";
            }
        }
        return changed == 0 ? "untouched" : changed < changeable ? "part-way" : "done";
    }
    std::vector<ProfileRecord> kept;
    for (size_t i = 0; i < originals.size(); ++i) {
        const ProfileRecord meant = Meant(moment, static_cast<int>(i + 1), originals[i]);
        if (meant.DeletedFlag() == 0) kept.push_back(meant);
    }
    if (records == kept) return "rebuilt";
    return "damaged: " + std::to_string(records.size()) + " records";
}

struct SignalCase {
    int sig;
    Moment moment;
};

// Shows a case in failure messages as the signal's number and the moment's.
void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << "signal " << c.sig << " at moment " << static_cast<int>(c.moment);
}

class SignalFault : public testing::TestWithParam<SignalCase> {};

// The number shown on row 15 from a column, 0 when none.
long CounterAt(const PtyTerminal& t, int col) {
    const std::string text = t.Text(15, col, 10);
    return std::isdigit(static_cast<unsigned char>(text[0])) ? std::stol(text) : 0;
}

// True for the moments in the middle of a pass, where the program is stopped (SIGSTOP)
// before the signal is sent, so that the pass cannot end first.
bool InAPass(Moment moment) {
    return moment == Moment::DuringAResetPass || moment == Moment::DuringAPurgePass;
}

// Brings the program to the moment; true once it stands there (stopped, in a pass).
bool ReachMoment(PtyTerminal& t, Moment moment) {
    if (!t.WaitForText(13, 34, ChoicePrompt)) return false;
    switch (moment) {
    case Moment::AtTheMenu:
        return t.WaitForKeyWait();
    case Moment::AtTheReviewPrompt:
        t.Send("1\r");
        if (!t.WaitForText(15, 1, SearchPrompt)) return false;
        t.Send("!\r");
        if (!t.WaitForText(1, 34, " USER 100001 ") || !t.WaitForText(24, 1, AllUsersPrompt))
            return false;
        t.Send("d\r");
        return t.WaitForText(1, 34, " USER 100002 ") && t.WaitForText(24, 1, AllUsersPrompt);
    case Moment::AtThePurgeEndWait:
        t.Send("2\r");
        if (!t.WaitForText(1, 29, " PURGE PROFILE DATABASE ")) return false;
        t.Send("30\r");
        if (!t.WaitForText(12, 29, "Is this Correct? <Y/N>: ")) return false;
        t.Send("y\r");
        if (!t.WaitForText(23, 27, PurgeEndPrompt)) return false;
        return t.WaitForKeyWait();
    case Moment::DuringAResetPass:
        t.Send("3\r");
        // Stopped once the counter after "Records Read:" is past the first record.
        return t.WaitUntil([&] { return CounterAt(t, 34) >= 3; }, DefaultTimeout,
                           "the reset's counter") &&
               t.Stop();
    case Moment::DuringAPurgePass:
        t.Send("2\r");
        if (!t.WaitForText(1, 29, " PURGE PROFILE DATABASE ")) return false;
        t.Send("30\r");
        if (!t.WaitForText(12, 29, "Is this Correct? <Y/N>: ")) return false;
        t.Send("y\r");
        return t.WaitUntil([&] { return CounterAt(t, 36) >= 3; }, DefaultTimeout,
                           "the purge's counter") &&
               t.Stop();
    }
    return false;
}

// The standings the file may be left in when the signal arrives at a moment.
std::vector<std::string> AllowedStandings(Moment moment) {
    switch (moment) {
    case Moment::AtTheMenu:
        return {"untouched"};
    case Moment::AtTheReviewPrompt:
        return {"done"}; // the deletion stays marked; a signal does not rebuild
    case Moment::AtThePurgeEndWait:
        return {"rebuilt"};
    case Moment::DuringAResetPass:
        return {"part-way"};
    case Moment::DuringAPurgePass:
        // The pass stops between two records; a signal during the rebuild's copy is acted on
        // once the copy is in place.
        return {"part-way", "done", "rebuilt"};
    }
    return {};
}

// True when the program waits for a key, where SIGINT is a Break. At the purge's end the wait
// ends as for a Ctrl+C key, which the menu's prompt then reads as the Break.
bool KeyAwaited(Moment moment) {
    return moment == Moment::AtTheMenu || moment == Moment::AtTheReviewPrompt ||
           moment == Moment::AtThePurgeEndWait;
}

TEST_P(SignalFault, GivesTheTerminalBackAndLeavesTheFileComplete) {
    const SignalCase c = GetParam();
    TempDir dir;
    WriteSetup(dir.path(), 4, "PICS");
    const auto originals = RecordsFor(c.moment);
    WriteFile(dir / "KELVARO.USR", Concat(originals));

    std::unique_ptr<PtyTerminal> run;
    for (int attempt = 1;; ++attempt) {
        run = std::make_unique<PtyTerminal>(
            PtyOptions{.program = QUIMBRET_BINARY, .args = {"KELVARO.CFG"}, .workDir = dir.path()});
        ASSERT_TRUE(ReachMoment(*run, c.moment));
        if (!InAPass(c.moment)) break;
        // Stopped mid-pass: a record is done and the last is still to do. A pass that ran
        // to its end before the stop took hold is tried again on a fresh file.
        const std::string standing = Standing(ReadFile(dir / "KELVARO.USR"), originals, c.moment);
        if (standing == "part-way") break;
        ASSERT_LT(attempt, 3) << "the pass was not stopped in its middle: " << standing;
        run->Kill(SIGKILL);
        run->WaitExit();
        WriteFile(dir / "KELVARO.USR", Concat(originals));
    }
    PtyTerminal& t = *run;
    t.Kill(c.sig);
    if (InAPass(c.moment)) t.Continue();

    if (c.sig == SIGINT && KeyAwaited(c.moment)) {
        // A Break: "*Break*" after the typed text, the key wait below it, then status 0.
        const auto shows = [&](const std::string& text) {
            return t.Dump().find(text) != std::string::npos;
        };
        t.WaitUntil([&] { return shows(KeyWaitPrompt) || !t.Running(); }, DefaultTimeout,
                    "the key wait");
        if (!t.Running()) {
            ADD_FAILURE() << "ended with " << t.WaitExit() << " instead of a Break\n" << t.Dump();
        } else {
            EXPECT_TRUE(shows("*Break*")) << t.Dump();
            EXPECT_TRUE(t.WaitForKeyWait()) << "the Break did not wait for a key";
            t.Send("x");
            EXPECT_EQ(t.WaitExit(), 0);
        }
    } else {
        EXPECT_EQ(t.WaitExit(), -c.sig);
    }
    EXPECT_EQ(t.ModesNow(), t.ModesAtStart());
    EXPECT_TRUE(t.CursorVisible());

    const std::string standing = Standing(ReadFile(dir / "KELVARO.USR"), originals, c.moment);
    const auto allowed = AllowedStandings(c.moment);
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), standing), allowed.end())
        << "KELVARO.USR: " << standing;
    if (Exists(dir / "TEMP")) std::printf("TEMP left behind (%s)\n", standing.c_str());
    RecordProperty("standing", standing);
}

// A readable name for each case, e.g. SIGTERM_DuringAResetPass.
std::string CaseName(const testing::TestParamInfo<SignalCase>& info) {
    static const char* const moments[] = {"AtTheMenu", "AtTheReviewPrompt", "AtThePurgeEndWait",
                                          "DuringAResetPass", "DuringAPurgePass"};
    const char* sig = info.param.sig == SIGTERM  ? "SIGTERM"
                      : info.param.sig == SIGHUP ? "SIGHUP"
                                                 : "SIGINT";
    return std::string(sig) + "_" + moments[static_cast<int>(info.param.moment)];
}

// Every signal at every moment.
std::vector<SignalCase> AllCases() {
    std::vector<SignalCase> out;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        for (Moment m : {Moment::AtTheMenu, Moment::AtTheReviewPrompt, Moment::AtThePurgeEndWait,
                         Moment::DuringAResetPass, Moment::DuringAPurgePass})
            out.push_back({sig, m});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalFault, testing::ValuesIn(AllCases()), CaseName);

// How far the process has read through the file it holds open at a path, or -1 while it
// holds no such file.
long long ReadPosition(pid_t pid, const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fds, ec)) {
        if (fs::read_symlink(entry.path(), ec) != path) continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" +
                           entry.path().filename().string());
        std::string key;
        long long position = -1;
        if (info >> key >> position && key == "pos:") return position;
    }
    return -1;
}

struct LoadingCase {
    int sig;
    const char* file; // the text file being loaded when the signal arrives
};

TEST(SignalWhileLoading, EndsTheProgramMidFileAndGivesTheTerminalBack) {
    // A text file of a thousand gigabytes of NUL bytes (sparse: it takes no room), which the
    // readers skip byte by byte: the program is certainly still loading it when the signal
    // comes, and ends by the signal only if it acts on it in the middle of the file.
    constexpr long long Huge = 1LL << 40;
    const LoadingCase cases[] = {
        {SIGTERM, "KELVARO.CFG"}, {SIGHUP, "KELVARO.CFG"}, {SIGINT, "KELVARO.CFG"},
        {SIGTERM, "KELVARO.DAT"}, {SIGHUP, "KELVARO.DAT"}, {SIGINT, "KELVARO.DAT"},
    };
    for (const LoadingCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ", signal " + std::to_string(c.sig));
        TempDir dir;
        WriteSetup(dir.path(), 4, "PICS");
        const std::string path = std::filesystem::canonical(dir / c.file).string();
        ASSERT_EQ(truncate(path.c_str(), 0), 0);
        ASSERT_EQ(truncate(path.c_str(), Huge), 0);

        PtyTerminal t({.program = QUIMBRET_BINARY, .args = {"KELVARO.CFG"}, .workDir = dir.path()});
        // Loading: the file is open and read part of the way.
        ASSERT_TRUE(t.WaitUntil([&] { return ReadPosition(t.Pid(), path) > 0; }, DefaultTimeout,
                                "the program reading the file"));
        t.Kill(c.sig);
        EXPECT_EQ(t.WaitExit(), -c.sig);
        EXPECT_EQ(t.ModesNow(), t.ModesAtStart());
        EXPECT_TRUE(t.CursorVisible());
    }
}

// The bytes the process has read so far, by any call (/proc/PID/io), or -1.
long long BytesRead(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

TEST(SignalWhileSearching, EndsAReviewWalkThatShowsNothing) {
    // A profile file of a thousand gigabytes of zeros (sparse): over a thousand million live
    // records none of whose names holds the search text, so the walk prints nothing for as long
    // as it runs. The program ends by the signal only if the walk itself acts on it.
    constexpr long long Huge = 1LL << 40;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        TempDir dir;
        WriteSetup(dir.path(), 4, "PICS");
        const std::string usr = dir / "KELVARO.USR";
        WriteFile(usr, "");
        ASSERT_EQ(truncate(usr.c_str(), Huge), 0);

        PtyTerminal t({.program = QUIMBRET_BINARY, .args = {"KELVARO.CFG"}, .workDir = dir.path()});
        ASSERT_TRUE(t.WaitForText(13, 34, " Your Choice: "));
        t.Send("1\r");
        ASSERT_TRUE(t.WaitForKeyWait());
        const long long before = BytesRead(t.Pid());
        t.Send("NOBODY\r");
        // Walking: many records read since the search was typed.
        ASSERT_TRUE(t.WaitUntil([&] { return BytesRead(t.Pid()) > before + (8LL << 20); },
                                DefaultTimeout, "the program walking the records"));
        t.Kill(sig);
        EXPECT_EQ(t.WaitExit(), -sig);
        EXPECT_EQ(t.ModesNow(), t.ModesAtStart());
    }
}

} // namespace
} // namespace quimbret::test
