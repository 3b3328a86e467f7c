/*
 * Turns text typed by the operator into a number. ParseNumber skips leading blanks and sends text
 * starting with '&' to ParseRadix. Otherwise it gathers a sign, up to 19 significant digits and a
 * power of ten, reads an optional E or D exponent, and hands the decimal string to strtod. An
 * overflow yields nullopt and an underflow yields 0. RoundToInteger then narrows the result to 16
 * bits, with nullopt again standing for overflow.
 */
#include "console/numbers.h"

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quimbret {

namespace {

// Text beyond 128 characters after the leading blanks is never read, so a longer number ends
// there.
constexpr size_t LookedAt = 128; // characters looked at after the leading blanks
constexpr int SignificantDigits = 19;

// Blanks are skipped between digits too, so "1 2" reads as 12.
bool IsBlankInNumber(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads "&H..." or "&O..." / "&..." digits as a 16- or 32-bit two's-complement value.
std::optional<double> ParseRadix(std::string_view s) {
    // Position 0 is the '&'. With no letter after it the digits are octal, so "&17" is 15.
    size_t i = 1;
    int base = 8;
    if (i < s.size() && (s[i] == 'H' || s[i] == 'h')) {
        base = 16;
        ++i;
    } else if (i < s.size() && (s[i] == 'O' || s[i] == 'o')) {
        ++i;
    }
    unsigned long long value = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        // A digit too big for the base ends the number, so "&18" reads as 1.
        if (digit >= base) break;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFull) return std::nullopt; // more than 32 bits
    }
    // A value that fits in 16 bits is taken as a signed 16-bit one, so "&HFFFF" gives -1.
    // "&H10000" is past 16 bits and gives 65536 as a 32-bit value.
    if (value <= 0xFFFFull)
        return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(value)));
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

} // namespace

// Converts a typed text to a number; nullopt stands for "Overflow".
std::optional<double> ParseNumber(std::string_view text) {
    size_t start = 0;
    while (start < text.size() &&
           (text[start] == ' ' || text[start] == '\t' || text[start] == '\n'))
        ++start;
    std::string_view s = text.substr(start, LookedAt);
    if (!s.empty() && s[0] == '&') return ParseRadix(s);

    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < s.size() && IsBlankInNumber(s[i]))
            ++i;
    };
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    std::string digits;     // significant digits, leading zeros dropped
    long long exponent = 0; // power of ten applied to the digits as an integer
    bool seenPoint = false;
    for (;;) {
        skipBlanks();
        if (i >= s.size()) break;
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            if (digits.empty() && c == '0') {
                // A zero after the point still lowers the power: "0.05" keeps digits "5" with
                // exponent -2, and becomes "5e-2".
                if (seenPoint) --exponent;
            } else if (static_cast<int>(digits.size()) < SignificantDigits) {
                digits += c;
                if (seenPoint) --exponent;
            } else if (!seenPoint) {
                // With 20 digits before the point, 19 are kept and the exponent becomes 1, so the
                // magnitude stays right.
                ++exponent; // further digits before the point only raise the magnitude
            }
            ++i;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
            ++i;
        } else {
            break;
        }
    }
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        ++i;
        skipBlanks();
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negativeExponent = s[i] == '-';
            ++i;
        }
        long long e = 0;
        for (;;) {
            skipBlanks();
            if (i >= s.size() || s[i] < '0' || s[i] > '9') break;
            // The exponent stops growing past a million, which avoids integer overflow; such an
            // exponent still sends strtod to infinity or zero.
            if (e < 1000000) e = e * 10 + (s[i] - '0');
            ++i;
        }
        exponent += negativeExponent ? -e : e;
    }
    // No significant digits at all ("", "abc", "-0", "0.000") gives 0.
    if (digits.empty()) return 0.0;
    const std::string decimal = digits + "e" + std::to_string(exponent);
    errno = 0;
    double value = std::strtod(decimal.c_str(), nullptr);
    if (std::isinf(value) || (errno == ERANGE && value > 1.0)) return std::nullopt;
    if (errno == ERANGE && value < 1.0) value = 0.0;
    // A zero result is returned as plain 0, so "-0.0" never gives negative zero.
    if (value == 0.0) return 0.0;
    return negative ? -value : value;
}

// Rounds to the nearest integer, halves to even; nullopt outside -32768..32767.
std::optional<int16_t> RoundToInteger(double x) {
    // nearbyint follows the current rounding mode, which by default rounds halves to even: 2.5
    // gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(x);
    // The comparison is written so that a NaN also fails it and yields nullopt.
    if (!(r >= -32768.0 && r <= 32767.0)) return std::nullopt;
    return static_cast<int16_t>(r);
}

} // namespace quimbret
