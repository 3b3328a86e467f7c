// Feeds random bytes to the question catalogue reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "data/catalogue.h"
#include "data/text_input.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto file =
        qb::TextInputFile::FromBytes(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const qb::QuestionCatalogue catalogue = qb::ReadQuestionCatalogue(file);
        if (catalogue.questionCount < 0 || catalogue.questionCount > qb::MaxQuestions) std::abort();
        for (int i = 0; i < catalogue.questionCount; ++i)
            if (catalogue.entries[i].label.size() != qb::LabelWidth) std::abort();
    } catch (const qb::Failure& failure) {
        if (failure.code != qb::ErrorCode::InputPastEndOfFile) std::abort();
    }
    return 0;
}
