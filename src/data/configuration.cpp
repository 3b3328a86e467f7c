#include "data/configuration.h"

#include "data/text_input.h"
#include "files/file_search.h"
#include "files/paths.h"
#include "system/errors.h"

namespace quimbret {

namespace {
constexpr size_t PictureLine = 11;
// The bytes kept of each line. Line 11 is the only one used: the picture search refuses a
// path longer than MaxSearchPathLength, so one byte more keeps every line 11 that can work
// whole and leaves every longer one too long, as it was. The other lines are kept as short.
constexpr size_t KeptLineLength = MaxSearchPathLength + 1;
} // namespace

// Reads the lines of an open text file and fixes the picture directory.
Configuration ReadConfiguration(TextInputFile& file) {
    Configuration config;
    size_t lineNumber = 0;
    while (!file.AtEndOfFile()) {
        // Lines after the 20th are read to the end of the file and dropped.
        const size_t keep = lineNumber < config.lines.size() ? KeptLineLength : 0;
        std::string line = file.ReadFileLine(keep);
        if (lineNumber < config.lines.size()) config.lines[lineNumber++] = std::move(line);
    }
    std::string& pictures = config.lines[PictureLine - 1];
    if (pictures.empty() || pictures.back() != '\\') pictures += '\\';
    config.pictureDirectory = pictures;
    return config;
}

// Opens and reads the named configuration file; a failure names the file.
Configuration ReadConfigurationFile(std::string_view fileName) {
    return ForFile(UpperCase(fileName), [&] {
        TextInputFile file = TextInputFile::Open(fileName);
        Configuration config = ReadConfiguration(file);
        file.Close();
        return config;
    });
}

} // namespace quimbret
