#pragma once
// What the operations work with: the loaded data, the record in memory, the clock, the audit
// log and how changes wait (a session, as the commands have it), and for the menu's operations
// the console too.

#include "console/console.h"
#include "data/backup.h"
#include "data/catalogue.h"
#include "data/configuration.h"
#include "data/profile_file.h"
#include "data/profile_record.h"
#include "data/rebuild.h"
#include "data/write_session.h"
#include "system/audit_log.h"
#include "system/clock.h"

namespace quimbret {

// What a run works with, with or without a terminal.
struct Session {
    Configuration configuration;
    QuestionCatalogue catalogue;
    const Clock& clock;
    ProfileRecord currentRecord;
    ChangeSettings changes; // how changes of records wait, and whether KELVARO.BAK is kept
    AuditLog log;           // writes nowhere unless the program gives it the environment's log
    RebuildSettings rebuildSettings; // how a rebuild copies, and who watches it
    // The menu creates a missing KELVARO.USR; a command refuses to.
    MissingProfile missingProfile = MissingProfile::Create;

    Session(Configuration cfg, QuestionCatalogue cat, const Clock& clk)
        : configuration(std::move(cfg)), catalogue(std::move(cat)), clock(clk) {}
};

// A session with the console the menu's operations show and ask on.
struct Context : Session {
    Console& console;

    Context(Console& c, Configuration cfg, QuestionCatalogue cat, const Clock& clk)
        : Session(std::move(cfg), std::move(cat), clk), console(c) {}
};

} // namespace quimbret
