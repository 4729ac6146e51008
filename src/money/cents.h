// Money is an exact integer number of cents. Products and percentages use 128-bit intermediate
// values and round half to even; splitting a total by weights uses the largest-remainder method.
// Cents is a plain value; every function here is pure and thread-safe.
#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vorlo::money {

inline constexpr Sentinel kErrInvalidAmount{"money: invalid amount"};
inline constexpr Sentinel kErrOverflow{"money: overflow"};
inline constexpr Sentinel kErrInvalidAllocationWeights{"money: invalid allocation weights"};

class Cents {
 public:
  constexpr Cents() = default;
  constexpr explicit Cents(int64_t value) : value_(value) {}

  constexpr int64_t value() const { return value_; }

  // Units, a point and two digits, with a leading minus sign: "-1234.56". Never fails.
  std::string String() const;

  // value × numerator / denominator, rounded half to even on the magnitude. Throws an error
  // that is kErrOverflow when the result leaves the 64-bit range. A zero denominator is a
  // programming error (Panic "money: division by zero").
  Cents MulRatChecked(int64_t numerator, int64_t denominator) const;
  // As MulRatChecked, but an overflow is a programming error (Panic carrying kErrOverflow).
  Cents MulRat(int64_t numerator, int64_t denominator) const;
  // MulRat(basis_points, 10000): 100 basis points are 1 %.
  Cents PercentBP(int64_t basis_points) const;

  // Sums and differences are exact or an error that is kErrOverflow: a total of stored amounts
  // never wraps.
  constexpr auto operator<=>(const Cents&) const = default;
  constexpr Cents operator-() const { return Cents(0) - *this; }
  constexpr Cents operator+(Cents o) const {
    int64_t r = 0;
    if (__builtin_add_overflow(value_, o.value_, &r)) throw Error(kErrOverflow);
    return Cents(r);
  }
  constexpr Cents operator-(Cents o) const {
    int64_t r = 0;
    if (__builtin_sub_overflow(value_, o.value_, &r)) throw Error(kErrOverflow);
    return Cents(r);
  }
  constexpr Cents& operator+=(Cents o) { return *this = *this + o; }
  constexpr Cents& operator-=(Cents o) { return *this = *this - o; }

 private:
  int64_t value_ = 0;
};

// Parses an amount typed by a person or read from a file: optional sign, digits, one optional
// "." or "," and at most two decimals, blanks around it ignored. Throws an error that is
// kErrInvalidAmount or kErrOverflow.
Cents ParseCents(std::string_view text);

// Splits `total` into shares proportional to `weights` (the largest-remainder method, ties to
// the lowest position); the shares add up to the total exactly. Throws an error that is
// kErrInvalidAllocationWeights (empty list, a negative weight, all zero) or kErrOverflow (the
// weight sum leaves the 64-bit range).
std::vector<Cents> Allocate(Cents total, std::span<const int64_t> weights);

// A gross amount split at a VAT rate in basis points: net = gross × 10000 / (10000 + rate), half
// to even, and VAT = gross − net, so that the two always add up to the gross. A negative rate is
// a programming error (Panic "money: negative VAT rate").
struct VATParts {
  Cents net;
  Cents vat;
};
VATParts VATSplit(Cents gross, int64_t rate_bp);

namespace detail {

// The shared multiply-divide core of money and quantities: a × b / c, exact 128-bit product,
// half-to-even rounding on the magnitude, sign from the operands, no negative zero. Returns
// false when the result does not fit in 64 bits; c must not be zero.
bool MulDivHalfEven(int64_t a, int64_t b, int64_t c, int64_t* out);

// Parses "[+-]digits[(.|,)digits]" with at most `decimals` fraction digits into the value
// scaled by 10^decimals. Reports what failed through `problem`.
enum class ParseProblem { kNone, kEmpty, kSyntax, kLoneSeparator, kTooManyDecimals, kOverflow };
ParseProblem ParseScaled(std::string_view text, int decimals, int64_t* out);

}  // namespace detail
}  // namespace vorlo::money
