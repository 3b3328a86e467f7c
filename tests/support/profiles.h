#pragma once
// Profile fixtures for tests: records with recognisable content in every byte, whole
// files of them, and the files a program run needs next to KELVARO.USR.

#include <string>
#include <vector>

#include "data/profile_record.h"
#include "system/clock.h"

namespace quimbret::test {

struct ProfileSpec {
    std::string name;
    std::string date = "01-02-03"; // MM-DD-YY as stored
    int16_t active = 1;
    int16_t deleted = 0;
    std::string picture = "";
};

// A record with the given fields, its answers "ANSWER <i> <name>", and every byte this
// program does not own set to a non-blank pattern derived from the name.
ProfileRecord MakeProfile(const ProfileSpec& shape);
// The record as a reset of the answers leaves it: 38 blank answers, inactive, reset mark Y.
ProfileRecord AfterReset(ProfileRecord record);
// The concatenated bytes of records.
std::string Concat(const std::vector<ProfileRecord>& records);
// Splits file bytes into whole records (a partial tail is dropped).
std::vector<ProfileRecord> Split(const std::string& bytes);
// A date as stored in a profile, MM-DD-YY.
std::string DateText(const Date& date);
// The date a number of days before another.
Date DaysBefore(const Date& date, int days);
// Writes KELVARO.CFG (line 11 = picture directory) and a KELVARO.DAT of n questions into dir.
void WriteSetup(const std::string& dir, int questions = 4,
                const std::string& pictureDirectory = "PICS");

} // namespace quimbret::test
