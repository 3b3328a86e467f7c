// The item reader and the question catalogue KELVARO.DAT.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/catalogue.h"
#include "data/text_input.h"
#include "data_fixture.h"

namespace quimbret::test {
namespace {

using namespace std::string_literals;

// Reads items until the end of data.
std::vector<std::string> AllItems(const std::string& bytes) {
    // Items are read until AtEndOfFile reports the end, so the vector holds every item in the
    // order it appears in the data.
    auto file = TextInputFile::FromBytes(bytes);
    std::vector<std::string> items;
    while (!file.AtEndOfFile())
        items.push_back(file.ReadFileItem());
    return items;
}

struct ItemCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> items;
};

// The s suffix on some literals keeps their embedded NUL bytes; without it the string would stop
// at the first NUL. The TAB cases differ from the plain quote case: after a leading TAB, bytes
// after the closing quote up to the comma are dropped instead of starting a new item.
TEST(ReadFileItem, ReadsItemsByEveryRuleOfTheFormat) {
    const ItemCase cases[] = {
        {"commas and CR LF separate", "a,b\r\nc", {"a", "b", "c"}},
        {"a lone CR ends an item", "a\rb", {"a", "b"}},
        {"blanks around an unquoted item go", "  x1 , Home town  \r\n", {"x1", "Home town"}},
        {"inner blanks stay", "a b  c,d", {"a b  c", "d"}},
        {"leading TAB goes, trailing TAB stays", "\tabc\t,d", {"abc\t", "d"}},
        {"blanks after a trailing TAB go", "abc\t  ,d", {"abc\t", "d"}},
        {"quoted item keeps commas", "\"Town, county\" , x1", {"Town, county", "x1"}},
        {"quoted item keeps line ends", "\"a\r\nb\",c", {"a\r\nb", "c"}},
        {"quoted item keeps blanks", "\"  Age  \",x", {"  Age  ", "x"}},
        {"quoted item ends its line with CR LF", "\"a\"  \r\nb", {"a", "b"}},
        {"a byte after the closing quote starts the next item", "\"ab\"cd,e", {"ab", "cd", "e"}},
        {"a quote without its end runs to the end of data", "\"abc,def\r\n", {"abc,def\r\n"}},
        {"an unquoted text starting with a quote after a TAB", "\t\"ab\"cd,e", {"ab", "e"}},
        {"that quote without its end runs to the end of the text", "\t\"ab,x", {"ab", "x"}},
        {"LF inside an unquoted item is discarded", "ab\ncd,e", {"abcd", "e"}},
        {"a CR right after a discarded LF is discarded", "ab\n\rcd\r\ne", {"abcd", "e"}},
        {"lines ending in LF alone run together", "a,b,c\nd,e,f\n", {"a", "b", "cd", "e", "f"}},
        {"NUL bytes vanish", "a\0b,\0\"q\0\",c"s, {"ab", "q", "c"}},
        {"a NUL starts an item", "\0  a,b"s, {"a", "b"}},
        {"empty items between commas", "a,,b", {"a", "", "b"}},
        {"an empty line is an empty item", "a\r\n\r\nb", {"a", "", "b"}},
        {"byte 26 ends the data", "ab\x1a,c", {"ab"}},
        {"bytes above 127 are ordinary", "\xe9t\xe9,x", {"\xe9t\xe9", "x"}},
    };
    // The case text is streamed with each failure, so a mismatch names the rule it broke.
    for (const auto& c : cases)
        EXPECT_EQ(AllItems(c.bytes), c.items) << c.what;
}

// The literal is split after \x1a because a hex escape would otherwise swallow the following "a".
// All three inputs reach the end with no item to begin: empty data, blanks only, and blanks before
// byte 26.
TEST(ReadFileItem, FailsWhereAnItemShouldBeginAndTheDataHasEnded) {
    for (const std::string& bytes : {""s, "   "s,
                                     "   \x1a"
                                     "a,b"s}) {
        auto file = TextInputFile::FromBytes(bytes);
        try {
            file.ReadFileItem();
            // Reached only if the read returned; the expected result is a Failure carrying
            // InputPastEndOfFile.
            ADD_FAILURE() << "an item was read from \"" << bytes << "\"";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, ErrorCode::InputPastEndOfFile);
        }
    }
}

// The quoted first item keeps its comma and loses its surrounding blanks. The second item is
// upper-cased. Labels are padded to 18: "Colour" has 6 bytes plus 12 blanks, and "Home town" has 9
// plus 9.
TEST(QuestionCatalogue, ReadsTheWorkedExample) {
    auto file = TextInputFile::FromBytes("Favourite colour,yes,Colour\r\n"
                                         "  \"Town, county\" , x1 , Home town  \r\n");
    const QuestionCatalogue catalogue = ReadQuestionCatalogue(file);
    ASSERT_EQ(catalogue.questionCount, 2);
    EXPECT_EQ(catalogue.entries[0].firstItem, "Favourite colour");
    EXPECT_EQ(catalogue.entries[0].secondItem, "YES");
    EXPECT_EQ(catalogue.entries[0].label, "Colour" + std::string(12, ' '));
    EXPECT_EQ(catalogue.entries[1].firstItem, "Town, county");
    EXPECT_EQ(catalogue.entries[1].secondItem, "X1");
    EXPECT_EQ(catalogue.entries[1].label, "Home town" + std::string(9, ' '));
    EXPECT_TRUE(file.AtEndOfFile());
    // entries is larger than the count loaded; slots past questionCount stay at their default
    // empty label.
    EXPECT_EQ(catalogue.entries[2].label, "") << "entries not loaded stay empty";
}

// n entries "Qk,yes,Lk", one a line.
std::string Entries(int n) {
    // Each line is one entry, for example "Q1,yes,L1\r\n" for k = 1.
    std::string bytes;
    for (int k = 1; k <= n; ++k)
        bytes += "Q" + std::to_string(k) + ",yes,L" + std::to_string(k) + "\r\n";
    return bytes;
}

struct CountCase {
    const char* what;
    std::string bytes;
    int count;
};

// Reading stops after the 38th entry without looking further. So a malformed rest ("only,two"
// would be an entry cut short) or an empty line after it does not fail, unlike the same tails
// after fewer entries at 517.
TEST(QuestionCatalogue, LoadsAtMost38EntriesAndReadsNothingAfterThem) {
    const CountCase cases[] = {
        {"empty file", "", 0},
        {"byte 26 first",
         "\x1a"
         "a,b,c\r\n",
         0},
        {"line end and byte 26 after the last entry", Entries(3) + "\x1a", 3},
        {"exactly 38", Entries(38), 38},
        {"39 entries", Entries(39), 38},
        {"a malformed rest after the 38th", Entries(38) + "only,two\r\n", 38},
        {"an empty line after the 38th", Entries(38) + "\r\n", 38},
    };
    for (const auto& c : cases) {
        auto file = TextInputFile::FromBytes(c.bytes);
        EXPECT_EQ(ReadQuestionCatalogue(file).questionCount, c.count) << c.what;
    }
}

struct EntryCase {
    const char* what;
    std::string bytes;
    QuestionEntry first;
};

TEST(QuestionCatalogue, ShapesEachEntry) {
    // Labels are cut or padded to 18 bytes. Upper-casing touches only a to z, so in "y\xe9s-1"
    // byte 0xE9, '-' and '1' stay as they are, giving "Y\xe9S-1".
    const EntryCase cases[] = {
        {"label of exactly 18", "a,b,123456789012345678", {"a", "B", "123456789012345678"}},
        {"label of 17 gets one blank", "a,b,12345678901234567", {"a", "B", "12345678901234567 "}},
        {"a longer label is cut to 18",
         "a,b,1234567890123456789XYZ",
         {"a", "B", "123456789012345678"}},
        {"empty label is 18 blanks", "a,b,\r\n", {"a", "B", std::string(18, ' ')}},
        {"quoted label keeps its blanks",
         "a,b,\"  Age  \"",
         {"a", "B", "  Age  " + std::string(11, ' ')}},
        {"second item upper-cased, a to z only",
         "a,y\xe9s-1,L",
         {"a", "Y\xe9S-1", "L" + std::string(17, ' ')}},
        {"first item keeps its case",
         "Mixed Case,x,L",
         {"Mixed Case", "X", "L" + std::string(17, ' ')}},
    };
    for (const auto& c : cases) {
        auto file = TextInputFile::FromBytes(c.bytes);
        const QuestionCatalogue catalogue = ReadQuestionCatalogue(file);
        ASSERT_EQ(catalogue.questionCount, 1) << c.what;
        EXPECT_EQ(catalogue.entries[0].firstItem, c.first.firstItem) << c.what;
        EXPECT_EQ(catalogue.entries[0].secondItem, c.first.secondItem) << c.what;
        EXPECT_EQ(catalogue.entries[0].label, c.first.label) << c.what;
    }
}

// Reads items until the end of data, keeping at most keep bytes of each.
std::vector<std::string> AllItemsKeeping(const std::string& bytes, size_t keep) {
    // The same reading loop as AllItems, but each item passes keep, so only its first keep bytes
    // are returned.
    auto file = TextInputFile::FromBytes(bytes);
    std::vector<std::string> items;
    while (!file.AtEndOfFile())
        items.push_back(file.ReadFileItem(keep));
    return items;
}

// The cut applies after cleaning, and the rest of the item is still consumed. For "ab" plus 30
// blanks, the whole item is "ab", so keeping 3 must give "ab", not "ab ". For "ab" plus 20 blanks
// and "c", keeping 3 gives "ab ".
TEST(ReadFileItem, KeepsTheStartOfTheCleanedItemAndReadsOnPastTheRest) {
    // Items whose cleaning reaches past the cut: blanks and TABs dropped before it, blanks at
    // the cut that are or are not trailing ones, quotes far away.
    const std::string cases[] = {
        "ab" + std::string(20, ' ') + "c,next",
        "ab" + std::string(30, ' ') + ",next",
        "ab" + std::string(30, ' ') + "\t,next",
        std::string(500, '\t') + "  Age   ,next",
        "\"" + std::string(5000, 'q') + "\" ,next",
        "\t \"" + std::string(70000, 'u') + "\"dropped,next",
        "ab\n\rcd" + std::string(100, ' ') + "\r\nnext",
        std::string(200000, 'x') + "\r\nnext\r\n",
    };
    for (const std::string& bytes : cases) {
        const auto whole = AllItems(bytes);
        for (size_t keep : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, LabelWidth}) {
            const auto kept = AllItemsKeeping(bytes, keep);
            // Equal counts show that cutting an item never leaves its remaining bytes to be read
            // as further items.
            ASSERT_EQ(kept.size(), whole.size()) << bytes.substr(0, 40) << " keeping " << keep;
            for (size_t i = 0; i < whole.size(); ++i)
                EXPECT_EQ(kept[i], whole[i].substr(0, keep))
                    << bytes.substr(0, 40) << " item " << i << " keeping " << keep;
        }
    }
}

// Items are taken three at a time regardless of lines. "a,b,c,d\r\ne,f" yields (a,b,c) then
// (d,e,f), and the empty line in the second input yields (a,b,c) then ("",D,e).
TEST(QuestionCatalogue, ItemsFlowFromOneLineIntoTheNextEntry) {
    // A fourth item on a line becomes the first of the next entry; an empty line in the middle
    // is an empty item and shifts everything after it.
    auto four = TextInputFile::FromBytes("a,b,c,d\r\ne,f\r\n");
    const QuestionCatalogue shifted = ReadQuestionCatalogue(four);
    ASSERT_EQ(shifted.questionCount, 2);
    EXPECT_EQ(shifted.entries[1].firstItem, "d");
    EXPECT_EQ(shifted.entries[1].secondItem, "E");
    EXPECT_EQ(shifted.entries[1].label, "f" + std::string(17, ' '));

    auto gap = TextInputFile::FromBytes("a,b,c\r\n\r\nd,e\r\n");
    const QuestionCatalogue gapped = ReadQuestionCatalogue(gap);
    ASSERT_EQ(gapped.questionCount, 2);
    EXPECT_EQ(gapped.entries[1].firstItem, "");
    EXPECT_EQ(gapped.entries[1].secondItem, "D");
    EXPECT_EQ(gapped.entries[1].label, "e" + std::string(17, ' '));
}

// An empty line, blanks or a NUL after the last entry each begin a new entry whose remaining items
// run out, so loading fails instead of returning the entries read so far.
TEST(QuestionCatalogue, AnEntryCutShortIsInputPastEndOfFile) {
    const std::string cases[] = {
        "a,b\r\n",       // the data ends after two items
        "a\r\n",         // after one
        "a,b,c\r\n\r\n", // an empty line after the last entry starts a new one
        "a,b,c\r\n  ",   // blanks after the last entry
        "a,b,c\r\n\0"s,  // a NUL after the last entry
    };
    for (const auto& bytes : cases) {
        auto file = TextInputFile::FromBytes(bytes);
        try {
            ReadQuestionCatalogue(file);
            ADD_FAILURE() << "loaded \"" << bytes << "\"";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, ErrorCode::InputPastEndOfFile);
        }
    }
}

TEST(LoadQuestionCatalogue, ReadsKelvaroDatFromTheCurrentDirectory) {
    // The fresh directory is the current one, so the first call finds no catalogue and must fail
    // with FileNotFound.
    InFreshDirectory here;
    try {
        LoadQuestionCatalogue();
        ADD_FAILURE() << "loaded a catalogue that does not exist";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, ErrorCode::FileNotFound);
    }
    // The catalogue is written under the lower-case name kelvaro.dat and is then found; entries[4]
    // is the fifth line's Q5.
    WriteFile(here / "kelvaro.dat", Entries(5));
    const QuestionCatalogue catalogue = LoadQuestionCatalogue();
    EXPECT_EQ(catalogue.questionCount, 5);
    EXPECT_EQ(catalogue.entries[4].firstItem, "Q5");
}

} // namespace
} // namespace quimbret::test
