#pragma once
// Start-up on the console: the configuration file read, then the screen cleared.

#include <string_view>

#include "data/configuration.h"

namespace quimbret {

class Console;

// Opens and reads the named configuration file, then clears the screen.
Configuration LoadConfiguration(Console& console, std::string_view fileName);

} // namespace quimbret
