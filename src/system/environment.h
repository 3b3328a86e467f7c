#pragma once
// The program's settings read from the environment, one variable at a time.

#include <optional>
#include <string>

namespace quimbret {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> EnvironmentValue(const std::string& name);

} // namespace quimbret
