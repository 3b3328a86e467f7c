// Feeds random bytes to the configuration reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "data/configuration.h"
#include "data/text_input.h"

// Any input must give a picture directory that is not empty and ends in a backslash, else the
// target aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto file =
        quimbret::TextInputFile::FromBytes(std::string(reinterpret_cast<const char*>(data), size));
    // There is no try here, so any exception the reader throws ends the run.
    const quimbret::Configuration configuration = quimbret::ReadConfiguration(file);
    if (configuration.pictureDirectory.empty() || configuration.pictureDirectory.back() != '\\')
        std::abort();
    return 0;
}
