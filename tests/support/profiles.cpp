#include "support/profiles.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "support/temp_dir.h"

namespace quimbret::test {

// Builds a record with recognisable content in every byte.
ProfileRecord MakeProfile(const ProfileSpec& shape) {
    ProfileRecord r;
    unsigned seed = 0;
    for (char c : shape.name)
        seed = seed * 31 + static_cast<unsigned char>(c);
    for (size_t i = 0; i < RecordSize; ++i)
        r.bytes[i] = static_cast<uint8_t>(0x80 + (seed + i * 7) % 120);
    StoreText(r, fields::userName, shape.name);
    StoreText(r, fields::profileDate, shape.date);
    for (int i = 1; i <= MaxQuestions; ++i)
        StoreText(r, fields::Answer(i), "A" + std::to_string(i) + " " + shape.name);
    r.SetActiveFlag(shape.active);
    r.SetDeletedFlag(shape.deleted);
    StoreText(r, fields::resetMark, "N");
    StoreText(r, fields::pictureFile, shape.picture);
    return r;
}

// The record as a reset of the answers leaves it.
ProfileRecord AfterReset(ProfileRecord record) {
    for (int i = 1; i <= MaxQuestions; ++i)
        StoreText(record, fields::Answer(i), "");
    record.SetActiveFlag(0);
    StoreText(record, fields::resetMark, "Y");
    return record;
}

// The concatenated bytes of records.
std::string Concat(const std::vector<ProfileRecord>& records) {
    std::string out;
    out.reserve(records.size() * RecordSize);
    for (const auto& r : records)
        out.append(reinterpret_cast<const char*>(r.bytes.data()), RecordSize);
    return out;
}

// Splits file bytes into whole records.
std::vector<ProfileRecord> Split(const std::string& bytes) {
    std::vector<ProfileRecord> out(bytes.size() / RecordSize);
    for (size_t i = 0; i < out.size(); ++i)
        std::copy_n(bytes.data() + i * RecordSize, RecordSize, out[i].bytes.begin());
    return out;
}

// A date as stored in a profile, MM-DD-YY.
std::string DateText(const Date& date) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", date.month % 100, date.day % 100,
                  date.year % 100);
    return buf;
}

// The date a number of days before another.
Date DaysBefore(const Date& date, int days) {
    std::tm tm{};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day - days;
    tm.tm_hour = 12;
    std::mktime(&tm);
    return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// Writes KELVARO.CFG and KELVARO.DAT into a directory.
void WriteSetup(const std::string& dir, int questions, const std::string& pictureDirectory) {
    std::string cfg;
    for (int i = 1; i <= 10; ++i)
        cfg += "LINE " + std::to_string(i) + "\r\n";
    cfg += pictureDirectory + "\r\n";
    WriteFile(dir + "/KELVARO.CFG", cfg);
    std::string dat;
    for (int i = 1; i <= questions; ++i)
        dat += "Question " + std::to_string(i) + ",yes,Label " + std::to_string(i) + "\r\n";
    WriteFile(dir + "/KELVARO.DAT", dat);
}

} // namespace quimbret::test
