#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <string>

namespace quorbit::testing {

// One row of a table of checks: `expected_error` null means the check must pass; otherwise it
// must fail with a text that contains it.
template <typename T>
void expect_verdict(const std::expected<T, std::string>& verdict, const std::string& row,
                    const char* expected_error) {
  if (expected_error == nullptr) {
    EXPECT_TRUE(verdict) << row << ": " << verdict.error();
  } else {
    ASSERT_FALSE(verdict) << row;
    EXPECT_NE(verdict.error().find(expected_error), std::string::npos)
        << row << ": " << verdict.error();
  }
}

}  // namespace quorbit::testing
