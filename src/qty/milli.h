// Fractional quantities (hours, consumption, areas, shares, line quantities) are exact integer
// numbers of thousandths: 1500 is 1.5. All arithmetic is integer-only, rounds half to even and
// reports overflow; every function is pure and thread-safe.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "money/cents.h"

namespace vorlo::qty {

inline constexpr Sentinel kErrInvalidQuantity{"qty: invalid quantity"};
inline constexpr Sentinel kErrMoreThanThreeDecimals{"qty: more than three decimals"};
inline constexpr Sentinel kErrOverflow{"qty: overflow"};
inline constexpr Sentinel kErrDivisionByZero{"qty: division by zero"};

// A value offered by a database driver to Scan.
using ScanSource = std::variant<std::monostate, int64_t, double, bool, std::string>;

class Milli {
 public:
  constexpr Milli() = default;
  constexpr explicit Milli(int64_t thousandths) : value_(thousandths) {}

  constexpr int64_t value() const { return value_; }

  // Up to three decimals, trailing zeros and a bare point removed: "1.5", "-0.25", "3".
  std::string String() const;
  // Rounded half to even to `decimals` (clamped to 0..3) and written with exactly that many
  // after `separator`.
  std::string Format(int decimals, char separator) const;
  // Half to even to a multiple of the step of `decimals` (clamped to 0..3). Within one step of
  // the ends of the range the value is truncated toward zero instead.
  Milli Round(int decimals) const;

  // Arithmetic; each throws an error that is kErrOverflow when the result leaves the range.
  Milli Add(Milli other) const;
  Milli Sub(Milli other) const;
  Milli Mul(Milli other) const;      // a × b / 1000, half to even
  Milli Div(Milli other) const;      // a × 1000 / b, half to even; kErrDivisionByZero
  Milli MulInt(int64_t n) const;     // a × n, exact
  Milli DivInt(int64_t n) const;     // a / n, half to even; kErrDivisionByZero
  // The price of this quantity at `unit_price`: a × price / 1000 in cents, half to even. An
  // overflow is an error that is both money::kErrOverflow and kErrOverflow.
  money::Cents MulCents(money::Cents unit_price) const;

  int Sign() const { return (value_ > 0) - (value_ < 0); }
  bool IsZero() const { return value_ == 0; }
  int Cmp(Milli other) const { return (value_ > other.value_) - (value_ < other.value_); }
  constexpr auto operator<=>(const Milli&) const = default;

 private:
  int64_t value_ = 0;
};

// Decimal text to thousandths ("1,5" and "1.5" are 1500). Throws an error that is
// kErrInvalidQuantity (with a detail for an empty text and a bare separator),
// kErrMoreThanThreeDecimals or kErrOverflow.
Milli Parse(std::string_view text);

// JSON: a plain integer of thousandths.
std::string MarshalJSON(Milli m);
// Accepts only a JSON number token that is a 64-bit integer; anything else (fractions,
// exponents, strings, null) throws an error that is kErrInvalidQuantity.
Milli UnmarshalJSON(std::string_view token);
// As UnmarshalJSON, with null meaning absent.
std::optional<Milli> UnmarshalOptionalJSON(std::string_view token);

// Text encoding: String and Parse.
inline std::string MarshalText(Milli m) { return m.String(); }
inline Milli UnmarshalText(std::string_view text) { return Parse(text); }

// Database form: a 64-bit integer. Scan accepts an integer, or text holding a decimal integer
// of thousandths; anything else throws an error that is kErrInvalidQuantity.
inline int64_t Value(Milli m) { return m.value(); }
Milli Scan(const ScanSource& source);

}  // namespace vorlo::qty
