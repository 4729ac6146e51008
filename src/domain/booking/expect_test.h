// The error checks shared by the booking service tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/error.h"
#include "domain/booking/errors.h"

namespace vorlo::booking::testing {

// `fn` fails with an error that Is `want`.
template <class F>
void ExpectErr(F&& fn, const Sentinel& want) {
  try {
    fn();
    ADD_FAILURE() << "no error, want " << want.text();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, want)) << e.what();
  }
}

// The (field, code) of the rules error `fn` fails with.
template <class F>
std::pair<std::string, std::string> RulesOf(F&& fn) {
  try {
    fn();
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    if (const auto* r = errors::As<RulesError>(e)) return {r->field, r->code};
    ADD_FAILURE() << e.what();
  }
  return {};
}

}  // namespace vorlo::booking::testing
