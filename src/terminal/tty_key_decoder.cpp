#include "terminal/tty_key_decoder.h"

#include <algorithm>

#include "system/cp437.h"

namespace quimbret {

namespace {

constexpr char Esc = '\x1b';
constexpr unsigned char Bel = 0x07, Can = 0x18, Sub = 0x1A;
// C1 controls by their 8-bit codes.
constexpr unsigned char Ss3 = 0x8F, Dcs = 0x90, Csi = 0x9B, St = 0x9C, Osc = 0x9D, Pm = 0x9E,
                        Apc = 0x9F;

// True for the controls that open a string ended by ST (or BEL): DCS, OSC, PM and APC.
bool OpensString(unsigned char code) {
    return code == Dcs || code == Osc || code == Pm || code == Apc;
}

// True for the parameter bytes of a control sequence (digits, ';', '<' to '?').
bool IsParameterByte(unsigned char c) {
    return c >= 0x30 && c <= 0x3F;
}
// True for the intermediate bytes of a control sequence (blank to '/').
bool IsIntermediateByte(unsigned char c) {
    return c >= 0x20 && c <= 0x2F;
}
// True for the byte that ends a control sequence.
bool IsFinalByte(unsigned char c) {
    return c >= 0x40 && c <= 0x7E;
}

// The length of a UTF-8 character from its first byte, 0 for a byte that cannot start one.
size_t Utf8Length(unsigned char c) {
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF4) return 4;
    return 0;
}

struct Common {
    const char* bytes;
    KeyName name;
};

// Sequences sent by xterm and its kin, screen and tmux, rxvt and the Linux console.
constexpr Common CommonSequences[] = {
    {"\x1b[A", KeyName::Up},          {"\x1bOA", KeyName::Up},
    {"\x1b[B", KeyName::Down},        {"\x1bOB", KeyName::Down},
    {"\x1b[C", KeyName::Right},       {"\x1bOC", KeyName::Right},
    {"\x1b[D", KeyName::Left},        {"\x1bOD", KeyName::Left},
    {"\x1b[H", KeyName::Home},        {"\x1bOH", KeyName::Home},
    {"\x1b[1~", KeyName::Home},       {"\x1b[7~", KeyName::Home},
    {"\x1b[F", KeyName::End},         {"\x1bOF", KeyName::End},
    {"\x1b[4~", KeyName::End},        {"\x1b[8~", KeyName::End},
    {"\x1b[2~", KeyName::Ins},        {"\x1b[3~", KeyName::Del},
    {"\x1b[5~", KeyName::PgUp},       {"\x1b[6~", KeyName::PgDn},
    {"\x1b[1;5D", KeyName::CtrlLeft}, {"\x1b[5D", KeyName::CtrlLeft},
    {"\x1bOd", KeyName::CtrlLeft},    {"\x1b[1;5C", KeyName::CtrlRight},
    {"\x1b[5C", KeyName::CtrlRight},  {"\x1bOc", KeyName::CtrlRight},
    {"\x1b[1;5H", KeyName::CtrlHome}, {"\x1b[7^", KeyName::CtrlHome},
    {"\x1b[1;5F", KeyName::CtrlEnd},  {"\x1b[8^", KeyName::CtrlEnd},
    {"\x1b[5;5~", KeyName::CtrlPgUp}, {"\x1b[5^", KeyName::CtrlPgUp},
    {"\x1b[6;5~", KeyName::CtrlPgDn}, {"\x1b[6^", KeyName::CtrlPgDn},
    {"\x1bOP", KeyName::F1},          {"\x1b[11~", KeyName::F1},
    {"\x1b[[A", KeyName::F1},         {"\x1bOQ", KeyName::F2},
    {"\x1b[12~", KeyName::F2},        {"\x1b[[B", KeyName::F2},
    {"\x1bOR", KeyName::F3},          {"\x1b[13~", KeyName::F3},
    {"\x1b[[C", KeyName::F3},         {"\x1bOS", KeyName::F4},
    {"\x1b[14~", KeyName::F4},        {"\x1b[[D", KeyName::F4},
    {"\x1b[15~", KeyName::F5},        {"\x1b[[E", KeyName::F5},
    {"\x1b[17~", KeyName::F6},        {"\x1b[18~", KeyName::F7},
    {"\x1b[19~", KeyName::F8},        {"\x1b[20~", KeyName::F9},
    {"\x1b[21~", KeyName::F10},       {"\x1b[23~", KeyName::F11},
    {"\x1b[24~", KeyName::F12},
};

} // namespace

// Teaches the decoder the byte sequence of a key; a later sequence replaces an earlier one.
void KeyDecoder::AddSequence(std::string_view bytes, Key key) {
    if (!bytes.empty()) sequences_[std::string(bytes)] = key;
}

// Teaches the sequences that common terminals send whatever their description says.
void KeyDecoder::AddCommonSequences() {
    for (const Common& c : CommonSequences)
        AddSequence(c.bytes, NamedKey(c.name));
    // Most terminals send DEL for the Backspace key, whatever their description says.
    AddSequence("\x7f", CharKey(8));
}

// Adds bytes received from the terminal.
void KeyDecoder::Feed(std::string_view bytes) {
    buffer_.append(bytes);
}

// The length of the escape sequence at the start of the buffer, 0 when it is not finished.
// Control sequences run from ESC [ over parameters and intermediates to a final byte;
// ESC O takes parameters and one more byte; ESC [ [ takes one more byte (the Linux
// console's function keys); ESC [ M takes three more bytes (a mouse report, whatever
// they are); ESC and any other byte is a pair (a key pressed with Alt).
size_t KeyDecoder::EscapeLength() const {
    const std::string& b = buffer_;
    if (b.size() < 2) return 0;
    unsigned char second = static_cast<unsigned char>(b[1]);
    if (second == Esc) return 1;
    if (utf8_ && second >= 0x80) {
        // A character typed with Alt: the whole character goes with the Esc.
        size_t length = 1 + std::max<size_t>(Utf8Length(second), 1);
        return b.size() >= length ? length : 0;
    }
    if (second != '[' && second != 'O') return 2;
    if (second == '[' && b.size() >= 3 && b[2] == '[') return b.size() >= 4 ? 4 : 0;
    if (second == '[' && b.size() >= 3 && b[2] == 'M') return b.size() >= 6 ? 6 : 0;
    size_t i = 2;
    while (i < b.size() && IsParameterByte(static_cast<unsigned char>(b[i])))
        ++i;
    if (second == '[')
        while (i < b.size() && IsIntermediateByte(static_cast<unsigned char>(b[i])))
            ++i;
    if (i == b.size()) return 0;
    unsigned char last = static_cast<unsigned char>(b[i]);
    // A byte that cannot continue the sequence cuts it short: it is left to be read itself.
    if (!IsFinalByte(last)) return i;
    return i + 1;
}

// The C1 control at a position, in its 7-bit or its 8-bit form; code 0 when there is none.
KeyDecoder::Control KeyDecoder::ControlAt(size_t pos) const {
    const std::string& b = buffer_;
    if (pos + 1 < b.size()) {
        const unsigned char first = static_cast<unsigned char>(b[pos]);
        const unsigned char next = static_cast<unsigned char>(b[pos + 1]);
        if (first == Esc && next >= 0x40 && next <= 0x5F)
            return {static_cast<unsigned char>(next + 0x40), 2};
        if (utf8_ && first == 0xC2 && next >= 0x80 && next <= 0x9F) return {next, 2};
    }
    if (!utf8_ && pos < b.size()) {
        const unsigned char byte = static_cast<unsigned char>(b[pos]);
        if (byte >= 0x80 && byte <= 0x9F) return {byte, 1};
    }
    return {};
}

// Drops the bytes of a terminal string up to and including its end: BEL, ST in either
// form, or CAN and SUB, which cancel it. An ESC that does not begin ST ends the string
// and is read itself. Returns false while the end has not come.
bool KeyDecoder::SkipString(bool pauseOver) {
    for (size_t i = 0; i < buffer_.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(buffer_[i]);
        if (c == Bel || c == Can || c == Sub) {
            Drop(i + 1);
            inString_ = false;
            return true;
        }
        const bool mayEnd = c == Esc || (utf8_ ? c == 0xC2 : c == St);
        if (!mayEnd) continue;
        if (i + 1 == buffer_.size() && c != St) {
            // The first byte of a two-byte ST, or an Esc key pressed: the next byte tells.
            if (pauseOver && c == Esc) {
                Drop(i);
                inString_ = false;
                return true;
            }
            Drop(pauseOver ? i + 1 : i);
            return false;
        }
        const Control control = ControlAt(i);
        if (control.code == St) {
            Drop(i + control.length);
            inString_ = false;
            return true;
        }
        if (c == Esc) {
            Drop(i);
            inString_ = false;
            return true;
        }
    }
    buffer_.clear();
    return false;
}

// Writes a CSI or SS3 sent in its 8-bit form as ESC [ or ESC O, so one table serves both.
void KeyDecoder::NormaliseIntroducer() {
    if (buffer_[0] == Esc) return;
    const Control control = ControlAt(0);
    if (control.code == Csi) buffer_.replace(0, control.length, "\x1b[");
    if (control.code == Ss3) buffer_.replace(0, control.length, "\x1bO");
}

// Takes the next key from the bytes received. Terminal strings and mouse reports are
// dropped as they come and the decoding goes on after them.
std::optional<Key> KeyDecoder::Take(bool pauseOver) {
    for (;;) {
        if (inString_ && !SkipString(pauseOver)) return std::nullopt;
        if (buffer_.empty()) return std::nullopt;
        NormaliseIntroducer();
        const Control control = ControlAt(0);
        if (OpensString(control.code)) {
            if (buffer_.size() == control.length) {
                // Nothing follows yet; alone after a pause it was a key pressed with Alt.
                if (!pauseOver) return std::nullopt;
                Drop(control.length);
                return NamedKey(KeyName::Other);
            }
            Drop(control.length);
            inString_ = true;
            continue;
        }
        // Known sequences that are not escape sequences (a Backspace sent as DEL).
        if (buffer_[0] != Esc) {
            for (const auto& [bytes, key] : sequences_)
                if (bytes[0] != Esc && buffer_.starts_with(bytes)) {
                    Drop(bytes.size());
                    return key;
                }
            return TakeCharacter(pauseOver);
        }
        size_t length = EscapeLength();
        if (length == 0) {
            if (!pauseOver) return std::nullopt;
            length = buffer_.size();
        }
        if (length == 1) {
            Drop(1);
            return CharKey(27);
        }
        // An old-style mouse report: ESC [ M and three bytes of button and position.
        if (buffer_.starts_with("\x1b[M")) {
            Drop(length);
            continue;
        }
        auto found = sequences_.find(std::string_view(buffer_).substr(0, length));
        Key key = found != sequences_.end() ? found->second : NamedKey(KeyName::Other);
        Drop(length);
        return key;
    }
}

// Takes one character that is not part of an escape sequence.
std::optional<Key> KeyDecoder::TakeCharacter(bool pauseOver) {
    unsigned char first = static_cast<unsigned char>(buffer_[0]);
    if (!utf8_ || first < 0x80) {
        Drop(1);
        return CharKey(first);
    }
    size_t length = Utf8Length(first);
    if (length == 0) {
        Drop(1);
        return NamedKey(KeyName::Other);
    }
    char32_t ch = first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if (i == buffer_.size()) {
            if (!pauseOver) return std::nullopt;
            Drop(i);
            return NamedKey(KeyName::Other);
        }
        unsigned char next = static_cast<unsigned char>(buffer_[i]);
        if ((next & 0xC0) != 0x80) {
            Drop(i);
            return NamedKey(KeyName::Other);
        }
        ch = (ch << 6) | (next & 0x3F);
    }
    Drop(length);
    // Overlong forms and surrogates name no character.
    bool valid = !(length == 3 && (ch < 0x800 || (ch >= 0xD800 && ch <= 0xDFFF))) &&
                 !(length == 4 && (ch < 0x10000 || ch > 0x10FFFF));
    std::optional<uint8_t> byte = valid ? UnicodeToCp437(ch) : std::nullopt;
    if (!byte || *byte == 0) return NamedKey(KeyName::Other);
    return CharKey(*byte);
}

} // namespace quimbret
