#pragma once
// What the operations work with: the console, the loaded data, the record in memory.

#include "console/console.h"
#include "data/backup.h"
#include "data/catalogue.h"
#include "data/configuration.h"
#include "data/profile_record.h"
#include "data/rebuild.h"
#include "data/record_file.h"
#include "system/audit_log.h"
#include "system/clock.h"

namespace quimbret {

struct Context {
    Console& console;
    Configuration configuration;
    QuestionCatalogue catalogue;
    const Clock& clock;
    ProfileRecord currentRecord;
    RecordFiles files;
    bool keepBackup = BackupWantedByEnvironment(); // KELVARO.BAK before an operation's first write
    AuditLog log; // writes nowhere unless the program gives it the environment's log
    RebuildSettings rebuildSettings; // how a purge's rebuild copies, and who watches it

    Context(Console& c, Configuration cfg, QuestionCatalogue cat, const Clock& clk)
        : console(c), configuration(std::move(cfg)), catalogue(std::move(cat)), clock(clk) {}
};

} // namespace quimbret
