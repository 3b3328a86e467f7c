// The calendar behind the purge's age rule: day numbers, real dates, the two-digit year window.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "operations/profile_age.h"

namespace quimbret {
namespace {

// Shows a date in test output.
void PrintTo(const Date& d, std::ostream* os) {
    *os << d.year << "-" << d.month << "-" << d.day;
}

// A date and the day number DayNumber must give it, counting 1970-01-01 as day 0 and days before
// it as negative.
struct DayCase {
    Date date;
    int64_t dayNumber;
};

// Names the case in test output.
void PrintTo(const DayCase& c, std::ostream* os) {
    PrintTo(c.date, os);
}

class DayNumbers : public ::testing::TestWithParam<DayCase> {};

TEST_P(DayNumbers, CountDaysFromTheEpochAcrossCenturies) {
    EXPECT_EQ(DayNumber(GetParam().date), GetParam().dayNumber);
}

// The cases straddle the epoch and the century leap rules; 1999-09-16 gives 10850 as 29 years of
// 365 days plus 7 leap days (10592) plus the 258 days from January 1 to September 16.
INSTANTIATE_TEST_SUITE_P(Dates, DayNumbers,
                         ::testing::Values(DayCase{{1970, 1, 1}, 0}, DayCase{{1969, 12, 31}, -1},
                                           DayCase{{1999, 9, 16}, 10850},
                                           DayCase{{2000, 3, 1}, 11017},
                                           DayCase{{1900, 3, 1}, -25508},
                                           DayCase{{2100, 2, 28}, 47540}));

// A date and whether IsCalendarDate must accept it.
struct CalendarCase {
    Date date;
    bool real;
};

// Names the case in test output.
void PrintTo(const CalendarCase& c, std::ostream* os) {
    PrintTo(c.date, os);
}

class CalendarDates : public ::testing::TestWithParam<CalendarCase> {};

TEST_P(CalendarDates, KnowMonthLengthsAndLeapYears) {
    const CalendarCase c = GetParam();
    EXPECT_EQ(IsCalendarDate(c.date), c.real)
        << c.date.year << "-" << c.date.month << "-" << c.date.day;
}

// February 29 exists in 2000 and 2024 but not in 1999, 1900 or 2100, since a century year is a
// leap year only when divisible by 400; the rest test April's 30 days and the bounds of month and
// day.
INSTANTIATE_TEST_SUITE_P(
    Dates, CalendarDates,
    ::testing::Values(CalendarCase{{2000, 2, 29}, true}, CalendarCase{{2024, 2, 29}, true},
                      CalendarCase{{1999, 2, 29}, false}, CalendarCase{{1900, 2, 29}, false},
                      CalendarCase{{2100, 2, 29}, false}, CalendarCase{{1999, 4, 31}, false},
                      CalendarCase{{1999, 4, 30}, true}, CalendarCase{{1999, 12, 31}, true},
                      CalendarCase{{1999, 13, 1}, false}, CalendarCase{{1999, 0, 10}, false},
                      CalendarCase{{1999, 1, 0}, false}, CalendarCase{{1999, 1, 32}, false}));

// Profile date text as MM-DD-YY, the current year the century is chosen from, and the year
// expected, or nullopt when the text must be refused.
struct WindowCase {
    std::string text;
    int currentYear;
    std::optional<int> year; // nullopt: not a date
};

// Names the case in test output.
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.text << " in " << c.currentYear;
}

class ProfileDates : public ::testing::TestWithParam<WindowCase> {};

// The window runs from the current year minus 79 to plus 20: in 1999, 19 reads as 2019 and 20 as
// 1920.
TEST_P(ProfileDates, TwoDigitYearsFallFrom79YearsBeforeTo20After) {
    const WindowCase c = GetParam();
    const std::optional<Date> date = ReadProfileDate(c.text, c.currentYear);
    ASSERT_EQ(date.has_value(), c.year.has_value()) << c.text;
    if (date) {
        EXPECT_EQ(date->year, *c.year) << c.text;
    }
}

// 02-29-00 in 1999 is accepted because 2000 is a leap year, while 02-29-99 in 2024 is refused
// because 1999 is not, so the day is checked after the century is chosen; the last five texts are
// malformed or empty.
INSTANTIATE_TEST_SUITE_P(
    Texts, ProfileDates,
    ::testing::Values(
        WindowCase{"01-01-99", 1999, 1999}, WindowCase{"01-01-00", 1999, 2000},
        WindowCase{"01-01-19", 1999, 2019}, WindowCase{"01-01-20", 1999, 1920},
        WindowCase{"01-01-44", 2024, 2044}, WindowCase{"01-01-45", 2024, 1945},
        WindowCase{"06-15-99", 2024, 1999}, WindowCase{"12-31-99", 2000, 1999},
        WindowCase{"02-29-00", 1999, 2000}, WindowCase{"02-29-99", 2024, std::nullopt},
        WindowCase{"        ", 1999, std::nullopt}, WindowCase{"1-5-99  ", 1999, std::nullopt},
        WindowCase{"AB-CD-EF", 1999, std::nullopt}, WindowCase{"09-16-9", 1999, std::nullopt},
        WindowCase{"", 1999, std::nullopt}));

// The age is today's day number less the profile date's: 12-31-98 is 1 day before 1999-01-01,
// which is 258 days before 1999-09-16, giving 259; a date after today gives a negative age and a
// date that does not exist gives nullopt.
TEST(ProfileAge, CountsWholeDaysToToday) {
    EXPECT_EQ(ProfileAgeInDays("12-31-98", {1999, 9, 16}), 259);
    EXPECT_EQ(ProfileAgeInDays("09-20-99", {1999, 9, 16}), -4);
    EXPECT_EQ(ProfileAgeInDays("01-01-45", {2024, 6, 15}), 29020);
    EXPECT_EQ(ProfileAgeInDays("04-31-99", {1999, 9, 16}), std::nullopt);
}

} // namespace
} // namespace quimbret
