// Feeds random bytes to the line and item readers with a limit on what they keep: each line
// and item kept must be the start of what the unlimited reader returns for it, and both must
// read the same number of them. The first byte chooses the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/text_input.h"
#include "system/errors.h"

namespace {

// Every line of the bytes, each cut to keep bytes by the reader.
std::vector<std::string> Lines(const std::string& bytes, size_t keep) {
    auto file = quimbret::TextInputFile::FromBytes(bytes);
    std::vector<std::string> out;
    while (!file.AtEndOfFile())
        out.push_back(file.ReadFileLine(keep));
    return out;
}

// Every item of the bytes, each cut to keep bytes by the reader; an item that should begin
// where the data has ended sets pastEnd.
std::vector<std::string> Items(const std::string& bytes, size_t keep, bool& pastEnd) {
    auto file = quimbret::TextInputFile::FromBytes(bytes);
    std::vector<std::string> out;
    pastEnd = false;
    try {
        while (!file.AtEndOfFile())
            out.push_back(file.ReadFileItem(keep));
    } catch (const quimbret::Failure& failure) {
        if (failure.code != quimbret::ErrorCode::InputPastEndOfFile) std::abort();
        pastEnd = true;
    }
    return out;
}

// Aborts unless each kept text is the start of its whole counterpart.
void CheckPrefixes(const std::vector<std::string>& whole, const std::vector<std::string>& kept,
                   size_t keep) {
    if (whole.size() != kept.size()) std::abort();
    for (size_t i = 0; i < whole.size(); ++i)
        if (kept[i] != whole[i].substr(0, keep)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t keep = data[0] % 24;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckPrefixes(Lines(bytes, std::string::npos), Lines(bytes, keep), keep);
    bool wholePastEnd = false, keptPastEnd = false;
    CheckPrefixes(Items(bytes, std::string::npos, wholePastEnd), Items(bytes, keep, keptPastEnd),
                  keep);
    if (wholePastEnd != keptPastEnd) std::abort();
    return 0;
}
