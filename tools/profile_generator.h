#pragma once
// Deterministic profile files of any size with realistic content: names, MM-DD-YY dates old,
// recent and a few blank, answers, inactive and deleted records, picture names, and non-blank
// bytes in the stretches the maintenance tool never reads, so that a run shows they are kept.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "data/profile_record.h"
#include "system/clock.h"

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
    "ALICE", "BOB",    "Carol",  "ROSE",   "Tomas", "GRETA",    "Priya",
    "HUGO",  "Nell",   "FATIMA", "Arthur", "JUNE",  "Dmitri",   "ELSIE",
    "Marco", "INGRID", "Maeve",  "PETRA",  "Ana",   "MARY LOU", "JEAN-PAUL",
    "KWAME", "Li",     "Sven",   "Chiara", "OMAR",  "Wilf",     "BEATRIZ"};
inline constexpr std::string_view LastNames[] = {
    "SMITH",    "Jones", "O'NEIL",   "GARCIA", "M\x81LLER", "NGUYEN",
    "Kowalski", "BROWN", "Van Dyke", "SATO",   "MacLeod",   "ABERNATHY-WINTERBOTTOM",
    "Lee",      "Rossi", "DUBOIS",   "Haddad", "Okafor"};
inline constexpr std::string_view Pictures[] = {"ALICE.PCX",    "BOB.GIF",  "CAROL.GIF",
                                                "ROSE.PCX",     "HUGO.GIF", "me.gif",
                                                "PORTRAIT.PCX", "CAT.GIF",  "SUNSET.GIF"};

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
inline constexpr std::string_view YesNo[] = {"YES", "NO"};
inline constexpr std::string_view YesNoMaybe[] = {"YES", "NO", "Maybe"};
inline constexpr std::string_view FirstNameAnswers[] = {"Alice", "Bob",   "Carol", "Rose",
                                                        "Hugo",  "Kwame", "Chiara"};
inline constexpr std::string_view Towns[] = {"Millbrook", "Lakeside", "Riverside", "Oakdale",
                                             "Elmwood"};
inline constexpr std::string_view Neighbourhoods[] = {"Old town", "Harbour", "North End",
                                                      "Market Square", "Hillside"};
inline constexpr std::string_view AgeGroups[] = {"Under 18", "18-25", "26-40", "41-60", "Over 60"};
inline constexpr std::string_view Occupations[] = {"Teacher", "Nurse",   "Baker",
                                                   "Retired", "Student", "Gardener"};
inline constexpr std::string_view HeardVia[] = {"A friend", "Newspaper", "Notice board", "Library",
                                                "Neighbour"};
inline constexpr std::string_view MemberFor[] = {"Under a year", "1-2 years", "3-5 years",
                                                 "Over 5 years"};
inline constexpr std::string_view Colours[] = {"Blue", "Green", "Red", "Purple", "Orange"};
inline constexpr std::string_view Foods[] = {"Pizza", "Curry", "Pasta", "Fish and chips", "Stew"};
inline constexpr std::string_view Cooking[] = {"Soups", "Cakes", "Bread", "Stir fry",
                                               "Nothing at all"};
inline constexpr std::string_view Music[] = {"Jazz", "Rock and roll", "Classical", "Blues", "Folk"};
inline constexpr std::string_view Instruments[] = {"Piano", "Guitar", "Violin", "Drums", "None"};
inline constexpr std::string_view Hobbies[] = {"Chess",     "Hiking",   "Knitting",
                                               "Gardening", "Painting", "Birdwatching"};
inline constexpr std::string_view PetNames[] = {"Biscuit", "Whiskers", "Rex", "Pepper", "Goldie"};
inline constexpr std::string_view SportsFollowed[] = {"Football", "Hockey", "Cricket", "Baseball",
                                                      "None"};
inline constexpr std::string_view SportsPlayed[] = {"Swimming", "Tennis", "Bowls", "Running",
                                                    "None"};
inline constexpr std::string_view Reading[] = {"Mysteries", "History", "Poetry", "Cookery",
                                               "Romance"};
inline constexpr std::string_view Films[] = {"Comedies", "Westerns", "Thrillers", "Cartoons",
                                             "Musicals"};
inline constexpr std::string_view Cinema[] = {"YES", "NO", "Now and then"};
inline constexpr std::string_view Holidays[] = {"The coast", "Mountains", "Stayed home", "Abroad",
                                                "Camping"};
inline constexpr std::string_view DreamTrips[] = {"A cruise", "The desert", "Islands", "Big cities",
                                                  "Countryside"};
inline constexpr std::string_view Crops[] = {"Tomatoes", "Roses", "Herbs", "Potatoes",
                                             "Sunflowers"};
inline constexpr std::string_view WalkOrCycle[] = {"Walk", "Cycle", "Both", "Neither"};
inline constexpr std::string_view Languages[] = {"English", "French", "Spanish", "German",
                                                 "Swahili"};
inline constexpr std::string_view StarSigns[] = {"Aries", "Leo", "Virgo", "Scorpio", "Pisces"};
inline constexpr std::string_view Seasons[] = {"Spring", "Summer", "Autumn", "Winter"};
inline constexpr std::string_view CoffeeOrTea[] = {"Coffee", "Tea", "Both", "Neither"};
inline constexpr std::string_view MorningOrEvening[] = {"Morning", "Evening"};
inline constexpr std::string_view ClubEvenings[] = {"Quiz night", "Book club", "Supper club",
                                                    "Walking group", "Choir"};
inline constexpr std::string_view ReachBy[] = {"Letter", "Telephone", "In person"};
inline constexpr std::string_view Remarks[] = {"New in town", "Loves baking", "Night owl",
                                               "Keen walker"};

// The answers to each question of the demo catalogue, in the catalogue's order.
inline constexpr std::span<const std::string_view> AnswersByQuestion[MaxQuestions] = {
    FirstNameAnswers,
    Towns,
    Neighbourhoods,
    AgeGroups,
    Occupations,
    HeardVia,
    MemberFor,
    Colours,
    Foods,
    Cooking,
    Music,
    Instruments,
    Hobbies,
    YesNo,
    PetNames,
    SportsFollowed,
    SportsPlayed,
    Reading,
    YesNo,
    Films,
    Cinema,
    Holidays,
    DreamTrips,
    YesNo,
    Crops,
    WalkOrCycle,
    Languages,
    StarSigns,
    Seasons,
    CoffeeOrTea,
    MorningOrEvening,
    YesNo,
    ClubEvenings,
    YesNoMaybe,
    YesNo,
    ReachBy,
    Remarks,
    YesNoMaybe};

// Picks an answer to question i (1..38).
inline std::string_view PickAnswer(Random& random, int i) {
    const std::span<const std::string_view> answers = AnswersByQuestion[i - 1];
    return answers[static_cast<size_t>(random.Below(static_cast<int>(answers.size())))];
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
