// The texts of --help and --version.

#include <string>

#include "commands/commands.h"

#ifndef QUIMBRET_VERSION
#error "QUIMBRET_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace quimbret {

// The text of --help.
const char* HelpText() {
    // The raw string starts right after its opening parenthesis and ends with a newline, so the
    // text begins with "Usage:" and ends on a complete line. Its option lines follow the order of
    // the Options table in options.cpp. The exit statuses it names are the constants in
    // commands.h: 1 is both ExitFound and ExitOutputFailed, 2 is ExitUsage and 255 is ExitFailure.
    // A string literal has static storage, so the returned pointer stays valid for the whole run.
    return R"(Usage: quimbret CONFIGURATION-FILE
       quimbret --list [--format=tsv|json] CONFIGURATION-FILE
       quimbret --purge=DAYS [--dry-run] CONFIGURATION-FILE
       quimbret --rebuild CONFIGURATION-FILE
       quimbret --restore CONFIGURATION-FILE
       quimbret --check CONFIGURATION-FILE
       quimbret --reset [--dry-run] CONFIGURATION-FILE
       quimbret --delete=NAME [--dry-run] CONFIGURATION-FILE
       quimbret --picture=FILE --name=NAME [--dry-run] CONFIGURATION-FILE
       quimbret --help | --version | -h | -V

Maintains the KELVARO user profile file KELVARO.USR in the current directory.
With a configuration file name alone it starts the interactive menu (review,
purge, reset). An argument text that begins with "--" is read as options and
one configuration file name.

Commands (no screens; output on standard output, errors on standard error):
  --list            every record: record, name, date, age_days, active, deleted,
                    reset, picture; tab-separated with a header line (default),
                    text in the locale's character set
  --format=json     with --list: a JSON array of objects, text in UTF-8
  --purge=DAYS      menu choice 2: mark deleted every inactive profile and every
                    profile more than DAYS days old, then rebuild the file; one
                    line per profile this run purges, then the counts: read =
                    purged + already_deleted + kept
  --dry-run         with --purge, --reset, --delete, --picture: print what would
                    be changed, change nothing
  --rebuild         drop the profiles marked deleted now (backup and log as a
                    purge); for a rebuild that was refused because the file was
                    held open or lies on a network file system
  --restore         put KELVARO.BAK back as KELVARO.USR (undoes the last
                    operation); the replaced file becomes KELVARO.BAK
  --check           look for a partial record at the end, impossible dates,
                    deleted records waiting for a rebuild, pictures that no
                    longer exist and a TEMP left behind; one line per finding
  --reset           menu choice 3: blank the answers of every live profile, mark
                    it inactive and reset; one line per profile reset
  --delete=NAME     Review's D for every live profile named exactly NAME (a to z
                    in either case, every other character exactly, trailing
                    blanks of the name field ignored), then rebuild the file
  --picture=FILE    with --name=NAME: Review's U for every live profile named
                    exactly NAME; FILE must match an ordinary file of the
                    picture directory (* and ? allowed) and is stored as typed;
                    an empty FILE removes the picture
  --name=NAME       with --picture: the profiles' name
  --help, -h        show this text
  --version, -V     show the version

A command shows its progress (phase and records done) on standard error when
that is a terminal. SIGTERM, SIGHUP and SIGINT end it between two records.
For a nightly purge, a systemd service and timer (quimbret-purge.service,
quimbret-purge.timer) are in /usr/share/doc/quimbret/examples. Bash completes
the options and file names (/usr/share/bash-completion/completions/quimbret).

Reset Questions marks every profile inactive: the next purge, whatever its
number of days, then removes every profile not answered again.
Profile dates are MM-DD-YY; ages are whole calendar days up to today, a year
YY read within 79 years before and 20 years after this year; a blank or
impossible date counts as older than any number of days.

Environment:
  QUIMBRET_DRIVE_A .. QUIMBRET_DRIVE_Z   the directory a drive letter stands for
  QUIMBRET_BACKUP   0 turns off the backup KELVARO.BAK taken before a change
  QUIMBRET_LOG      a file the audit log lines are appended to (besides syslog)
  QUIMBRET_OTHER_HOSTS  stopped: let the rebuild replace KELVARO.USR on a
                    network or user-space file system (NFS, SMB, FUSE...), where
                    programs on other hosts may hold it unseen; say so only when
                    every program using the file, on every host, is stopped:
                    what one of them writes during the rebuild is lost
  TERM              the terminal type of the interactive program

Waits (each then refuses with "Permission denied" or "Path/File access error"
and names the holder on standard error; nothing is half done):
  30 s  for another copy of quimbret that is changing KELVARO.USR (one writing
        operation at a time, from its first change to the end of its rebuild)
  3 s   for another program's lock on a record being changed
  3 s   in the rebuild, for another process to close KELVARO.USR, and for
        another program's record lock before the last look; the deleted
        profiles stay marked and `quimbret --rebuild` drops them later

Exit status:
  0    success (interactive: Exit, the usage screen or Ctrl+C)
  1    --check found something; --delete or --picture found no live profile
       of that name, or --picture a FILE that matches nothing (nothing was
       changed); a command's output could not be written (a
       closed pipe, a full disk: the work on the file is done all the same);
       or the terminal cannot place the cursor (TERM=dumb) or the final screen
       could not be written to standard output
  2    a command line that cannot be run (unknown option, missing or extra
       argument)
  128+N  a command ended by signal N (SIGHUP 1, SIGINT 2, SIGTERM 15) between
       two records, before its rebuild; profiles already marked stay marked
  255  a failure, named on standard error
)";
}

// The line of --version.
std::string VersionLine() {
    // QUIMBRET_VERSION must be defined at build time (the #error above stops the build otherwise).
    // It is appended as it expands, so the line is "quimbret", one blank, then that text, with no
    // newline added here.
    return std::string("quimbret ") + QUIMBRET_VERSION;
}

} // namespace quimbret
