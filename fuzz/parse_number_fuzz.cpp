// Feeds random texts to the typed-number conversion and its rounding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = quimbret::ParseNumber(text);
    if (value) {
        if (!std::isfinite(*value)) std::abort(); // an infinite result must be reported as overflow
        const auto rounded = quimbret::RoundToInteger(*value);
        if (rounded && std::fabs(*value - *rounded) > 0.5) std::abort();
    }
    return 0;
}
