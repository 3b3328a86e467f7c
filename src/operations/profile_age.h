#pragma once
// The age of a profile in calendar days, from its MM-DD-YY date and today's date.

#include <cstdint>
#include <optional>
#include <string_view>

#include "system/clock.h"

namespace quimbret {

// Days since 1 January 1970 of a calendar date (proleptic Gregorian).
int64_t DayNumber(Date date);
// True for a real calendar date (month 1..12, day within the month, leap years counted).
bool IsCalendarDate(Date date);
// Reads a MM-DD-YY text as a calendar date, its two-digit year placed in the window from 79
// years before to 20 years after the current year; nullopt for a blank or invalid date.
std::optional<Date> ReadProfileDate(std::string_view text, int currentYear);
// Whole days from a MM-DD-YY date to today; nullopt when the date is blank or invalid.
std::optional<int64_t> ProfileAgeInDays(std::string_view text, Date today);
// True when a profile dated by the text is older than the number of days: its age is strictly
// greater than the threshold, and a blank or invalid date is older than any number of days.
bool IsOlderThan(std::string_view text, Date today, double daysThreshold);

} // namespace quimbret
