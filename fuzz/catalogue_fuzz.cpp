// Feeds random bytes to the question catalogue reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "data/catalogue.h"
#include "data/text_input.h"
#include "system/errors.h"

// Any bytes the reader accepts must give a question count within 0..MaxQuestions, and each entry
// up to that count must have a label exactly LabelWidth bytes long; otherwise the target aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto file =
        quimbret::TextInputFile::FromBytes(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const quimbret::QuestionCatalogue catalogue = quimbret::ReadQuestionCatalogue(file);
        if (catalogue.questionCount < 0 || catalogue.questionCount > quimbret::MaxQuestions)
            std::abort();
        for (int i = 0; i < catalogue.questionCount; ++i)
            if (catalogue.entries[i].label.size() != quimbret::LabelWidth) std::abort();
    } catch (const quimbret::Failure& failure) {
        // Running out of input is the one failure accepted, so any other error code aborts.
        if (failure.code != quimbret::ErrorCode::InputPastEndOfFile) std::abort();
    }
    return 0;
}
