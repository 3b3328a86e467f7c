#include "terminal/terminal_info.h"

#include <curses.h>
#include <term.h>

#include <cstdint>

namespace quimbret {

namespace {
// Removes the padding delays ("$<5>", "$<2*/>") that terminfo strings may hold: they are
// timing hints for slow terminals, not bytes to send.
std::string StripPadding(const char* s) {
    std::string out;
    for (const char* p = s; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* q = p + 2;
            while ((*q >= '0' && *q <= '9') || *q == '.' || *q == '*' || *q == '/')
                ++q;
            if (*q == '>') {
                p = q;
                continue;
            }
        }
        out += *p;
    }
    return out;
}
} // namespace

// Loads the description of the terminal named by TERM (or of `name` when given) for a
// terminal on fd; true when one was found.
bool LoadTerminfo(int fd, const char* name) {
    TERMINAL* previous = cur_term;
    int err = 0;
    if (setupterm(name, fd, &err) != OK) return false;
    // The description loaded before is replaced, not kept.
    if (previous != nullptr && previous != cur_term) del_curterm(previous);
    return true;
}

// Returns a string capability, or "" when the terminal lacks it.
std::string TermString(const char* cap) {
    if (cur_term == nullptr) return {};
    const char* s = tigetstr(cap);
    // tigetstr answers (char*)-1 for a name that is not a string capability.
    if (s == nullptr || reinterpret_cast<std::intptr_t>(s) == -1) return {};
    return StripPadding(s);
}

// Returns a numeric capability, or -1 when the terminal lacks it.
int TermNumber(const char* cap) {
    if (cur_term == nullptr) return -1;
    int n = tigetnum(cap);
    return n < 0 ? -1 : n;
}

// Returns a boolean capability.
bool TermFlag(const char* cap) {
    return cur_term != nullptr && tigetflag(cap) > 0;
}

// Returns a string capability with its parameters filled in, or "" when it is missing.
std::string TermParam(const std::string& capability, int p1, int p2) {
    if (capability.empty()) return {};
    const char* s = tiparm(capability.c_str(), p1, p2);
    return s == nullptr ? std::string() : StripPadding(s);
}

} // namespace quimbret
