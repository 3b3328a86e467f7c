/*
 * Drives KeyDecoder with byte chunks as a terminal would deliver them, and compares the keys it
 * yields as text so that any mismatch reads plainly in the failure message. Decode feeds each
 * chunk and takes every complete key. Take(true) stands for the pause after input, which lets a
 * held prefix such as a lone Esc or a cut UTF-8 character be given up as a key. The cases cover
 * common escape sequences, UTF-8 turned into code page bytes, terminal replies that must be
 * swallowed, taught sequences, Clear, and decoders built from terminfo descriptions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/terminal_info.h"
#include "terminal/tty_key_decoder.h"
#include "terminal/tty_keyboard.h"

namespace quimbret {
namespace {

// Prints a key in failure messages.
std::string Describe(const Key& k) {
    // A character shows its byte value and a named key shows the enum's number, so two keys
    // compare equal as text only when both kind and value match.
    if (k.name == KeyName::Char) return "Char(" + std::to_string(k.ch) + ")";
    return "Named(" + std::to_string(static_cast<int>(k.name)) + ")";
}

// Feeds chunks one after another, taking every complete key after each; with `pause`, a
// pause follows the last chunk.
std::vector<std::string> Decode(KeyDecoder& decoder, const std::vector<std::string>& chunks,
                                bool pause) {
    std::vector<std::string> keys;
    for (const std::string& chunk : chunks) {
        // Keys are taken after every chunk, not just at the end, so a sequence split over two
        // chunks must be held whole between feeds rather than given up in parts.
        decoder.Feed(chunk);
        while (auto k = decoder.Take())
            keys.push_back(Describe(*k));
    }
    // Take(true) is called only after all chunks and only when pause is set; without it, a held
    // Esc or cut character stays in the decoder and adds nothing to the result.
    if (pause)
        while (auto k = decoder.Take(true))
            keys.push_back(Describe(*k));
    return keys;
}

// Turns the expected keys into the same text Describe gives decoded ones, so the two vectors
// compare directly.
std::vector<std::string> Keys(std::initializer_list<Key> keys) {
    std::vector<std::string> out;
    for (const Key& k : keys)
        out.push_back(Describe(k));
    return out;
}

// Short builders keep the case tables narrow; C narrows its argument to uint8_t.
constexpr Key N(KeyName name) {
    return NamedKey(name);
}
constexpr Key C(int ch) {
    return CharKey(static_cast<uint8_t>(ch));
}

// The chunks are fed in order as separate reads; expected is the text of every key taken, the
// pause included.
struct DecodeCase {
    const char* name;
    std::vector<std::string> chunks;
    bool pause;
    std::vector<std::string> expected;
};

// A decoder that knows only what common terminals send, reading UTF-8.
KeyDecoder CommonDecoder(bool utf8 = true) {
    // The flag chooses UTF-8 decoding; with false, high bytes pass through as single characters,
    // and 8-bit introducers arrive as raw bytes rather than two-byte encodings.
    KeyDecoder d(utf8);
    d.AddCommonSequences();
    return d;
}

TEST(KeyDecoder, CommonSequencesAndCharacters) {
    using K = KeyName;
    // DEL and Ctrl+H both decode as byte 8. An Esc followed by a sequence splits into Esc and that
    // sequence. A sequence missing from the table is swallowed up to its final byte and given as
    // Other, never typed. An unfinished prefix yields nothing until more bytes or a pause come.
    const DecodeCase cases[] = {
        {"letters and Enter", {"ab\r"}, false, Keys({C('a'), C('b'), C(13)})},
        {"Ctrl+C is a byte", {"\x03"}, false, Keys({C(3)})},
        {"DEL is Backspace", {"\x7f"}, false, Keys({C(8)})},
        {"Ctrl+H is Backspace", {"\x08"}, false, Keys({C(8)})},
        {"normal cursor keys",
         {"\x1b[A\x1b[B\x1b[C\x1b[D"},
         false,
         Keys({N(K::Up), N(K::Down), N(K::Right), N(K::Left)})},
        {"application cursor keys",
         {"\x1bOA\x1bOB\x1bOC\x1bOD"},
         false,
         Keys({N(K::Up), N(K::Down), N(K::Right), N(K::Left)})},
        {"Home in four forms",
         {"\x1b[H\x1bOH\x1b[1~\x1b[7~"},
         false,
         Keys({N(K::Home), N(K::Home), N(K::Home), N(K::Home)})},
        {"End in four forms",
         {"\x1b[F\x1bOF\x1b[4~\x1b[8~"},
         false,
         Keys({N(K::End), N(K::End), N(K::End), N(K::End)})},
        {"editing keys",
         {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"},
         false,
         Keys({N(K::Ins), N(K::Del), N(K::PgUp), N(K::PgDn)})},
        {"Ctrl with arrows",
         {"\x1b[1;5D\x1b[1;5C\x1bOd\x1bOc"},
         false,
         Keys({N(K::CtrlLeft), N(K::CtrlRight), N(K::CtrlLeft), N(K::CtrlRight)})},
        {"Ctrl with Home, End, PgUp, PgDn",
         {"\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~"},
         false,
         Keys({N(K::CtrlHome), N(K::CtrlEnd), N(K::CtrlPgUp), N(K::CtrlPgDn)})},
        {"F1 to F4, three forms",
         {"\x1bOP\x1b[12~\x1b[[C\x1bOS"},
         false,
         Keys({N(K::F1), N(K::F2), N(K::F3), N(K::F4)})},
        {"F5 to F12",
         {"\x1b[15~\x1b[[E\x1b[17~\x1b[21~\x1b[23~\x1b[24~"},
         false,
         Keys({N(K::F5), N(K::F5), N(K::F6), N(K::F10), N(K::F11), N(K::F12)})},
        {"keys among characters", {"a\x1b[Db"}, false, Keys({C('a'), N(K::Left), C('b')})},
        {"a sequence cut over two reads", {"\x1b[1;", "5D"}, false, Keys({N(K::CtrlLeft)})},
        {"unfinished sequence waits", {"\x1b[1;5"}, false, {}},
        {"lone Esc waits for the pause", {"\x1b"}, false, {}},
        {"lone Esc after the pause", {"\x1b"}, true, Keys({C(27)})},
        {"Esc before a sequence", {"\x1b\x1b[D"}, false, Keys({C(27), N(K::Left)})},
        {"unknown control sequence swallowed whole",
         {"\x1b[1;5A"
          "x"},
         false,
         Keys({N(K::Other), C('x')})},
        {"unknown numbered key swallowed whole",
         {"\x1b[99~\x1b[3~"},
         false,
         Keys({N(K::Other), N(K::Del)})},
        {"unknown application key", {"\x1bOZ"}, false, Keys({N(K::Other)})},
        {"Alt with a letter",
         {"\x1b"
          "a"},
         false,
         Keys({N(K::Other)})},
        {"sequence broken by a control byte", {"\x1b[1\r"}, false, Keys({N(K::Other), C(13)})},
        {"sequence cut short by the pause", {"\x1b["}, true, Keys({N(K::Other)})},
        {"UTF-8 letter to its code page byte", {"\xC3\xA9"}, false, Keys({C(0x82)})},
        {"UTF-8 line drawing and a control glyph",
         {"\xE2\x96\x91\xE2\x98\xBA"},
         false,
         Keys({C(0xB0), C(0x01)})},
        {"UTF-8 character cut over two reads", {"\xE2\x96", "\x91"}, false, Keys({C(0xB0)})},
        {"character outside the code page",
         {"\xE2\x82\xAC"
          "a"},
         false,
         Keys({N(K::Other), C('a')})},
        {"stray continuation byte",
         {"\x80"
          "a"},
         false,
         Keys({N(K::Other), C('a')})},
        {"cut character after the pause", {"\xC3"}, true, Keys({N(K::Other)})},
        {"cut character waits", {"\xC3"}, false, {}},
        {"Alt with an accented letter",
         {"\x1b\xC3\xA9"
          "b"},
         false,
         Keys({N(K::Other), C('b')})},
    };
    for (const DecodeCase& c : cases) {
        // A fresh decoder for each case, so bytes held at the end of one case cannot leak into the
        // next.
        KeyDecoder decoder = CommonDecoder();
        EXPECT_EQ(Decode(decoder, c.chunks, c.pause), c.expected) << c.name;
    }
}

// Like DecodeCase, with utf8 choosing the decoder's charset for the 8-bit cases.
struct ReplyCase {
    const char* name;
    bool utf8;
    std::vector<std::string> chunks;
    bool pause;
    std::vector<std::string> expected;
};

// What a terminal sends without a key being pressed (colour and status replies, graphics
// acknowledgements, mouse reports) must never reach the line as typed text.
TEST(KeyDecoder, UnaskedRepliesAreNeverTyped) {
    using K = KeyName;
    // Most cases end with an x typed after the reply, so a result of just that character shows the
    // reply was consumed whole. Cases without an end expect nothing at all, even after a pause. An
    // Esc that is not the string terminator closes the string and is then read as the start of a
    // key.
    const ReplyCase cases[] = {
        {"X10 mouse report", true, {"\x1b[M !!x"}, false, Keys({C('x')})},
        {"X10 mouse report with high bytes", true, {"\x1b[M\xff\xa0\x80x"}, false, Keys({C('x')})},
        {"X10 mouse report cut over reads", true, {"\x1b[M", " !", "!x"}, false, Keys({C('x')})},
        {"OSC colour reply ended by BEL",
         true,
         {"\x1b]11;rgb:0000/0000/0000\x07x"},
         false,
         Keys({C('x')})},
        {"OSC reply ended by ESC \\",
         true,
         {"\x1b]10;rgb:ffff/ffff/ffff\x1b\\x"},
         false,
         Keys({C('x')})},
        {"DCS status reply", true, {"\x1bP1$r0m\x1b\\x"}, false, Keys({C('x')})},
        {"APC string", true, {"\x1b_Gi=1;OK\x1b\\x"}, false, Keys({C('x')})},
        {"PM string", true, {"\x1b^private\x1b\\x"}, false, Keys({C('x')})},
        {"reply cut inside its end",
         true,
         {"\x1b]11;rgb:", "0000/0000\x1b", "\\x"},
         false,
         Keys({C('x')})},
        {"reply whose end has not come takes nothing", true, {"\x1bPabc", "def"}, false, {}},
        {"a pause does not end a reply", true, {"\x1bPabc", "def"}, true, {}},
        {"CAN cancels a string", true, {"\x1b]2;title\x18x"}, false, Keys({C('x')})},
        {"an Esc that is not ST ends the string and is read",
         true,
         {"\x1b]2;title\x1b[Dx"},
         false,
         Keys({N(K::Left), C('x')})},
        {"Esc pressed inside an unended string", true, {"\x1b]2;ti\x1b"}, true, Keys({C(27)})},
        {"Alt with ] alone is a key", true, {"\x1b]"}, true, Keys({N(K::Other)})},
        {"8-bit OSC and ST in UTF-8",
         true,
         {"\xC2\x9D"
          "11;rgb:0/0/0\xC2\x9Cx"},
         false,
         Keys({C('x')})},
        {"8-bit DCS in UTF-8 ended by ESC \\",
         true,
         {"\xC2\x90"
          "1$r0m\x1b\\x"},
         false,
         Keys({C('x')})},
        {"8-bit CSI in UTF-8 is a key sequence",
         true,
         {"\xC2\x9b"
          "Dx"},
         false,
         Keys({N(K::Left), C('x')})},
        {"8-bit OSC and ST",
         false,
         {"\x9d"
          "11;rgb:0/0/0\x9cx"},
         false,
         Keys({C('x')})},
        {"8-bit DCS, APC and PM", false, {"\x90q\x9c\x9fG\x9c\x9ep\x9cx"}, false, Keys({C('x')})},
        {"8-bit CSI is a key sequence",
         false,
         {"\x9b"
          "D\x9bM !!x"},
         false,
         Keys({N(K::Left), C('x')})},
    };
    for (const ReplyCase& c : cases) {
        KeyDecoder decoder = CommonDecoder(c.utf8);
        EXPECT_EQ(Decode(decoder, c.chunks, c.pause), c.expected) << c.name;
    }
    // After a reply whose end came late, keys are read again.
    KeyDecoder decoder = CommonDecoder();
    // A status string still open at the pause yields nothing, and the open state carries over into
    // the next Decode call on the same decoder.
    EXPECT_EQ(Decode(decoder, {"\x1bP1$r", "0m"}, true), Keys({}));
    // The terminator now arrives, so the string closes and the letters after it are typed again.
    EXPECT_EQ(Decode(decoder, {"\x1b\\ab"}, false), Keys({C('a'), C('b')}));
}

TEST(KeyDecoder, SingleByteCharsetPassesBytesThrough) {
    KeyDecoder decoder = CommonDecoder(false);
    // With UTF-8 off, the two bytes of an encoded letter come out as two separate characters, each
    // byte as it is.
    EXPECT_EQ(Decode(decoder, {"\xE9\xC3\xA9\xB0"}, false),
              Keys({C(0xE9), C(0xC3), C(0xA9), C(0xB0)}));
}

TEST(KeyDecoder, TaughtSequencesWinOverCommonOnes) {
    KeyDecoder decoder = CommonDecoder();
    // Sequences added after the common set take precedence for the same bytes and can add bytes
    // the common set lacks.
    decoder.AddSequence("\x1b[11~", N(KeyName::F11)); // a terminal that numbers differently
    decoder.AddSequence("\x1b[Z", N(KeyName::F12));
    EXPECT_EQ(Decode(decoder, {"\x1b[11~\x1b[Z"}, false), Keys({N(KeyName::F11), N(KeyName::F12)}));
}

TEST(KeyDecoder, ClearDropsEverythingReceived) {
    KeyDecoder decoder = CommonDecoder();
    decoder.Feed("abc\x1b[");
    // Drops the held, unfinished sequence as well as the plain letters, so the next z is not read
    // as its continuation.
    decoder.Clear();
    EXPECT_FALSE(decoder.HasBytes());
    EXPECT_EQ(Decode(decoder, {"z"}, false), Keys({C('z')}));
}

// Bytes sent in a single chunk after loading the named terminal description.
struct TerminfoCase {
    const char* term;
    std::string bytes;
    std::vector<std::string> expected;
};

// The decoder built from a terminal's description reads the keys that description names,
// both cursor-key forms, and the common sequences besides.
TEST(KeyDecoder, BuiltFromTerminalDescriptions) {
    using K = KeyName;
    const TerminfoCase cases[] = {
        {"xterm-256color", "\x1bOD\x1b[D\x1bOH\x1b[H",
         Keys({N(K::Left), N(K::Left), N(K::Home), N(K::Home)})},
        {"xterm-256color", "\x1b[1;5F\x1b[6;5~\x1b[5;5~",
         Keys({N(K::CtrlEnd), N(K::CtrlPgDn), N(K::CtrlPgUp)})},
        {"xterm-256color", "\x1b[1;2P", Keys({N(K::Other)})}, // Shift+F1: not a key we name
        {"linux", "\x1b[[A\x1b[[E\x1b[1~\x1b[4~\x1b[3~",
         Keys({N(K::F1), N(K::F5), N(K::Home), N(K::End), N(K::Del)})},
        {"screen", "\x1b[1~\x1b[4~\x1bOA\x1b[A", Keys({N(K::Home), N(K::End), N(K::Up), N(K::Up)})},
        {"vt100", "\x1bOP\x1bOD\x7f", Keys({N(K::F1), N(K::Left), C(8)})},
    };
    for (const TerminfoCase& c : cases) {
        // MakeTerminalKeyDecoder is given no terminal name, so it builds from the description just
        // loaded; the ASSERT stops the test if an entry is absent.
        ASSERT_TRUE(LoadTerminfo(2, c.term)) << c.term;
        KeyDecoder decoder = MakeTerminalKeyDecoder(true);
        EXPECT_EQ(Decode(decoder, {c.bytes}, false), c.expected) << c.term;
    }
}

} // namespace
} // namespace quimbret
