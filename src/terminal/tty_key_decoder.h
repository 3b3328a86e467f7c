#pragma once
// Turns the bytes a terminal sends for key presses into key events: escape sequences
// for the named keys, UTF-8 characters back into code page 437 bytes, a lone Esc.
// What the terminal sends on its own (OSC, DCS, APC and PM strings, old-style mouse
// reports) is swallowed whole and never becomes a key. It knows nothing of descriptors
// or time: the caller feeds bytes and says when a pause has passed.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/keys.h"

namespace quimbret {

class KeyDecoder {
  public:
    // A decoder that reads characters as UTF-8 (utf8) or as single bytes.
    explicit KeyDecoder(bool utf8) : utf8_(utf8) {}

    // Teaches the decoder the byte sequence of a key; a later sequence replaces an earlier one.
    void AddSequence(std::string_view bytes, Key key);
    // Teaches the sequences that common terminals send whatever their description says.
    void AddCommonSequences();
    // Adds bytes received from the terminal.
    void Feed(std::string_view bytes);
    // Takes the next key from the bytes received. Returns nothing when no key is complete;
    // with `pauseOver` (no byte followed for a while) an unfinished sequence is taken as it
    // stands: a lone Esc is the Esc key, anything longer an unknown key.
    std::optional<Key> Take(bool pauseOver = false);
    // True when received bytes are waiting to be taken.
    bool HasBytes() const { return !buffer_.empty(); }
    // Drops every byte received.
    void Clear() {
        buffer_.clear();
        inString_ = false;
    }

  private:
    // A C1 control found in the buffer: its code (0x80..0x9F) and how many bytes it takes.
    struct Control {
        unsigned char code = 0;
        size_t length = 0;
    };
    // The C1 control at a position, in its 7-bit form (ESC and '@' to '_') or its 8-bit
    // form (the byte itself; in UTF-8 its two-byte encoding); code 0 when there is none.
    Control ControlAt(size_t pos) const;
    // Drops the bytes of a terminal string up to and including its end. Returns false while
    // the end has not come (what was seen is dropped; a possible start of the end is kept).
    bool SkipString(bool pauseOver);
    // Writes a CSI or SS3 sent in its 8-bit form as ESC [ or ESC O at the start of the buffer.
    void NormaliseIntroducer();
    // The length of the escape sequence at the start of the buffer, 0 when it is not finished.
    size_t EscapeLength() const;
    // Takes one character that is not part of an escape sequence.
    std::optional<Key> TakeCharacter(bool pauseOver);
    // Removes the first bytes of the buffer.
    void Drop(size_t count) { buffer_.erase(0, count); }

    bool utf8_;
    bool inString_ = false; // inside a terminal string whose end has not come yet
    std::string buffer_;
    std::map<std::string, Key, std::less<>> sequences_;
};

} // namespace quimbret
