#pragma once
// Numbers typed by the operator.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quimbret {

// Converts a typed text to a number; nullopt stands for "Overflow".
std::optional<double> ParseNumber(std::string_view text);
// Rounds to the nearest integer, halves to even; nullopt stands for "Overflow" (outside 16 bits).
std::optional<int16_t> RoundToInteger(double x);

} // namespace quimbret
