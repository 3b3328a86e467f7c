// QUIMBRET: the operator's maintenance tool for the KELVARO user profile file.

#include <csignal>
#include <new>

#include "console/console.h"
#include "console/menu.h"
#include "data/catalogue.h"
#include "data/configuration.h"
#include "operations/context.h"
#include "operations/operations.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/standard_descriptors.h"
#include "platform/terminal.h"

namespace {

// Runs the program on a console; returns the exit status.
int Run(quimbret::Console& console, int argc, const char* const* argv) {
    using namespace quimbret;
    try {
        const std::string argument = ArgumentText(argc, argv);
        if (argument.empty()) ShowUsage(console);
        Configuration configuration = LoadConfiguration(console, argument);
        QuestionCatalogue catalogue = LoadQuestionCatalogue();
        const SystemClock clock;
        Context context(console, std::move(configuration), std::move(catalogue), clock);
        MainMenu(console, {[&] { ReviewProfiles(context); }, [&] { PurgeProfiles(context); },
                           [&] { ResetQuestions(context); }});
    } catch (const ProgramEnd& end) {
        return end.keyWait ? console.KeyWait(end.status) : end.status;
    } catch (const Failure& failure) {
        return console.WriteFatalReport(failure);
    } catch (const std::bad_alloc&) {
        return console.WriteFatalReport(Failure(ErrorCode::OutOfMemory));
    }
}

} // namespace

int main(int argc, char** argv) {
    quimbret::EnsureStandardDescriptors();
    int status;
    {
        quimbret::TerminalSession session;
        if (session.Refusal() != 0) return session.Refusal();
        quimbret::Console console(session.keyboard(), session.display());
        status = Run(console, argc, argv);
        console.Finish();
        status = session.EndStatus(status);
    }
    // A terminating signal ends the process the way the signal would have, once the
    // terminal is given back.
    if (status > 128 && status < 128 + NSIG) {
        std::signal(status - 128, SIG_DFL);
        std::raise(status - 128);
    }
    return status;
}
