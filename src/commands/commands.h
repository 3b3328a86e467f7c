#pragma once
// The commands for scripts and cron: --list, --purge, --rebuild, --restore and --check over the
// same files, passes and log as the interactive program, output on standard output, exit statuses
// for scripts.

#include <iosfwd>
#include <string>

#include "commands/options.h"

namespace quimbret {

struct Session;
class ProgressLine;

// The exit statuses of the command line.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFound = 1;        // --check found something; nothing to change
inline constexpr int ExitOutputFailed = 1; // standard output could not be written (work done)
inline constexpr int ExitUsage = 2;        // the command line cannot be run
inline constexpr int ExitFailure = 255;    // a failure, reported on standard error

// The text of --help.
const char* HelpText();
// The line of --version: the program's name and version.
std::string VersionLine();

// Each command walks the records with their progress on the line given (see progress_line.h).

// Writes every record of KELVARO.USR, read only, as tab-separated lines or a JSON array.
int ListProfiles(Session& context, ListFormat format, std::ostream& out, ProgressLine& progress);
// Runs the purge pass of menu choice 2 without screens, one line per purged profile and a line of
// counts; a dry run writes the same lines, each after a "dry-run" field, and changes nothing.
int PurgeCommand(Session& context, double days, bool dryRun, std::ostream& out,
                 ProgressLine& progress);
// Drops the records marked deleted from KELVARO.USR now (backup and log as the operations);
// one line with the records kept.
int RebuildCommand(Session& context, std::ostream& out);
// Puts KELVARO.BAK back as KELVARO.USR and keeps the replaced file as KELVARO.BAK; one line
// with the records put back.
int RestoreCommand(Session& context, std::ostream& out);
// Menu choice 3 without screens: resets every live profile, one line per record reset and a
// line of counts; a dry run lists them and changes nothing.
int ResetCommand(Session& context, bool dryRun, std::ostream& out, ProgressLine& progress);
// Review's D for every live profile named exactly NAME, then the rebuild; one line per profile
// and a line of counts. None found: told on standard error, ExitFound, nothing changed.
int DeleteCommand(Session& context, const std::string& name, bool dryRun, std::ostream& out,
                  ProgressLine& progress);
// Review's U for every live profile named exactly NAME: the picture name as typed when it finds
// a file in the picture directory, an empty one removes the picture. None found, or a picture
// that finds nothing: told on standard error, ExitFound, nothing changed.
int PictureCommand(Session& context, const std::string& picture, const std::string& name,
                   bool dryRun, std::ostream& out, ProgressLine& progress);
// Looks for trouble in KELVARO.USR and beside it, one line per finding; ExitFound when any.
int CheckProfiles(Session& context, std::ostream& out, ProgressLine& progress);

// Loads the configuration file a command names into the context, then runs the command;
// returns its exit status. Failures are raised, not reported. Its progress is shown on the
// line given, or nowhere.
int RunCommand(const CommandLine& line, Session& context, std::ostream& out);
int RunCommand(const CommandLine& line, Session& context, std::ostream& out,
               ProgressLine& progress);
// Runs the program when its argument text is options: reads them, runs the command with the
// environment's log, and reports a usage error or a failure as one line on standard error.
// The terminal is never touched. Returns the exit status.
int RunCommandLine(int argc, const char* const* argv);

} // namespace quimbret
