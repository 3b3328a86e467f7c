#pragma once
// What the operations work with: the console, the loaded data, the record in memory.

#include "console/console.h"
#include "data/backup.h"
#include "data/catalogue.h"
#include "data/configuration.h"
#include "data/profile_record.h"
#include "data/profile_file.h"
#include "system/audit_log.h"
#include "system/clock.h"

namespace quimbret {

struct Context {
    Console& console;
    Configuration configuration;
    QuestionCatalogue catalogue;
    const Clock& clock;
    ProfileRecord currentRecord;
    ChangeSettings changes; // how changes of records wait, and whether KELVARO.BAK is kept
    AuditLog log; // writes nowhere unless the program gives it the environment's log

    Context(Console& c, Configuration cfg, QuestionCatalogue cat, const Clock& clk)
        : console(c), configuration(std::move(cfg)), catalogue(std::move(cat)), clock(clk) {}
};

} // namespace quimbret
