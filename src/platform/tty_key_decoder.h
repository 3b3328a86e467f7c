#pragma once
// Turns the bytes a terminal sends for key presses into key events: escape sequences
// for the named keys, UTF-8 characters back into code page 437 bytes, a lone Esc.
// It knows nothing of descriptors or time: the caller feeds bytes and says when a
// pause has passed.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keys.h"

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
    void Clear() { buffer_.clear(); }

  private:
    // The length of the escape sequence at the start of the buffer, 0 when it is not finished.
    size_t EscapeLength() const;
    // Takes one character that is not part of an escape sequence.
    std::optional<Key> TakeCharacter(bool pauseOver);
    // Removes the first bytes of the buffer.
    void Drop(size_t count) { buffer_.erase(0, count); }

    bool utf8_;
    std::string buffer_;
    std::map<std::string, Key, std::less<>> sequences_;
};

} // namespace quimbret
