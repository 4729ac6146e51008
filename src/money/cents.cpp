/*
 * Does exact arithmetic on signed 64-bit amounts by working on unsigned magnitudes and putting the
 * sign back at the end. MulRat, MulRatChecked, PercentBP and VATSplit all end in MulDivHalfEven,
 * and ParseCents ends in ParseScaled; both helpers report failure by return value, which their
 * callers turn into an Error or a Panic. Allocate does its own 128-bit division, because it needs
 * the remainders as well as the quotients.
 */
#include "money/cents.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include <fmt/format.h>

namespace vorlo::money {
namespace {

__extension__ typedef unsigned __int128 u128;

constexpr Sentinel kDivisionByZero{"money: division by zero"};

// Negates in unsigned arithmetic, because -v would overflow for the most negative value; that one
// yields 2^63.
uint64_t Magnitude(int64_t v) {
  return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Applies the sign to a magnitude: the most negative value has magnitude 2^63.
bool Signed(uint64_t magnitude, bool negative, int64_t* out) {
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (magnitude == 0) {
    *out = 0;
    return true;
  }
  if (negative) {
    // One more than the positive limit is allowed here: 2^63 negated modulo 2^64 is still 2^63,
    // which converts to the most negative value.
    if (magnitude > kMaxPositive + 1) return false;
    *out = static_cast<int64_t>(uint64_t{0} - magnitude);
    return true;
  }
  if (magnitude > kMaxPositive) return false;
  *out = static_cast<int64_t>(magnitude);
  return true;
}

// The cast matters: std::isspace is undefined for a negative char, which bytes above 127 are where
// char is signed.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

namespace detail {

bool MulDivHalfEven(int64_t a, int64_t b, int64_t c, int64_t* out) {
  uint64_t den = Magnitude(c);
  u128 product = static_cast<u128>(Magnitude(a)) * Magnitude(b);
  // The quotient fits in 64 bits exactly when the high word of the product is below the divisor,
  // so the narrowing casts below lose nothing once this has passed.
  if (static_cast<uint64_t>(product >> 64) >= den) return false;
  auto q = static_cast<uint64_t>(product / den);
  auto r = static_cast<uint64_t>(product % den);
  // Comparing r with den - r tells which side of one half the remainder lies on. For 25 / 10, q =
  // 2 and r = rest = 5, a tie, and the even 2 stays; for 35 / 10 the odd 3 becomes 4.
  uint64_t rest = den - r;
  if (r > rest || (r == rest && (q & 1) != 0)) {
    // Without this check q would wrap to 0, and Signed would accept it as a valid result.
    if (q == std::numeric_limits<uint64_t>::max()) return false;
    ++q;
  }
  bool negative = ((a < 0) != (b < 0)) != (c < 0);
  return Signed(q, negative, out);
}

ParseProblem ParseScaled(std::string_view text, int decimals, int64_t* out) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return ParseProblem::kEmpty;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string_view integer = text;
  std::string_view fraction;
  size_t sep = text.find_first_of(".,");
  if (sep != std::string_view::npos) {
    if (sep + 1 == text.size()) return ParseProblem::kLoneSeparator;
    integer = text.substr(0, sep);
    fraction = text.substr(sep + 1);
  }
  auto all_digits = [](std::string_view s) {
    for (char c : s) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  };
  // A second separator lands in the fraction and fails here, as do a bare sign and ".5", whose
  // integer part is empty. Syntax is checked before length, so "1.23x" is kSyntax and not
  // kTooManyDecimals.
  if (integer.empty() || !all_digits(integer) || !all_digits(fraction)) {
    return ParseProblem::kSyntax;
  }
  if (fraction.size() > static_cast<size_t>(decimals)) return ParseProblem::kTooManyDecimals;
  uint64_t value = 0;
  for (char c : integer) {
    if (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value)) {
      return ParseProblem::kOverflow;
    }
  }
  uint64_t frac = 0;
  // Scales the integer part while padding the fraction with zeros: "12,5" with two decimals gives
  // value 1200 and frac 50, hence 1250.
  for (int i = 0; i < decimals; ++i) {
    frac = frac * 10 + (static_cast<size_t>(i) < fraction.size() ? static_cast<uint64_t>(fraction[static_cast<size_t>(i)] - '0') : 0);
    if (__builtin_mul_overflow(value, uint64_t{10}, &value)) return ParseProblem::kOverflow;
  }
  if (__builtin_add_overflow(value, frac, &value)) return ParseProblem::kOverflow;
  if (!Signed(value, negative, out)) return ParseProblem::kOverflow;
  return ParseProblem::kNone;
}

}  // namespace detail

std::string Cents::String() const {
  // The sign is printed separately because -5 / 100 is 0 and would lose it; -5 becomes "-0.05".
  uint64_t m = Magnitude(value_);
  return fmt::format("{}{}.{:02d}", value_ < 0 ? "-" : "", m / 100, m % 100);
}

Cents Cents::MulRatChecked(int64_t numerator, int64_t denominator) const {
  // Has to come first: with a zero divisor MulDivHalfEven returns false, which would be reported
  // as an overflow.
  if (denominator == 0) throw Panic(Error(kDivisionByZero));
  int64_t out = 0;
  if (!detail::MulDivHalfEven(value_, numerator, denominator, &out)) throw Error(kErrOverflow);
  return Cents(out);
}

Cents Cents::MulRat(int64_t numerator, int64_t denominator) const {
  if (denominator == 0) throw Panic(Error(kDivisionByZero));
  int64_t out = 0;
  if (!detail::MulDivHalfEven(value_, numerator, denominator, &out)) {
    throw Panic(Error(kErrOverflow));
  }
  return Cents(out);
}

Cents Cents::PercentBP(int64_t basis_points) const { return MulRat(basis_points, 10000); }

VATParts VATSplit(Cents gross, int64_t rate_bp) {
  if (rate_bp < 0) throw Panic("money: negative VAT rate");
  // Only the net is rounded; the VAT is what remains. 100 at 2200 gives 1000000 / 12200 = 81.97,
  // so net 82 and VAT 18.
  const Cents net = gross.MulRat(10000, 10000 + rate_bp);
  return {net, gross - net};
}

Cents ParseCents(std::string_view text) {
  int64_t out = 0;
  switch (detail::ParseScaled(text, 2, &out)) {
    case detail::ParseProblem::kNone:
      return Cents(out);
    case detail::ParseProblem::kTooManyDecimals:
      throw errors::Detail(kErrInvalidAmount, "more than two decimals");
    case detail::ParseProblem::kOverflow:
      throw Error(kErrOverflow);
    // Empty text, bad syntax and a lone separator all end here, without a detail message.
    default:
      throw Error(kErrInvalidAmount);
  }
}

std::vector<Cents> Allocate(Cents total, std::span<const int64_t> weights) {
  if (weights.empty()) throw Error(kErrInvalidAllocationWeights);
  int64_t sum = 0;
  for (int64_t w : weights) {
    // Weights are checked in order, so whichever comes first, a negative weight or an overflowing
    // sum, decides the error.
    if (w < 0) throw Error(kErrInvalidAllocationWeights);
    if (__builtin_add_overflow(sum, w, &sum)) throw Error(kErrOverflow);
  }
  if (sum == 0) throw Error(kErrInvalidAllocationWeights);

  uint64_t amount = Magnitude(total.value());
  auto divisor = static_cast<uint64_t>(sum);
  std::vector<uint64_t> shares(weights.size());
  std::vector<uint64_t> remainders(weights.size());
  uint64_t handed_out = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    // No weight exceeds the sum, so no share exceeds the amount and the quotient fits in 64 bits.
    u128 product = static_cast<u128>(amount) * static_cast<uint64_t>(weights[i]);
    shares[i] = static_cast<uint64_t>(product / divisor);
    remainders[i] = static_cast<uint64_t>(product % divisor);
    handed_out += shares[i];
  }
  // Fewer cents are left than there are positive remainders (the remainders add up to the
  // left-over cents times the weight sum, and each is below it). Each cent goes to the largest
  // remainder not yet served, the lowest position winning ties: that is the first `left`
  // positions in the order (remainder descending, position ascending). Zero weights have a zero
  // remainder and never come that far.
  auto left = static_cast<size_t>(amount - handed_out);
  // For 10 over {2, 1, 1} the shares are 5, 2, 2 with remainders 0, 2, 2; the one cent left goes
  // to position 1, giving 5, 3, 2.
  if (left > 0) {
    std::vector<size_t> order(weights.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(left), order.end(),
                      [&](size_t a, size_t b) {
                        return remainders[a] != remainders[b] ? remainders[a] > remainders[b]
                                                              : a < b;
                      });
    for (size_t k = 0; k < left; ++k) ++shares[order[k]];
  }
  std::vector<Cents> out;
  out.reserve(weights.size());
  bool negative = total.value() < 0;
  for (uint64_t s : shares) {
    // A share can be 2^63 only when the total is the most negative value, so the negation is done
    // unsigned.
    out.emplace_back(negative ? static_cast<int64_t>(uint64_t{0} - s) : static_cast<int64_t>(s));
  }
  return out;
}

}  // namespace vorlo::money
