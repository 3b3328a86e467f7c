// A strict JSON reader for the tests (RFC 8259), strings checked for valid UTF-8.

#include "json_reader.h"

#include "system/cp437.h"

namespace quimbret::test {

namespace {

// A recursive-descent reader: each method reads from pos_ onward, moves pos_ past what it took and
// returns nothing at the first error. It keeps only a view of the text, so the text must outlive
// the Reader, as it does inside ReadJson.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Reads the one value of the text and checks nothing but blanks follows.
    std::optional<JsonValue> Document() {
        auto value = Value();
        SkipBlanks();
        // Anything after the value is refused: for "1 2", Value takes 1, the blanks are skipped
        // and pos_ stops at '2', short of the end.
        if (!value || pos_ != text_.size()) return std::nullopt;
        return value;
    }

  private:
    // Skips the blanks JSON allows between tokens.
    void SkipBlanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }
    // Takes a literal word when it comes next.
    bool Take(std::string_view word) {
        // substr stops at the end of the text, so a word that runs past the end compares unequal
        // instead of reading out of bounds.
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    // Reads any value.
    std::optional<JsonValue> Value() {
        SkipBlanks();
        // Empty or all-blank text has no value.
        if (pos_ >= text_.size()) return std::nullopt;
        const char c = text_[pos_];
        if (c == '[') return ArrayValue();
        if (c == '{') return ObjectValue();
        if (c == '"') {
            auto s = String();
            if (!s) return std::nullopt;
            return JsonValue{*s};
        }
        if (Take("null")) return JsonValue{nullptr};
        if (Take("true")) return JsonValue{true};
        if (Take("false")) return JsonValue{false};
        // Any other character falls through to Number, which refuses it because no digit follows.
        return Number();
    }
    // Reads an integer (the program writes no fractions or exponents).
    std::optional<JsonValue> Number() {
        const size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        const size_t digits = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
            ++pos_;
        // A lone "-" or a non-digit gives an empty digit run and is refused.
        if (pos_ == digits) return std::nullopt;
        // "0" passes and "01" does not; "-0" passes.
        if (text_[digits] == '0' && pos_ - digits > 1) return std::nullopt; // no leading zeros
        return JsonValue{
            static_cast<int64_t>(std::stoll(std::string(text_.substr(start, pos_ - start))))};
    }
    // Reads four hex digits of a \u escape.
    std::optional<char32_t> Hex4() {
        // Four characters must remain, so a short escape at the end of the text is refused before
        // any is read.
        if (pos_ + 4 > text_.size()) return std::nullopt;
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            // Each digit adds four bits: "00e9" builds 0x0, 0x0, 0xE, then 0xE9.
            v <<= 4;
            if (h >= '0' && h <= '9')
                v |= static_cast<char32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
                v |= static_cast<char32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                v |= static_cast<char32_t>(h - 'A' + 10);
            else
                return std::nullopt;
        }
        return v;
    }
    // Takes one raw UTF-8 character of a string, checking its encoding.
    bool Utf8Char(std::string& out) {
        const auto lead = static_cast<uint8_t>(text_[pos_]);
        int more = 0;
        char32_t min = 0;
        if (lead < 0x80)
            more = 0;
        else if ((lead & 0xE0) == 0xC0)
            more = 1, min = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            more = 2, min = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            more = 3, min = 0x10000;
        else
            return false;
        // The last continuation byte, at pos_ + more, must lie inside the text.
        if (pos_ + static_cast<size_t>(more) >= text_.size()) return false;
        // The mask keeps the lead byte's payload. For C3 A9, more is 1 and the mask is 0x3F,
        // giving 0x03. Then (0x03 << 6) | 0x29 gives 0xE9, which is at least min 0x80 and is
        // accepted.
        char32_t ch = lead & (0x7F >> more);
        for (int i = 1; i <= more; ++i) {
            const auto b = static_cast<uint8_t>(text_[pos_ + static_cast<size_t>(i)]);
            if ((b & 0xC0) != 0x80) return false;
            ch = (ch << 6) | (b & 0x3F);
        }
        // Overlong forms such as C0 80, which decodes to 0 (below 0x80), are refused, as are
        // values beyond U+10FFFF and surrogates.
        if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return false;
        // The checked bytes are copied unchanged.
        out.append(text_.substr(pos_, static_cast<size_t>(more) + 1));
        pos_ += static_cast<size_t>(more) + 1;
        return true;
    }
    // Reads a string, its escapes decoded into UTF-8.
    std::optional<std::string> String() {
        if (!Take("\"")) return std::nullopt;
        std::string out;
        while (pos_ < text_.size()) {
            const auto c = static_cast<uint8_t>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return out;
            }
            // Only bytes below 0x20 are refused; 0x7F may stand raw.
            if (c < 0x20) return std::nullopt; // control bytes must be escaped
            if (c != '\\') {
                if (!Utf8Char(out)) return std::nullopt;
                continue;
            }
            // A backslash that ends the text is refused.
            if (++pos_ >= text_.size()) return std::nullopt;
            const char e = text_[pos_++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                auto ch = Hex4();
                // Surrogate halves are refused even when they form a pair, so a character beyond
                // U+FFFF must appear as raw UTF-8.
                if (!ch || (*ch >= 0xD800 && *ch <= 0xDFFF)) return std::nullopt;
                AppendUtf8(out, *ch);
                break;
            }
            default:
                return std::nullopt;
            }
        }
        // The text ended before the closing quote.
        return std::nullopt;
    }
    // Reads an array.
    std::optional<JsonValue> ArrayValue() {
        // The result is not checked because Value called this only after seeing '['.
        Take("[");
        auto array = std::make_shared<JsonArray>();
        SkipBlanks();
        if (Take("]")) return JsonValue{array};
        for (;;) {
            auto item = Value();
            if (!item) return std::nullopt;
            array->push_back(*item);
            SkipBlanks();
            if (Take("]")) return JsonValue{array};
            // A trailing comma, as in "[1,]", makes the next Value fail on ']'.
            if (!Take(",")) return std::nullopt;
        }
    }
    // Reads an object; a key given twice is refused.
    std::optional<JsonValue> ObjectValue() {
        Take("{");
        auto object = std::make_shared<JsonObject>();
        SkipBlanks();
        if (Take("}")) return JsonValue{object};
        for (;;) {
            SkipBlanks();
            // String demands an opening quote, so a key that is not a string is refused.
            auto key = String();
            SkipBlanks();
            if (!key || !Take(":")) return std::nullopt;
            auto item = Value();
            // emplace reports false for a key already present, and then the whole document is
            // refused.
            if (!item || !object->emplace(*key, *item).second) return std::nullopt;
            SkipBlanks();
            if (Take("}")) return JsonValue{object};
            if (!Take(",")) return std::nullopt;
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

} // namespace

// Reads a whole JSON text; nothing when it is not valid JSON in UTF-8.
std::optional<JsonValue> ReadJson(std::string_view text) {
    return Reader(text).Document();
}

} // namespace quimbret::test
