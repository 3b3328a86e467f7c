// The command line: a table of option texts and what they are read as; through the real
// program, --help, --version, usage errors with status 2 and one line on standard error, and
// commands that never draw a screen.

#include <gtest/gtest.h>

#include <regex>

#include "command_fixture.h"
#include "support/pty_terminal.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

// One row of the table of option texts. When error is not empty the words must be refused and only
// the start of the usage message is compared; otherwise every other field is compared with what
// was read, so a row that names no command, file, format, days, name or picture expects the
// defaults set here.
struct OptionCase {
    const char* title;
    std::vector<std::string> words;
    std::string error; // the start of the usage message; "" when the words are read
    Command command = Command::Help;
    std::string file = "";
    ListFormat format = ListFormat::Tsv;
    // Held as a double and compared exactly, so a row for --purge=30 must give 30 here.
    double days = 0;
    bool dryRun = false;
    std::string name = "";    // --delete=NAME or --name=NAME, as typed
    std::string picture = ""; // --picture=FILE, as typed
};

// Names the case in test output.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.title;
}

// Reads words as the program's arguments.
std::variant<CommandLine, UsageError> Read(const std::vector<std::string>& words) {
    // The program's name goes first because ReadCommandLine takes argc and argv as main gets them;
    // the pointers stay good for the call because words outlives it.
    std::vector<const char*> argv{"quimbret"};
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    return ReadCommandLine(static_cast<int>(argv.size()), argv.data());
}

class Options : public ::testing::TestWithParam<OptionCase> {};

// Each row is read once; a refused row ends the test after its message check, and an accepted row
// is compared field by field.
TEST_P(Options, AreReadAsTheCommandOrRefused) {
    const OptionCase c = GetParam();
    const auto read = Read(c.words);
    if (!c.error.empty()) {
        ASSERT_TRUE(std::holds_alternative<UsageError>(read));
        // starts_with lets a row give only the fixed start of a message, such as "option
        // '--delete' needs", without the text that follows it.
        EXPECT_TRUE(std::get<UsageError>(read).message.starts_with(c.error))
            << std::get<UsageError>(read).message;
        return;
    }
    // The streamed message is only built when the assertion fails, so std::get<UsageError> is
    // reached only when the variant holds the usage error, and it shows why the words were
    // refused.
    ASSERT_TRUE(std::holds_alternative<CommandLine>(read)) << std::get<UsageError>(read).message;
    const CommandLine& line = std::get<CommandLine>(read);
    EXPECT_EQ(line.command, c.command);
    EXPECT_EQ(line.configurationFile, c.file);
    EXPECT_EQ(line.format, c.format);
    // Exact equality of doubles holds here because whole-day values such as 0 and 30 are exact in
    // a double.
    EXPECT_EQ(line.days, c.days);
    EXPECT_EQ(line.dryRun, c.dryRun);
    EXPECT_EQ(line.name, c.name);
    EXPECT_EQ(line.picture, c.picture);
}

// The lambda names each instance by its row's title, so titles must be unique and use only
// letters, digits and underscores. Worked rows: " k.cfg" among blank words is read as "K.CFG", the
// blank words naming nothing; "--delete=Marco  Garcia " keeps both inner blanks and the trailing
// one; after "--" a word starting with dashes is taken as the file name.
INSTANTIATE_TEST_SUITE_P(
    Words, Options,
    ::testing::Values(
        OptionCase{"Help", {"--help"}, "", Command::Help},
        OptionCase{"Version", {"--version"}, "", Command::Version},
        OptionCase{
            "ListUpperCasesTheName", {"--list", "kelvaro.cfg"}, "", Command::List, "KELVARO.CFG"},
        OptionCase{"ListJsonAfterTheName",
                   {"--list", "my cfg", "--format=json"},
                   "",
                   Command::List,
                   "MY CFG",
                   ListFormat::Json},
        OptionCase{"ShortHelp", {"-h"}, "", Command::Help},
        OptionCase{"ShortVersion", {"-V"}, "", Command::Version},
        OptionCase{
            "BlankWordsNameNothing", {"--check", "", " k.cfg", " "}, "", Command::Check, "K.CFG"},
        OptionCase{"ExtraWord",
                   {"--check", "KELVARO.CFG", "EXTRA"},
                   "unexpected argument 'EXTRA' (a command takes one configuration file)"},
        OptionCase{"ExtraWords",
                   {"--list", "two", "more", "words"},
                   "unexpected arguments 'more' 'words' (a command takes one configuration file)"},
        OptionCase{"UnknownShort", {"--list", "-x", "K.CFG"}, "unknown option '-x'"},
        OptionCase{"ShortHelpWithAFile", {"-h", "K.CFG"}, "unexpected argument 'K.CFG'"},
        OptionCase{
            "Purge", {"--purge=30", "K.CFG"}, "", Command::Purge, "K.CFG", ListFormat::Tsv, 30},
        OptionCase{"PurgeDryRun",
                   {"--dry-run", "--purge=0", "K.CFG"},
                   "",
                   Command::Purge,
                   "K.CFG",
                   ListFormat::Tsv,
                   0,
                   true},
        OptionCase{"Reset", {"--reset", "K.CFG"}, "", Command::Reset, "K.CFG"},
        OptionCase{"ResetDryRun",
                   {"--reset", "--dry-run", "K.CFG"},
                   "",
                   Command::Reset,
                   "K.CFG",
                   ListFormat::Tsv,
                   0,
                   true},
        OptionCase{"DeleteKeepsTheNameAsTyped",
                   {"--delete=Marco  Garcia ", "k.cfg"},
                   "",
                   Command::Delete,
                   "K.CFG",
                   ListFormat::Tsv,
                   0,
                   false,
                   "Marco  Garcia "},
        OptionCase{"PictureWithItsName",
                   {"--picture=cat.gif", "--name=Ann", "K.CFG"},
                   "",
                   Command::Picture,
                   "K.CFG",
                   ListFormat::Tsv,
                   0,
                   false,
                   "Ann",
                   "cat.gif"},
        OptionCase{"EmptyPictureRemoves",
                   {"--name=Ann", "--picture=", "--dry-run", "K.CFG"},
                   "",
                   Command::Picture,
                   "K.CFG",
                   ListFormat::Tsv,
                   0,
                   true,
                   "Ann",
                   ""},
        OptionCase{"DeleteWithoutName", {"--delete=", "K.CFG"}, "option '--delete' needs"},
        OptionCase{"PictureWithoutValue",
                   {"--picture", "--name=A", "K.CFG"},
                   "option '--picture' needs a file name"},
        OptionCase{"PictureWithoutName",
                   {"--picture=A.GIF", "K.CFG"},
                   "option '--picture' needs the profiles' name"},
        OptionCase{"NameWithoutPicture",
                   {"--delete=A", "--name=B", "K.CFG"},
                   "option '--name' goes with --picture only"},
        OptionCase{"EmptyName", {"--picture=A.GIF", "--name=", "K.CFG"}, "option '--name' needs"},
        OptionCase{"EndOfOptions", {"--list", "--", "--ODD.CFG"}, "", Command::List, "--ODD.CFG"},
        OptionCase{"Unknown", {"--frobnicate"}, "unknown option '--frobnicate'"},
        OptionCase{"UnknownLooksLikeOne", {"--lists", "K.CFG"}, "unknown option '--lists'"},
        OptionCase{"NoCommand", {"--dry-run", "K.CFG"}, "no command given"},
        OptionCase{"MissingFile", {"--list"}, "missing configuration file name"},
        OptionCase{"PurgeWithoutDays", {"--purge", "K.CFG"}, "option '--purge' needs"},
        OptionCase{"PurgeEmptyDays", {"--purge=", "K.CFG"}, "bad number of days ''"},
        OptionCase{"PurgeNegativeDays", {"--purge=-1", "K.CFG"}, "bad number of days '-1'"},
        OptionCase{"PurgeFractionDays", {"--purge=1.5", "K.CFG"}, "bad number of days '1.5'"},
        OptionCase{"PurgeWordDays", {"--purge=ten", "K.CFG"}, "bad number of days 'ten'"},
        OptionCase{"PurgeHugeDays", {"--purge=1234567890", "K.CFG"}, "bad number of days"},
        OptionCase{"BadFormat", {"--list", "--format=xml", "K.CFG"}, "unknown format 'xml'"},
        OptionCase{
            "FormatWithoutList", {"--check", "--format=json", "K.CFG"}, "option '--format' goes"},
        OptionCase{
            "DryRunWithoutPurge", {"--list", "--dry-run", "K.CFG"}, "option '--dry-run' goes"},
        OptionCase{
            "TwoCommands", {"--list", "--check", "K.CFG"}, "option '--check' cannot be combined"},
        OptionCase{"ValueOnAFlag", {"--check=yes", "K.CFG"}, "option '--check' takes no value"},
        OptionCase{"HelpTakesNoFile", {"--help", "K.CFG"}, "unexpected argument 'K.CFG'"}),
    [](const auto& tc) { return tc.param.title; });

// Only the first word decides: after leading blanks it must start with two dashes, or be exactly
// -h or -V; a file name first means the words are the menu's argument text even when options
// follow it.
TEST(OptionText, TwoDashesOrAFirstWordMinusHOrMinusVIsOptions) {
    // argv is taken by value so the program's name can be put in front, as main would receive it.
    const auto isOptions = [](std::vector<const char*> argv) {
        argv.insert(argv.begin(), "quimbret");
        return IsOptionText(static_cast<int>(argv.size()), argv.data());
    };
    EXPECT_TRUE(isOptions({"--help"}));
    EXPECT_TRUE(isOptions({"  --list", "K.CFG"}));
    EXPECT_FALSE(isOptions({"KELVARO.CFG", "--help"}));
    EXPECT_TRUE(isOptions({"-h"}));
    EXPECT_TRUE(isOptions({" -V"}));
    // Any other text is the menu's argument text, a configuration file name.
    EXPECT_FALSE(isOptions({"-x"}));
    // The short forms are matched by case, so -H is not help.
    EXPECT_FALSE(isOptions({"-H"}));
    EXPECT_FALSE(isOptions({"KELVARO.CFG", "-h"}));
    // With no arguments at all there is nothing to read as options.
    EXPECT_FALSE(isOptions({}));
}

// Runs the program with arguments in a directory holding the demo-like setup.
RunResult RunProgram(const TempDir& dir, std::vector<std::string> args) {
    return RunScripted({dir.path(), std::move(args), ""});
}

// Help is checked for pieces rather than its whole text, so its wording can change as long as it
// still names every option, the environment variables, TERM and the 255 status.
TEST(ProgramOptions, HelpAndVersionGoToStandardOutput) {
    TempDir dir;
    const RunResult help = RunProgram(dir, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.errors, "");
    for (const char* part : {"Usage: quimbret CONFIGURATION-FILE", "--list", "--format=json",
                             "--purge=DAYS", "--dry-run", "--check", "QUIMBRET_DRIVE_A",
                             "QUIMBRET_BACKUP", "QUIMBRET_LOG", "TERM", "255"})
        EXPECT_NE(help.output.find(part), std::string::npos) << part;

    const RunResult version = RunProgram(dir, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // regex_match must cover the whole output, so the version is one line of three dot-separated
    // numbers with nothing before or after it.
    EXPECT_TRUE(std::regex_match(version.output, std::regex("quimbret [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.output;
}

// Each short form is run beside its long form and must print the same, non-empty text with no
// errors.
TEST(ProgramOptions, ShortHelpAndVersionAreTheLongOnes) {
    TempDir dir;
    const struct {
        const char* shortForm;
        const char* longForm;
    } cases[] = {{"-h", "--help"}, {"-V", "--version"}};
    for (const auto& c : cases) {
        const RunResult shortRun = RunProgram(dir, {c.shortForm});
        const RunResult longRun = RunProgram(dir, {c.longForm});
        EXPECT_EQ(shortRun.exitStatus, 0) << c.shortForm;
        EXPECT_EQ(shortRun.errors, "") << c.shortForm;
        EXPECT_FALSE(shortRun.output.empty()) << c.shortForm;
        EXPECT_EQ(shortRun.output, longRun.output) << c.shortForm;
    }
}

TEST(ProgramOptions, ExtraWordsAfterTheFileAreAUsageErrorThatNamesThem) {
    TempDir dir;
    WriteSetup(dir.path());
    // The extra word comes after a valid command and file, so the refusal is about the word count
    // alone.
    const RunResult r = RunProgram(dir, {"--purge=30", "KELVARO.CFG", "EXTRA"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors,
              "quimbret: unexpected argument 'EXTRA' (a command takes one configuration file)\n");
    EXPECT_FALSE(Exists(dir / "KELVARO.USR")); // nothing was opened, so nothing was created
}

// Three different slips, an unknown option, bad days and a missing file name, each give status 2,
// nothing on standard output, and exactly one line on standard error after the program's name.
TEST(ProgramOptions, UsageErrorsAreOneLineOnStandardErrorWithStatusTwo) {
    TempDir dir;
    WriteSetup(dir.path());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--frobnicate"}, {"--purge=abc", "KELVARO.CFG"}, {"--list"}}) {
        const RunResult r = RunProgram(dir, args);
        // args[0] tells the failing case apart in the test output.
        EXPECT_EQ(r.exitStatus, 2) << args[0];
        EXPECT_EQ(r.output, "") << args[0];
        EXPECT_TRUE(std::regex_match(r.errors, std::regex("quimbret: [^\n]+\n"))) << r.errors;
    }
    EXPECT_FALSE(Exists(dir / "KELVARO.USR")); // nothing was opened
}

// The program runs under a pseudo-terminal, where it could draw a screen if it chose to; Text
// reads cells by row, column and length.
TEST(ProgramOptions, CommandsOnATerminalWriteLinesAndLeaveItAlone) {
    TempDir dir;
    WriteSetup(dir.path());
    WriteFile(dir / "KELVARO.USR", Concat({MakeProfile({"ANN", "01-02-99"})}));
    PtyTerminal term(
        {.program = QUIMBRET_BINARY, .args = {"--list", "KELVARO.CFG"}, .workDir = dir.path()});
    EXPECT_EQ(term.WaitExit(), 0);
    // Plain lines from the top left: no screen was cleared or drawn, the modes are as they were.
    EXPECT_EQ(term.Text(1, 1, 6), "record");
    EXPECT_EQ(term.Text(2, 1, 2), "1 ");
    // Column 9 is the first tab stop after "1", with stops every eight columns, so the name
    // follows the record number's tab.
    EXPECT_EQ(term.Text(2, 9, 3), "ANN"); // after a tab
    // The terminal modes after exit match those at start, so the command neither switched modes
    // nor left them changed.
    EXPECT_EQ(term.ModesNow(), term.ModesAtStart());
}

} // namespace
} // namespace quimbret::test
