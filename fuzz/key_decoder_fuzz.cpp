// Feeds random terminal input to the key decoder in random pieces and checks that every
// byte is used up: no more keys than bytes, and nothing left once a pause has passed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "terminal/tty_key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte: bit 0 chooses UTF-8, the rest the size of the pieces fed.
    quimbret::KeyDecoder decoder((data[0] & 1) != 0);
    decoder.AddCommonSequences();
    const size_t piece = 1 + (data[0] >> 1) % 16;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t keys = 0;
    for (size_t at = 0; at < input.size(); at += piece) {
        decoder.Feed(input.substr(at, piece));
        while (decoder.Take())
            ++keys;
    }
    while (decoder.Take(true))
        ++keys;
    if (keys > input.size() || decoder.HasBytes()) std::abort();
    return 0;
}
