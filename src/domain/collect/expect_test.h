// The error expectations of the collection tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/error.h"
#include "domain/auth/errors.h"

namespace vorlo::collect::testing {

// Runs `fn` and expects it to fail with an error that is `want`.
template <class F>
void ExpectErr(F&& fn, const Sentinel& want) {
  try {
    fn();
    ADD_FAILURE() << "no error, want " << want.text();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, want)) << e.what();
  }
}

// The field errors of the validation error `fn` fails with.
inline std::vector<auth::FieldError> Fields(const std::function<void()>& fn) {
  try {
    fn();
    ADD_FAILURE() << "no validation error";
  } catch (const Error& e) {
    if (const auto* v = errors::As<auth::ValidationError>(e)) return v->fields;
    ADD_FAILURE() << e.what();
  }
  return {};
}

}  // namespace vorlo::collect::testing
