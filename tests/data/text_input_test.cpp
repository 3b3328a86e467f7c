// Text files read at start-up: the end-of-data rules, the line reader and the
// configuration file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "data/configuration.h"
#include "data/text_input.h"
#include "data_fixture.h"
#include "files/file_search.h"
#include "operations/start_up.h"

namespace quimbret::test {
namespace {

using namespace std::string_literals;

// Reads every line of the bytes the way the configuration loader does.
std::vector<std::string> AllLines(TextInputFile file) {
    // The end is checked before each read, so empty bytes give no lines and a final CR LF gives no
    // extra empty line; the loop ends once AtEndOfFile turns true, which the tests below expect
    // after byte 26 too.
    std::vector<std::string> lines;
    while (!file.AtEndOfFile())
        lines.push_back(file.ReadFileLine());
    return lines;
}

// One table row: a label printed on failure, the raw bytes given to FromBytes and the lines
// expected, in order.
struct LineCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
};

TEST(ReadFileLine, SplitsBytesIntoLinesByTheEndOfDataRules) {
    // Worked case: in "A\r\rB" the first CR ends "A", the second ends an empty line, and "B" is a
    // last line without an end, so three lines. Literals holding NUL use the s suffix so the
    // std::string keeps the NUL instead of stopping there; "\x1a" is split from "A" because a hex
    // escape would otherwise take the A into itself.
    const LineCase cases[] = {
        {"empty file", "", {}},
        {"CR LF ends lines, no empty line after the last", "A\r\nB\r\n", {"A", "B"}},
        {"last line without a line end", "A\r\nB", {"A", "B"}},
        {"CR LF CR LF at the end gives one empty line", "A\r\n\r\n", {"A", ""}},
        {"a lone CR ends a line", "A\rB", {"A", "B"}},
        {"two CRs give an empty line between", "A\r\rB", {"A", "", "B"}},
        {"a lone LF does not end a line", "A\nB\n", {"A\nB\n"}},
        {"LF CR inside a line is part of it", "A\n\rB\r\nC", {"A\n\rB", "C"}},
        {"blanks, TABs, commas and quotes stay", " a\t,\"q\" \r\n", {" a\t,\"q\" "}},
        {"byte 26 ends the data", "A\r\nB\x1a\r\nC\r\n", {"A", "B"}},
        {"byte 26 first gives no lines",
         "\x1a"
         "A\r\n",
         {}},
        {"NUL bytes vanish from lines", "A\0B\r\n"s, {"AB"}},
        {"a NUL alone after the last line end is one more line", "A\r\n\0"s, {"A", ""}},
        {"bytes above 127 are kept", "\xe9t\xe9\r\n", {"\xe9t\xe9"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AllLines(TextInputFile::FromBytes(c.bytes)), c.lines) << c.what;
}

// The bytes after byte 26 ("B,C,D") must stay unreadable: the end state holds over repeated checks
// and an item read throws instead of returning "B".
TEST(ReadFileLine, EndOfDataStaysOnceByte26WasMet) {
    auto file = TextInputFile::FromBytes("A\x1a"
                                         "B,C,D\r\n");
    EXPECT_FALSE(file.AtEndOfFile());
    EXPECT_EQ(file.ReadFileLine(), "A");
    EXPECT_TRUE(file.AtEndOfFile());
    // A second call shows that asking does not reset the end state.
    EXPECT_TRUE(file.AtEndOfFile());
    try {
        file.ReadFileItem();
        FAIL() << "an item read after byte 26 found data";
    } catch (const Failure& failure) {
        // Only InputPastEndOfFile counts; another Failure code fails the expectation.
        EXPECT_EQ(failure.code, ErrorCode::InputPastEndOfFile);
    }
}

TEST(ReadFileLine, ReadsLongFilesAcrossBufferBoundaries) {
    InFreshDirectory here;
    // A CR as the last byte of one read block and its LF as the first of the next, then a
    // line longer than a block.
    const std::string first(65535, 'x');
    const std::string second(150000, 'y');
    // "END" has no line end, so the last line must still come back without one.
    WriteFile(here / "LONG.TXT", first + "\r\n" + second + "\r\nEND");
    const auto lines = AllLines(TextInputFile::Open("LONG.TXT"));
    // ASSERT rather than EXPECT, so the indexing below never runs past the vector.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[1], second);
    EXPECT_EQ(lines[2], "END");
}

// ReadFileLine(keep) returns at most keep bytes of each line but still consumes the rest, so the
// line count matches a full read.
TEST(ReadFileLine, KeepsTheStartOfEachLineAndReadsOnPastTheRest) {
    InFreshDirectory here;
    const std::string first(65535, 'x');
    const std::string second(150000, 'y');
    // "ab\n\rcd" is one line; with keep 3 it comes back as "ab\n", the LF counted as an ordinary
    // byte.
    WriteFile(here / "LONG.TXT", first + "\r\n" + second + "\r\nab\n\rcd\r\nEND");
    const auto whole = AllLines(TextInputFile::Open("LONG.TXT"));
    // Keep 0 gives an empty string per line; 130 is longer than the short lines, whose substr then
    // returns them whole.
    for (size_t keep : {size_t{0}, size_t{3}, size_t{130}}) {
        auto file = TextInputFile::Open("LONG.TXT");
        std::vector<std::string> kept;
        while (!file.AtEndOfFile())
            kept.push_back(file.ReadFileLine(keep));
        // Stops this keep value before kept[i] could be indexed out of range.
        ASSERT_EQ(kept.size(), whole.size()) << "keeping " << keep;
        for (size_t i = 0; i < whole.size(); ++i)
            EXPECT_EQ(kept[i], whole[i].substr(0, keep)) << "line " << i << " keeping " << keep;
    }
}

// Ten numbered lines, then line 11 as given, then whatever follows.
std::string ConfigBytes(const std::string& line11, const std::string& after = "\r\n") {
    std::string bytes;
    for (int i = 1; i <= 10; ++i)
        bytes += "LINE " + std::to_string(i) + "\r\n";
    return bytes + line11 + after;
}

struct ConfigCase {
    const char* what;
    std::string bytes;
    std::string pictureDirectory;
};

TEST(ReadConfiguration, FixesThePictureDirectoryFromLine11) {
    std::string tenLines;
    for (int i = 1; i <= 10; ++i)
        tenLines += "L\r\n";
    const ConfigCase cases[] = {
        {"empty file", "", "\\"},
        {"fewer than 11 lines", tenLines, "\\"},
        {"drive and directory", ConfigBytes("C:\\PICTURES"), "C:\\PICTURES\\"},
        {"already ends in a backslash", ConfigBytes("C:\\PICS\\"), "C:\\PICS\\"},
        {"relative directory", ConfigBytes("PICS"), "PICS\\"},
        {"trailing blank stays", ConfigBytes("C:\\PICS "), "C:\\PICS \\"},
        {"empty line 11", ConfigBytes(""), "\\"},
        {"last line without line end", ConfigBytes("PICS", ""), "PICS\\"},
        {"byte 26 before line 11",
         tenLines + "\x1a"
                    "PICS\r\n",
         "\\"},
        {"lines ending in LF alone are one line", "A\nB\nC\nD\nE\nF\nG\nH\nI\nJ\nPICS\n", "\\"},
        {"lines after the 20th are ignored", ConfigBytes("PICS", "\r\n" + tenLines + tenLines),
         "PICS\\"},
    };
    for (const auto& c : cases) {
        auto file = TextInputFile::FromBytes(c.bytes);
        const Configuration config = ReadConfiguration(file);
        EXPECT_EQ(config.pictureDirectory, c.pictureDirectory) << c.what;
        EXPECT_EQ(config.lines[10], c.pictureDirectory) << c.what;
    }
}

TEST(ReadConfiguration, KeepsTheFirstTwentyLinesAsRead) {
    std::string bytes;
    // The leading blank and trailing TAB show lines are kept as read, not trimmed.
    for (int i = 1; i <= 25; ++i)
        bytes += " line " + std::to_string(i) + "\t\r\n";
    auto file = TextInputFile::FromBytes(bytes);
    const Configuration config = ReadConfiguration(file);
    EXPECT_EQ(config.lines[0], " line 1\t");
    EXPECT_EQ(config.lines[10], " line 11\t\\");
    EXPECT_EQ(config.lines[19], " line 20\t");
    EXPECT_TRUE(file.AtEndOfFile()) << "the lines after the 20th are read to the end";

    // Without CR these bytes are one line, held whole in lines[0].
    auto lfOnly = TextInputFile::FromBytes("A\nB\n");
    const Configuration single = ReadConfiguration(lfOnly);
    EXPECT_EQ(single.lines[0], "A\nB\n");
    for (size_t i = 1; i < single.lines.size(); ++i) {
        if (i != 10) {
            EXPECT_EQ(single.lines[i], "") << "line " << i + 1;
        }
    }
}

TEST(ReadConfiguration, KeepsOfHugeLinesOnlyWhatThePictureSearchCanUse) {
    const std::string huge(70000, 'h');
    for (size_t length : {MaxSearchPathLength - 1, MaxSearchPathLength, MaxSearchPathLength + 1,
                          size_t{5000}, huge.size()}) {
        std::string line11(length, 'p');
        // Ending in a backslash means none is appended, so a line kept whole equals line11.
        line11.back() = '\\';
        std::string bytes;
        for (int i = 1; i <= 10; ++i)
            bytes += huge + "\r\n";
        bytes += line11 + "\r\n";
        for (int i = 12; i <= 30; ++i)
            bytes += huge + "\r\n";
        auto file = TextInputFile::FromBytes(bytes);
        const Configuration config = ReadConfiguration(file);
        EXPECT_TRUE(file.AtEndOfFile());
        for (size_t i = 0; i < config.lines.size(); ++i) {
            if (i != 10) {
                // Every other huge line is cut to MaxSearchPathLength + 1 bytes, one more than the
                // search can use.
                EXPECT_EQ(config.lines[i], huge.substr(0, MaxSearchPathLength + 1)) << i;
            }
        }
        // A directory the search can use is kept whole; a longer one stays too long for it.
        if (length <= MaxSearchPathLength) {
            EXPECT_EQ(config.pictureDirectory, line11) << length;
        } else {
            // A cut line ends in 'p', so a backslash is appended: a 5000-byte line comes back as
            // MaxSearchPathLength + 2 bytes, while one of MaxSearchPathLength + 1 bytes ends in a
            // backslash and comes back whole at that length.
            EXPECT_GT(config.pictureDirectory.size(), MaxSearchPathLength) << length;
            EXPECT_LE(config.pictureDirectory.size(), MaxSearchPathLength + 2) << length;
            EXPECT_EQ(config.pictureDirectory.compare(0, MaxSearchPathLength, line11, 0,
                                                      MaxSearchPathLength),
                      0)
                << length;
            try {
                // The too-long directory must be refused with BadFileName, so the cut never yields
                // a usable path.
                AnyFileMatches(config.pictureDirectory + "A.PCX");
                ADD_FAILURE() << "a search through a directory of " << length << " bytes ran";
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.code, ErrorCode::BadFileName) << length;
            }
        }
    }
}

// Puts a recognisable mark on the screen so a clear can be seen.
void MarkScreen(Console& console) {
    // Row 5, column 5 then holds 'M'; a blank there shows the screen was cleared.
    console.MoveCursor(5, 5);
    console.PrintText("MARK", false);
}

TEST(LoadConfiguration, ClearsTheScreenOnlyAfterTheFileWasRead) {
    InFreshDirectory here;
    QuietConsole quiet;
    // Written in lower case and asked for as "QUIMBRET.CFG", so the load must find the file
    // regardless of case.
    WriteFile(here / "quimbret.cfg", ConfigBytes("PICS"));
    MarkScreen(quiet.console);
    const Configuration config = LoadConfiguration(quiet.console, "QUIMBRET.CFG");
    EXPECT_EQ(config.pictureDirectory, "PICS\\");
    EXPECT_EQ(quiet.console.screen().At(5, 5).ch, ' ') << "the screen is cleared after loading";
    // After the clear the cursor is back on row 1.
    EXPECT_EQ(quiet.console.screen().Row(), 1);
}

struct OpenFailureCase {
    const char* what;
    const char* name;
    ErrorCode code;
    int systemError = 0; // the system's reason carried to the plain line, when one is named
};

TEST(LoadConfiguration, ReportsAFileThatCannotBeOpenedBeforeClearing) {
    InFreshDirectory here;
    // ADIR is a directory named as the file itself; KELVARO.DAT is a plain file used as a
    // directory in the paths below.
    mkdir((here / "ADIR").c_str(), 0755);
    WriteFile(here / "KELVARO.DAT", "");
    const OpenFailureCase cases[] = {
        {"missing file", "NONE.CFG", ErrorCode::FileNotFound, ENOENT},
        {"missing directory", "NODIR\\NONE.CFG", ErrorCode::PathNotFound},
        {"a file where a directory is named", "KELVARO.DAT\\KELVARO.CFG", ErrorCode::PathNotFound,
         ENOTDIR},
        {"a file deeper in the name", "ADIR\\..\\KELVARO.DAT\\X\\Y.CFG", ErrorCode::PathNotFound,
         ENOTDIR},
        {"a directory of that name", "ADIR", ErrorCode::PathFileAccessError},
        {"an unmapped drive", "Q:\\NONE.CFG", ErrorCode::DeviceUnavailable},
    };
    // With no mapping for drive Q, "Q:\NONE.CFG" must fail as DeviceUnavailable.
    unsetenv("QUIMBRET_DRIVE_Q");
    for (const auto& c : cases) {
        // A fresh console per case, so a mark or clear from an earlier case cannot decide this
        // one.
        QuietConsole quiet;
        MarkScreen(quiet.console);
        try {
            LoadConfiguration(quiet.console, c.name);
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, c.code) << c.what;
            if (c.systemError != 0) {
                EXPECT_EQ(failure.systemError, c.systemError) << c.what;
            }
        }
        // 'M' still at 5,5 shows the failure was raised before any clear.
        EXPECT_EQ(quiet.console.screen().At(5, 5).ch, 'M') << c.what << ": screen was cleared";
    }
}

} // namespace
} // namespace quimbret::test
