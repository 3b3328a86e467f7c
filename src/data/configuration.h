#pragma once
// The configuration file: its first 20 lines, each cut to what the program can use, and the
// picture directory (line 11).

#include <array>
#include <string>
#include <string_view>

namespace quimbret {

class TextInputFile;

constexpr int MaxConfigLines = 20;

struct Configuration {
    std::array<std::string, MaxConfigLines> lines; // ConfigLines 1..20 as lines[0..19]
    std::string pictureDirectory;                  // line 11, always ending in "\"
};

// Reads the lines of an open text file and fixes the picture directory.
Configuration ReadConfiguration(TextInputFile& file);
// Opens and reads the named configuration file, the screen left alone.
Configuration ReadConfigurationFile(std::string_view fileName);

} // namespace quimbret
