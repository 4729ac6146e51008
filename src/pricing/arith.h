// Checked integer arithmetic of the pricing engine: every result outside the signed 64-bit
// range is kErrAmountOverflow, never a wrapped or clamped value. Package-internal.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "money/cents.h"
#include "pricing/errors.h"

namespace vorlo::pricing::arith {

[[noreturn]] inline void Overflow() { throw Error(kErrAmountOverflow); }

inline int64_t Add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) Overflow();
  return r;
}

inline int64_t Sub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) Overflow();
  return r;
}

inline int64_t Mul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) Overflow();
  return r;
}

// a × b ÷ c rounded half to even on an exact 128-bit product; c must not be 0.
inline int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  int64_t r;
  if (!money::detail::MulDivHalfEven(a, b, c, &r)) Overflow();
  return r;
}

// Largest-remainder split; any failure of the split is an overflow of the quote.
inline std::vector<int64_t> Allocate(int64_t total, std::span<const int64_t> weights) {
  std::vector<int64_t> out;
  try {
    for (Cents c : money::Allocate(Cents(total), weights)) out.push_back(c.value());
  } catch (const Error&) {
    Overflow();
  }
  return out;
}

}  // namespace vorlo::pricing::arith
