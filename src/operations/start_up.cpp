#include "operations/start_up.h"

#include "console/console.h"

namespace quimbret {

// Opens and reads the named configuration file, then clears the screen.
Configuration LoadConfiguration(Console& console, std::string_view fileName) {
    Configuration config = ReadConfigurationFile(fileName);
    console.ClearScreen();
    return config;
}

} // namespace quimbret
