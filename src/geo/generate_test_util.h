// Test helpers for the generators: the field errors a call throws, printed readably.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "geo/generate.h"

namespace vorlo::geo {

inline void PrintTo(const FieldError& f, std::ostream* os) {
  *os << "(" << f.field << ", " << f.code << ")";
}

// The field errors `f` throws, checking the error's identity and text; empty on success.
template <class F>
std::vector<FieldError> FieldsOf(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrBadGeneratorParams));
    const auto* ve = errors::As<ValidationError>(e);
    if (ve == nullptr) return {{"?", "no field errors attached"}};
    EXPECT_EQ(std::string(e.what()),
              "layout: bad generator parameters (" + std::to_string(ve->Fields().size()) +
                  " fields)");
    return ve->Fields();
  }
  return {};
}

}  // namespace vorlo::geo
