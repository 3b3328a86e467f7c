// The real program against files laid out as an attacker or a careless caller would: symbolic
// links planted by another user, a link that leads nowhere, things that are not regular files
// (a device, a FIFO, a directory, a socket) where the configuration file, KELVARO.DAT or
// KELVARO.USR should be, and closed standard descriptors. Each case expects its report line
// and exit status, no hang, and every file in reach exactly as it was, or, where a link may be
// followed, only the file it leads to changed as the operation meant.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;
constexpr uid_t SomeoneElse = 65533;
constexpr int RecordTotal = 3;
const std::string ResetScript = "3\r\r4\r";
const std::string PurgeScript = "2\r30\ry\r4\r";

// The profiles every case starts from; a reset changes every one of them.
std::vector<ProfileRecord> Originals() {
    std::vector<ProfileRecord> out;
    for (int n = 1; n <= RecordTotal; ++n)
        out.push_back(MakeProfile({.name = "USER " + std::to_string(n)}));
    return out;
}

// The profiles as a reset leaves them.
std::string ResetBytes() {
    std::vector<ProfileRecord> out;
    for (const ProfileRecord& r : Originals())
        out.push_back(AfterReset(r));
    return Concat(out);
}

// What stands at each path below a directory, links not followed: a file's bytes, a link's
// text, or the kind of anything else.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        const auto status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            out[path] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(status)) {
            out[path] = "file: " + ReadFile(path);
        } else {
            out[path] = "kind " + std::to_string(static_cast<int>(status.type()));
        }
    }
    return out;
}

// The paths whose entries differ between two snapshots, each with what became of it.
std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
    std::string out;
    for (const auto& [path, was] : before) {
        const auto now = after.find(path);
        if (now == after.end()) {
            out += path + ": gone\n";
        } else if (now->second != was) {
            out += path + ": now " + now->second.substr(0, 60) + "\n";
        }
    }
    for (const auto& [path, now] : after)
        if (before.count(path) == 0) out += path + ": new, " + now.substr(0, 60) + "\n";
    return out;
}

// Stops the test when a step of a case's set-up fails.
void Require(bool done, const std::string& step) {
    if (!done) throw std::runtime_error("set-up failed: " + step);
}

// Makes a UNIX socket at a path, left behind as a socket file.
void MakeSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    Require(fd >= 0 && path.size() < sizeof address.sun_path, "socket " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
    Require(bound == 0, "bind " + path);
}

// Makes a symbolic link owned by a user.
void PlantLink(const std::string& target, const std::string& link, uid_t owner) {
    fs::create_symlink(target, link);
    Require(lchown(link.c_str(), owner, owner) == 0, "lchown " + link);
}

// The two directories of a case: the one the program runs in, and another one holding a
// file that is not the program's (a root-only file when the program runs as root, a file
// anyone may write otherwise).
struct Layout {
    TempDir work;
    TempDir elsewhere;
    std::string Secret() const { return elsewhere / "SECRET"; }
};

struct HostileCase {
    const char* what;
    bool asNobody;                                   // run as an ordinary user, not as root
    std::function<void(const Layout&)> plant;        // what is done to the prepared directories
    std::vector<std::string> args;                   // the program's arguments
    std::string script;                              // the keys on standard input
    std::vector<int> closed;                         // standard descriptors left closed
    const char* message;                             // the report's message, or nullptr
    int status;                                      // the exit status
    std::function<std::string(const Layout&)> reset; // the one file reset, or empty for none
};

// Lays out the directories: configuration, catalogue, profiles, and the other file.
void Prepare(const Layout& layout, bool asNobody) {
    WriteSetup(layout.work.path(), 4, "PICS");
    WriteFile(layout.work / "KELVARO.USR", Concat(Originals()));
    WriteFile(layout.Secret(), Concat(Originals()));
    if (asNobody) {
        for (const auto& entry : fs::recursive_directory_iterator(layout.work.path()))
            Require(lchown(entry.path().c_str(), Nobody, Nobody) == 0, "lchown");
        Require(chown(layout.work.path().c_str(), Nobody, Nobody) == 0, "chown");
        chmod(layout.elsewhere.path().c_str(), 0755);
        chmod(layout.Secret().c_str(), 0666);
    } else {
        chmod(layout.Secret().c_str(), 0600);
    }
}

// Runs one case and checks the report, the status and every file in reach.
void RunCase(const HostileCase& c) {
    SCOPED_TRACE(c.what);
    Layout layout;
    Prepare(layout, c.asNobody);
    c.plant(layout);
    auto before = Snapshot(layout.work.path());
    before.merge(Snapshot(layout.elsewhere.path()));

    RunOptions options{layout.work.path(), c.args, c.script};
    if (c.asNobody) options.uid = options.gid = Nobody;
    options.closed = c.closed;
    options.limit = std::chrono::seconds(10);
    const RunResult result = RunScripted(options);

    if (result.hung) {
        ADD_FAILURE() << "still running after 10 s\n" << result.output;
        return;
    }
    EXPECT_EQ(result.exitStatus, c.status) << result.output;
    if (c.message) {
        EXPECT_TRUE(HasReportLine(result.output, c.message)) << result.output;
    } else {
        EXPECT_EQ(result.output.find(" in module QUIMBRET at address "), std::string::npos)
            << result.output;
    }
    auto expected = before;
    if (c.reset) {
        // The reset file is replaced, and its backup kept beside it as it was.
        const fs::path resetFile = c.reset(layout);
        expected[(resetFile.parent_path() / "KELVARO.BAK").string()] = expected[resetFile];
        // The lock file of the writing turn is made beside it.
        expected[(resetFile.parent_path() / "KELVARO.LCK").string()] = "file: ";
        expected[resetFile] = "file: " + ResetBytes();
    }
    auto after = Snapshot(layout.work.path());
    after.merge(Snapshot(layout.elsewhere.path()));
    EXPECT_EQ(Differences(expected, after), "");
}

// Moves the profile file out of the way of what a case puts at its name.
void DropProfiles(const Layout& layout) {
    fs::remove(layout.work / "KELVARO.USR");
}

TEST(HostileFiles, LinksAreFollowedOnlyWhenTheirOwnerMayBeTrusted) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to own links as others and switch users";
    const std::vector<std::string> cfg{"KELVARO.CFG"};
    // clang-format off
    const HostileCase cases[] = {
        {"root purges through another user's link to a root-only file", false,
         [](const Layout& l) {
             DropProfiles(l);
             PlantLink(l.Secret(), l.work / "KELVARO.USR", Nobody);
         }, cfg, PurgeScript, {}, "Path/File access error", 255, {}},
        {"root resets through another user's link to a root-only file", false,
         [](const Layout& l) {
             DropProfiles(l);
             PlantLink(l.Secret(), l.work / "KELVARO.USR", Nobody);
         }, cfg, ResetScript, {}, "Path/File access error", 255, {}},
        {"a user resets through a third user's link to a file anyone may write", true,
         [](const Layout& l) {
             DropProfiles(l);
             PlantLink(l.Secret(), l.work / "KELVARO.USR", SomeoneElse);
         }, cfg, ResetScript, {}, "Path/File access error", 255, {}},
        {"a trusted link to another user's link", false,
         [](const Layout& l) {
             DropProfiles(l);
             PlantLink(l.elsewhere / "HOP", l.work / "KELVARO.USR", 0);
             PlantLink("SECRET", l.elsewhere / "HOP", Nobody);
         }, cfg, ResetScript, {}, "Path/File access error", 255, {}},
        {"root's dangling link: nothing is created where it leads", false,
         [](const Layout& l) {
             DropProfiles(l);
             PlantLink(l.elsewhere / "NEW.USR", l.work / "KELVARO.USR", 0);
         }, cfg, ResetScript, {}, "Path/File access error", 255, {}},
        {"another user's link as the configuration file", false,
         [](const Layout& l) {
             WriteFile(l.elsewhere / "SECRET.CFG", ReadFile(l.work / "KELVARO.CFG"));
             PlantLink(l.elsewhere / "SECRET.CFG", l.work / "LINKED.CFG", Nobody);
         }, {"LINKED.CFG"}, ResetScript, {}, "Path/File access error", 255, {}},
        {"another user's link as KELVARO.DAT", false,
         [](const Layout& l) {
             fs::rename(l.work / "KELVARO.DAT", l.elsewhere / "SECRET.DAT");
             PlantLink(l.elsewhere / "SECRET.DAT", l.work / "KELVARO.DAT", Nobody);
         }, cfg, ResetScript, {}, "Path/File access error", 255, {}},
        // Links that may be followed: root's own, and the user's own, relative ones included.
        {"root's own link is followed", false,
         [](const Layout& l) {
             DropProfiles(l);
             PlantLink(l.Secret(), l.work / "KELVARO.USR", 0);
         }, cfg, ResetScript, {}, nullptr, 0, [](const Layout& l) { return l.Secret(); }},
        {"the user's own relative links are followed, hop by hop", true,
         [](const Layout& l) {
             DropProfiles(l);
             fs::create_directory(l.work / "SUB");
             Require(chown((l.work / "SUB").c_str(), Nobody, Nobody) == 0, "chown SUB");
             PlantLink("SUB/HOP", l.work / "KELVARO.USR", Nobody);
             PlantLink("../REAL.USR", l.work / "SUB/HOP", 0);
             WriteFile(l.work / "REAL.USR", Concat(Originals()));
             Require(chown((l.work / "REAL.USR").c_str(), Nobody, Nobody) == 0, "chown");
         }, cfg, ResetScript, {}, nullptr, 0,
         [](const Layout& l) { return l.work / "REAL.USR"; }},
    };
    // clang-format on
    for (const HostileCase& c : cases)
        RunCase(c);
}

TEST(HostileFiles, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
    const std::vector<std::string> cfg{"KELVARO.CFG"};
    // Each puts something that is not a regular file at one of the three names.
    const auto fifo = [](const char* name) {
        return [name](const Layout& l) {
            fs::remove(l.work / name);
            Require(mkfifo((l.work / name).c_str(), 0666) == 0, "mkfifo");
        };
    };
    const auto socketAt = [](const char* name) {
        return [name](const Layout& l) {
            fs::remove(l.work / name);
            MakeSocket(l.work / name);
        };
    };
    const auto directory = [](const char* name) {
        return [name](const Layout& l) {
            fs::remove(l.work / name);
            fs::create_directory(l.work / name);
        };
    };
    const auto zeroes = [](const char* name) {
        return [name](const Layout& l) {
            fs::remove(l.work / name);
            PlantLink("/dev/zero", l.work / name, 0);
        };
    };
    const auto none = [](const Layout&) {};
    // clang-format off
    const HostileCase cases[] = {
        {"/dev/zero as the configuration file", false, none, {"/dev/zero"}, ResetScript, {},
         "Path/File access error", 255, {}},
        {"a FIFO as the configuration file", false, fifo("KELVARO.CFG"), cfg, ResetScript, {},
         "Path/File access error", 255, {}},
        {"a socket as the configuration file", false, socketAt("KELVARO.CFG"), cfg,
         ResetScript, {}, "Path/File access error", 255, {}},
        {"a directory as the configuration file", false, directory("KELVARO.CFG"), cfg,
         ResetScript, {}, "Path/File access error", 255, {}},
        {"a FIFO as KELVARO.DAT", false, fifo("KELVARO.DAT"), cfg, ResetScript, {},
         "Path/File access error", 255, {}},
        {"KELVARO.DAT leading to /dev/zero", false, zeroes("KELVARO.DAT"), cfg, ResetScript,
         {}, "Path/File access error", 255, {}},
        {"a FIFO as KELVARO.USR", false, fifo("KELVARO.USR"), cfg, ResetScript, {},
         "Path/File access error", 255, {}},
        {"a socket as KELVARO.USR", false, socketAt("KELVARO.USR"), cfg, ResetScript, {},
         "Path/File access error", 255, {}},
        {"a directory as KELVARO.USR", false, directory("KELVARO.USR"), cfg, ResetScript, {},
         "Path/File access error", 255, {}},
        {"KELVARO.USR leading to /dev/zero", false, zeroes("KELVARO.USR"), cfg, ResetScript,
         {}, "Path/File access error", 255, {}},
    };
    // clang-format on
    for (const HostileCase& c : cases)
        RunCase(c);
}

TEST(HostileFiles, ClosedStandardDescriptorsAreNeverTakenByTheProgram) {
    const std::vector<std::string> cfg{"KELVARO.CFG"};
    const auto none = [](const Layout&) {};
    const auto profiles = [](const Layout& l) { return l.work / "KELVARO.USR"; };
    // clang-format off
    const HostileCase cases[] = {
        // Closed input reads as ended input at the menu's prompt.
        {"standard input closed", false, none, cfg, ResetScript, {0},
         "Input past end of file", 255, {}},
        {"standard output closed", false, none, cfg, ResetScript, {1}, nullptr, 0, profiles},
        {"standard error closed", false, none, cfg, ResetScript, {2}, nullptr, 0, profiles},
        {"standard output and error closed", false, none, cfg, ResetScript, {1, 2}, nullptr, 0,
         profiles},
    };
    // clang-format on
    for (const HostileCase& c : cases)
        RunCase(c);
}

} // namespace
} // namespace quimbret::test
