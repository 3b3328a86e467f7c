#pragma once
// Compares profile files record by record and names the first difference (the record number,
// the field and both texts) instead of printing two files of megabytes side by side.
//
//   EXPECT_TRUE(SameProfiles(ReadFile(dir / "KELVARO.USR"), Concat(expected)));

#include <gtest/gtest.h>

#include <string_view>

namespace quimbret::test {

// Success when the bytes are the same; otherwise the first differing record and field, and the
// sizes when they differ.
::testing::AssertionResult SameProfiles(std::string_view actual, std::string_view expected);

} // namespace quimbret::test
