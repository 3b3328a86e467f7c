#include "system/environment.h"

#include <cstdlib>

namespace quimbret {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> EnvironmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

} // namespace quimbret
