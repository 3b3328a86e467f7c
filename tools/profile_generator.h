#pragma once
// Deterministic profile files of any size with realistic content: names, MM-DD-YY dates old,
// recent and a few blank, answers, inactive and deleted records, picture names, and non-blank
// bytes in the stretches the maintenance tool never reads, so that a run shows they are kept.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "data/profile_record.h"
#include "platform/clock.h"

namespace quimbret::gen {

// A small, fast, portable pseudo-random source (SplitMix64): the same seed gives the same file
// on every platform.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // The next 64 random bits.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number from 0 to bound - 1.
    int Below(int bound) { return static_cast<int>(Next() % static_cast<uint64_t>(bound)); }
    // True with the given chance in a hundred.
    bool Percent(int chance) { return Below(100) < chance; }
    // One item of a list.
    template <size_t N> std::string_view Pick(const std::string_view (&items)[N]) {
        return items[Below(static_cast<int>(N))];
    }

  private:
    uint64_t state_;
};

inline constexpr std::string_view FirstNames[] = {
    "ALICE",     "BOB",   "Carol", "DAVE",    "EVE",    "Frank",  "GRACE",
    "HEIDI",     "Ivan",  "JUDY",  "MALLORY", "Niaj",   "OLIVIA", "PEGGY",
    "Rupert",    "SYBIL", "TRENT", "Victor",  "WALTER", "Zoe",    "MARY LOU",
    "JEAN-PAUL", "Ana",   "KWAME", "Li",      "Sven",   "Chiara", "OMAR"};
inline constexpr std::string_view LastNames[] = {
    "SMITH",    "Jones", "O'NEIL",   "GARCIA", "M\x81LLER", "NGUYEN",
    "Kowalski", "BROWN", "Van Dyke", "SATO",   "MacLeod",   "ABERNATHY-WINTERBOTTOM",
    "Lee",      "Rossi", "DUBOIS",   "Haddad", "Okafor"};
inline constexpr std::string_view Pictures[] = {"ALICE.PCX",    "BOB.GIF", "CAROL.GIF",
                                                "DAVE.PCX",     "EVE.GIF", "me.gif",
                                                "PORTRAIT.PCX", "CAT.GIF", "SUNSET.GIF"};

// Days since 1 January 1970 of a calendar date.
inline int64_t DaysFromCivil(Date date) {
    const int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = date.month > 2 ? date.month - 3 : date.month + 9;
    const int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// The calendar date of a day number counted from 1 January 1970.
inline Date CivilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return Date{year, month, day};
}

// A date as a profile stores it, MM-DD-YY.
inline std::string ProfileDateText(Date date) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d", date.month, date.day, date.year % 100);
    return text;
}

// Copies a text into a field of a record, cut to the field or padded with blanks.
inline void PutText(std::string& record, Field field, std::string_view text) {
    for (size_t i = 0; i < field.width; ++i)
        record[field.offset + i] = i < text.size() ? text[i] : ' ';
}

// Stores a signed 16-bit word, low byte first.
inline void PutWord(std::string& record, Field field, int16_t value) {
    const auto bits = static_cast<uint16_t>(value);
    record[field.offset] = static_cast<char>(bits & 0xFF);
    record[field.offset + 1] = static_cast<char>(bits >> 8);
}

// Fills a stretch the tool never reads with bytes that are not blanks.
inline void PutFiller(std::string& record, Field field, Random& random) {
    static constexpr std::string_view marks = "OTHER-PROGRAM-DATA:";
    for (size_t i = 0; i < field.width; ++i)
        record[field.offset + i] =
            random.Percent(70) ? marks[i % marks.size()] : static_cast<char>(1 + random.Below(254));
}

// The profile date of a generated record: mostly within the last 30 days or older, a few blank.
inline std::string ChooseDate(Random& random, Date today) {
    const int kind = random.Below(100);
    if (kind < 5) return "";
    const int64_t todayNumber = DaysFromCivil(today);
    if (kind < 50) return ProfileDateText(CivilFromDays(todayNumber - random.Below(30)));
    return ProfileDateText(CivilFromDays(todayNumber - 31 - random.Below(3000)));
}

// Answers that fit each question of the demo catalogue, question by question.
inline constexpr std::string_view Answers1[] = {"Alice",    "Bob",   "Carol", "Dave",
                                                "Mary Lou", "Kwame", "Chiara"};
inline constexpr std::string_view Answers2[] = {"Springfield", "Lakeside", "Riverside", "Oakdale",
                                                "Port Ellen"};
inline constexpr std::string_view Answers3[] = {"Ohio", "Ontario", "Bavaria", "Kent", "Tuscany"};
inline constexpr std::string_view Answers4[] = {"Under 18", "18-25", "26-40", "41-60", "Over 60"};
inline constexpr std::string_view Answers5[] = {"Teacher", "Engineer", "Student",
                                                "Retired", "Nurse",    "Sysop"};
inline constexpr std::string_view Answers6[] = {"IBM PC/AT",    "Amiga 500", "Atari ST",
                                                "Commodore 64", "Mac Plus",  "386SX"};
inline constexpr std::string_view Answers7[] = {"1200 baud", "2400 baud", "9600 baud", "14.4k",
                                                "28.8k"};
inline constexpr std::string_view Answers8[] = {"A friend", "Magazine", "BBS list", "FidoNet",
                                                "Flyer"};
inline constexpr std::string_view Answers9[] = {"Blue", "Green", "Red", "Purple", "Orange"};
inline constexpr std::string_view Answers10[] = {"Pizza", "Sushi", "Curry", "Tacos", "Pasta"};
inline constexpr std::string_view Answers11[] = {"Jazz", "Rock and roll", "Classical", "Blues",
                                                 "Folk"};
inline constexpr std::string_view Answers12[] = {"Chess", "Hiking", "Ham radio", "Gardening",
                                                 "Painting"};
inline constexpr std::string_view Answers13[] = {"YES", "NO"};
inline constexpr std::string_view Answers14[] = {"Football", "Hockey", "Cricket", "Baseball",
                                                 "None"};
inline constexpr std::string_view Answers15[] = {"Science fiction", "Mysteries", "History",
                                                 "Comics", "Poetry"};
inline constexpr std::string_view Answers16[] = {"Comedies", "Westerns", "Thrillers", "Cartoons",
                                                 "Musicals"};
inline constexpr std::string_view Answers17[] = {"YES", "NO"};
inline constexpr std::string_view Answers18[] = {"Trade Wars", "LORD", "Tetris", "Nethack",
                                                 "Chess"};
inline constexpr std::string_view Answers19[] = {"Every day", "Weekends only", "Twice a week",
                                                 "Now and then"};
inline constexpr std::string_view Answers20[] = {"Morning", "Afternoon", "Evening",
                                                 "After midnight"};
inline constexpr std::string_view Answers21[] = {"YES", "NO"};
inline constexpr std::string_view Answers22[] = {"Utilities", "Games", "Graphics", "Music",
                                                 "Source code"};
inline constexpr std::string_view Answers23[] = {"YES", "NO"};
inline constexpr std::string_view Answers24[] = {"General", "Programming", "Hardware",
                                                 "Trading post", "Chat"};
inline constexpr std::string_view Answers25[] = {"YES", "NO"};
inline constexpr std::string_view Answers26[] = {"YES", "NO"};
inline constexpr std::string_view Answers27[] = {"ANSI", "VT100", "TTY", "RIP"};
inline constexpr std::string_view Answers28[] = {"YES", "NO"};
inline constexpr std::string_view Answers29[] = {"Zmodem", "Ymodem", "Xmodem", "Kermit"};
inline constexpr std::string_view Answers30[] = {"English", "French", "Spanish", "German",
                                                 "Swahili"};
inline constexpr std::string_view Answers31[] = {"Aries", "Leo", "Virgo", "Scorpio", "Pisces"};
inline constexpr std::string_view Answers32[] = {"Spring", "Summer", "Autumn", "Winter"};
inline constexpr std::string_view Answers33[] = {"The coast", "Mountains", "Stayed home", "Abroad"};
inline constexpr std::string_view Answers34[] = {"None", "Station wagon", "Pickup", "Bicycle",
                                                 "Hatchback"};
inline constexpr std::string_view Answers35[] = {"Coffee", "Tea", "Both", "Neither"};
inline constexpr std::string_view Answers36[] = {"Morning", "Evening"};
inline constexpr std::string_view Answers37[] = {"Likes door games", "New here", "Runs a BBS too",
                                                 "Night owl"};
inline constexpr std::string_view Answers38[] = {"YES", "NO", "Maybe"};
// Picks an answer to question i (1..38).
inline std::string_view PickAnswer(Random& random, int i) {
    switch (i) {
    case 1:
        return random.Pick(Answers1);
    case 2:
        return random.Pick(Answers2);
    case 3:
        return random.Pick(Answers3);
    case 4:
        return random.Pick(Answers4);
    case 5:
        return random.Pick(Answers5);
    case 6:
        return random.Pick(Answers6);
    case 7:
        return random.Pick(Answers7);
    case 8:
        return random.Pick(Answers8);
    case 9:
        return random.Pick(Answers9);
    case 10:
        return random.Pick(Answers10);
    case 11:
        return random.Pick(Answers11);
    case 12:
        return random.Pick(Answers12);
    case 13:
        return random.Pick(Answers13);
    case 14:
        return random.Pick(Answers14);
    case 15:
        return random.Pick(Answers15);
    case 16:
        return random.Pick(Answers16);
    case 17:
        return random.Pick(Answers17);
    case 18:
        return random.Pick(Answers18);
    case 19:
        return random.Pick(Answers19);
    case 20:
        return random.Pick(Answers20);
    case 21:
        return random.Pick(Answers21);
    case 22:
        return random.Pick(Answers22);
    case 23:
        return random.Pick(Answers23);
    case 24:
        return random.Pick(Answers24);
    case 25:
        return random.Pick(Answers25);
    case 26:
        return random.Pick(Answers26);
    case 27:
        return random.Pick(Answers27);
    case 28:
        return random.Pick(Answers28);
    case 29:
        return random.Pick(Answers29);
    case 30:
        return random.Pick(Answers30);
    case 31:
        return random.Pick(Answers31);
    case 32:
        return random.Pick(Answers32);
    case 33:
        return random.Pick(Answers33);
    case 34:
        return random.Pick(Answers34);
    case 35:
        return random.Pick(Answers35);
    case 36:
        return random.Pick(Answers36);
    case 37:
        return random.Pick(Answers37);
    case 38:
        return random.Pick(Answers38);
    default:
        return "";
    }
}

// One 971-byte profile record.
inline std::string MakeRecord(Random& random, Date today) {
    std::string record(RecordSize, '\0');
    const std::string lastName(random.Pick(LastNames));
    const std::string firstName(random.Pick(FirstNames));
    const std::string name = firstName + " " + lastName;
    PutText(record, fields::userName, name);
    PutText(record, fields::profileDate, ChooseDate(random, today));
    PutFiller(record, fields::gapAfterDate, random);
    for (int i = 1; i <= MaxQuestions; ++i) {
        const std::string_view answer = random.Percent(15) ? "" : PickAnswer(random, i);
        // The first question asks for the first name: answered, it is the profile's own.
        PutText(record, fields::Answer(i),
                i == 1 && !answer.empty() ? std::string_view(firstName) : answer);
    }
    PutFiller(record, fields::gapAfterAnswers, random);
    PutWord(record, fields::activeFlag, random.Percent(8) ? int16_t{0} : int16_t{1});
    int16_t deleted = 0;
    if (random.Percent(4)) deleted = random.Percent(75) ? int16_t{1} : int16_t{-1};
    PutWord(record, fields::deletedFlag, deleted);
    PutFiller(record, fields::gapAfterDeleted, random);
    PutText(record, fields::resetMark, random.Percent(10) ? "Y" : "N");
    PutText(record, fields::pictureFile, random.Percent(40) ? random.Pick(Pictures) : "");
    PutFiller(record, fields::recordTail, random);
    return record;
}

// The bytes of a profile file of count records, the same for the same seed and day.
inline std::string MakeProfileFile(int64_t count, uint64_t seed, Date today) {
    Random random(seed);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(count) * RecordSize);
    for (int64_t n = 0; n < count; ++n)
        bytes += MakeRecord(random, today);
    return bytes;
}

} // namespace quimbret::gen
