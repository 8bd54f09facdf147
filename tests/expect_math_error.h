// Test helper: a call that must end in the mathematics library's error message.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "numeric/checked_math.h"

namespace welkap {

template <class Call>
::testing::AssertionResult ends_in_math_error(Call&& call, const std::string& message) {
  try {
    call();
  } catch (const MathError& e) {
    if (e.what() == message) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "error \"" << e.what() << "\", not \"" << message << '"';
  }
  return ::testing::AssertionFailure() << "no error, expected \"" << message << '"';
}

}  // namespace welkap
