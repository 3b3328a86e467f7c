// Failures on their way to the report: the place folded from a source position whatever the
// tree's directory, and every exception that can leave a run turned into the failure reported.

#include <gtest/gtest.h>

#include <stdexcept>

#include "operations/failure_report.h"
#include "system/errors.h"

namespace quimbret {
namespace {

TEST(FailurePlace, DependsOnTheNameBelowSrcAndTheLineOnly) {
    const uint32_t place = PlaceOf("src/files/files.cpp", 287);
    for (const char* file :
         {"/work/tree/src/files/files.cpp", "/home/me/src/q/src/files/files.cpp"})
        EXPECT_EQ(PlaceOf(file, 287), place) << file;
    // A file of the same name in another folder, or another line, is another place.
    EXPECT_NE(PlaceOf("/work/tree/src/data/files.cpp", 287), place);
    EXPECT_NE(PlaceOf("/work/tree/src/files/files.cpp", 288), place);
}

TEST(FailurePlace, ShownAsTwoGroupsOfFourHexDigits) {
    Failure failure(ErrorCode::DiskFull);
    failure.place = 0x00AB12CDu;
    EXPECT_EQ(failure.PlaceText(), "00AB:12CD");
}

TEST(FailurePlace, TakenFromTheRaisingLine) {
    const Failure first(ErrorCode::DiskFull);
    const Failure second(ErrorCode::DiskFull);
    EXPECT_NE(first.place, second.place);
}

// What leaves a run, and the message the report gives it.
struct EndingCase {
    const char* title;
    void (*raise)();
    ErrorCode expected;
};

const EndingCase EndingCases[] = {
    {"ProgramFailure", [] { throw Failure(ErrorCode::DiskNotReady); }, ErrorCode::DiskNotReady},
    {"OutOfMemory", [] { throw std::bad_alloc(); }, ErrorCode::OutOfMemory},
    {"LibraryException", [] { throw std::out_of_range("index"); }, ErrorCode::IllegalFunctionCall},
    {"LibraryBoundsCheck", [] { (void)std::string().at(1); }, ErrorCode::IllegalFunctionCall},
};

TEST(FailureOf, EveryExceptionBecomesAReportedFailure) {
    for (const EndingCase& c : EndingCases) {
        const std::optional<Failure> failure = FailureOf(c.raise);
        ASSERT_TRUE(failure.has_value()) << c.title;
        EXPECT_EQ(failure->code, c.expected) << c.title;
    }
}

TEST(FailureOf, KeepsTheFailureAsRaised) {
    Failure raised(ErrorCode::PathNotFound);
    raised.NameFile("KELVARO.USR");
    raised.WithSystemError(2);
    const std::optional<Failure> failure = FailureOf([&] { throw raised; });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->place, raised.place);
    EXPECT_EQ(failure->fileName, "KELVARO.USR");
    EXPECT_EQ(failure->systemError, 2);
}

TEST(FailureOf, NothingForARunThatReturnsAndANormalEndingPassesOn) {
    EXPECT_FALSE(FailureOf([] {}).has_value());
    try {
        (void)FailureOf([] { throw ProgramEnd(0, true); });
        ADD_FAILURE() << "the ending did not pass on";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, 0);
        EXPECT_TRUE(end.keyWait);
    }
}

} // namespace
} // namespace quimbret
