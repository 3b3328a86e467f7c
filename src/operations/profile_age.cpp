#include "operations/profile_age.h"

namespace quimbret {

namespace {

// The value of two decimal digits, or -1 when either is not a digit.
int TwoDigits(char high, char low) {
    if (high < '0' || high > '9' || low < '0' || low > '9') return -1;
    return (high - '0') * 10 + (low - '0');
}

// True for a leap year of the Gregorian calendar.
bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

// Days since 1 January 1970 of a calendar date (proleptic Gregorian).
int64_t DayNumber(Date date) {
    const int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t shiftedMonth = date.month > 2 ? date.month - 3 : date.month + 9;
    const int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + date.day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// True for a real calendar date (month 1..12, day within the month, leap years counted).
bool IsCalendarDate(Date date) {
    static constexpr int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (date.month < 1 || date.month > 12 || date.day < 1) return false;
    int last = monthDays[date.month - 1];
    if (date.month == 2 && IsLeapYear(date.year)) last = 29;
    return date.day <= last;
}

// Reads a MM-DD-YY text as a calendar date, its two-digit year placed in the window from 79
// years before to 20 years after the current year; nullopt for a blank or invalid date.
std::optional<Date> ReadProfileDate(std::string_view text, int currentYear) {
    if (text.size() < 8) return std::nullopt;
    const int month = TwoDigits(text[0], text[1]);
    const int day = TwoDigits(text[3], text[4]);
    const int shortYear = TwoDigits(text[6], text[7]);
    if (month < 0 || day < 0 || shortYear < 0) return std::nullopt;
    const int firstYear = currentYear - 79;
    const int offset = ((shortYear - firstYear) % 100 + 100) % 100;
    const Date date{firstYear + offset, month, day};
    if (!IsCalendarDate(date)) return std::nullopt;
    return date;
}

// Whole days from a MM-DD-YY date to today; nullopt when the date is blank or invalid.
std::optional<int64_t> ProfileAgeInDays(std::string_view text, Date today) {
    const std::optional<Date> date = ReadProfileDate(text, today.year);
    if (!date) return std::nullopt;
    return DayNumber(today) - DayNumber(*date);
}

// True when a profile dated by the text is older than the number of days: its age is strictly
// greater than the threshold, and a blank or invalid date is older than any number of days.
bool IsOlderThan(std::string_view text, Date today, double daysThreshold) {
    const std::optional<int64_t> age = ProfileAgeInDays(text, today);
    if (!age) return true;
    return static_cast<double>(*age) > daysThreshold;
}

} // namespace quimbret
