/*
 * Implements exact arithmetic on thousandths and their conversion to and from text, JSON and
 * database values. Multiplication and division go through the money package's half-even helper,
 * whose failure is turned into a thrown quantity error. Both text forms share Text, which cuts
 * digits without rounding, so Format calls Round first. The parsers accept a value just when the
 * whole input is consumed.
 */
#include "qty/milli.h"

#include <charconv>

#include <fmt/format.h>

#include "base/quote.h"

namespace vorlo::qty {
namespace {

// Indexed by the number of decimals kept, so callers must clamp to 0..3 first.
constexpr int64_t kSteps[] = {1000, 100, 10, 1};

int Clamp(int decimals) { return decimals < 0 ? 0 : decimals > 3 ? 3 : decimals; }

int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  // Tested before the helper runs so that a zero divisor gets its own error instead of being
  // reported as an overflow.
  if (c == 0) throw Error(kErrDivisionByZero);
  int64_t out = 0;
  if (!money::detail::MulDivHalfEven(a, b, c, &out)) throw Error(kErrOverflow);
  return out;
}

std::string Text(int64_t value, int decimals, char separator, bool trim) {
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude does not
  // fit in the signed type.
  uint64_t m = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Padding to three digits keeps leading zeros: 1005 gives "005", not "5".
  std::string fraction = fmt::format("{:03d}", m % 1000).substr(0, static_cast<size_t>(decimals));
  if (trim) {
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }
  // The sign comes from the value because the whole part may be zero: -250 has whole part 0 and
  // must read "-0.25".
  std::string out = fmt::format("{}{}", value < 0 ? "-" : "", m / 1000);
  if (!fraction.empty()) {
    out.push_back(separator);
    out += fraction;
  }
  return out;
}

// A JSON number token that is a plain integer: -?(0|[1-9][0-9]*), within 64 bits.
std::optional<int64_t> ParseJSONInteger(std::string_view token) {
  std::string_view digits = token;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  // Rejects a lone "-" and leading zeros such as "007", which from_chars would accept; "0" and
  // "-0" pass.
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  int64_t out = 0;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  // A token such as "1.5" or "1e3" stops the conversion early, and the pointer check turns that
  // into a refusal.
  if (ec != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
  return out;
}

Error InvalidJSON() {
  return errors::Detail(kErrInvalidQuantity, "JSON quantity must be an integer of milli units");
}

}  // namespace

std::string Milli::String() const { return Text(value_, 3, '.', true); }

std::string Milli::Format(int decimals, char separator) const {
  int d = Clamp(decimals);
  return Text(Round(d).value_, d, separator, false);
}

Milli Milli::Round(int decimals) const {
  int64_t step = kSteps[Clamp(decimals)];
  if (step == 1) return *this;
  int64_t q = 0;
  int64_t out = 0;
  // Divides to whole steps, then scales back. With one decimal the step is 100: 1250 is 12.5
  // steps, which goes to the even 12 and gives 1200, while 1350 gives 1400.
  if (!money::detail::MulDivHalfEven(value_, 1, step, &q) ||
      !money::detail::MulDivHalfEven(q, step, 1, &out)) {
    // Reached when rounding up passes the end of the range: the largest value, ending in 5807,
    // would round to 6000 with step 1000 and is cut to 5000 instead.
    return Milli(value_ / step * step);
  }
  return Milli(out);
}

Milli Milli::Add(Milli other) const {
  int64_t out = 0;
  if (__builtin_add_overflow(value_, other.value_, &out)) throw Error(kErrOverflow);
  return Milli(out);
}

Milli Milli::Sub(Milli other) const {
  int64_t out = 0;
  if (__builtin_sub_overflow(value_, other.value_, &out)) throw Error(kErrOverflow);
  return Milli(out);
}

Milli Milli::Mul(Milli other) const { return Milli(MulDiv(value_, other.value_, 1000)); }
Milli Milli::Div(Milli other) const { return Milli(MulDiv(value_, 1000, other.value_)); }
Milli Milli::MulInt(int64_t n) const { return Milli(MulDiv(value_, n, 1)); }
Milli Milli::DivInt(int64_t n) const { return Milli(MulDiv(value_, 1, n)); }

money::Cents Milli::MulCents(money::Cents unit_price) const {
  int64_t out = 0;
  // Calls the helper directly rather than MulDiv because an overflow here must match both
  // packages' sentinels. For example 1500 at 335 cents is 502.5, which rounds to 502.
  if (!money::detail::MulDivHalfEven(value_, unit_price.value(), 1000, &out)) {
    throw errors::Join("money: overflow: qty: overflow",
                       {Error(money::kErrOverflow), Error(kErrOverflow)});
  }
  return money::Cents(out);
}

Milli Parse(std::string_view text) {
  int64_t out = 0;
  switch (money::detail::ParseScaled(text, 3, &out)) {
    case money::detail::ParseProblem::kNone:
      return Milli(out);
    case money::detail::ParseProblem::kEmpty:
      throw errors::Detail(kErrInvalidQuantity, "empty");
    case money::detail::ParseProblem::kLoneSeparator:
      throw errors::Detail(kErrInvalidQuantity, "separator without decimals");
    case money::detail::ParseProblem::kTooManyDecimals:
      throw Error(kErrMoreThanThreeDecimals);
    case money::detail::ParseProblem::kOverflow:
      throw Error(kErrOverflow);
    case money::detail::ParseProblem::kSyntax:
      break;
  }
  throw Error(kErrInvalidQuantity);
}

std::string MarshalJSON(Milli m) { return fmt::format("{}", m.value()); }

Milli UnmarshalJSON(std::string_view token) {
  if (auto v = ParseJSONInteger(token)) return Milli(*v);
  throw InvalidJSON();
}

std::optional<Milli> UnmarshalOptionalJSON(std::string_view token) {
  // Handled first because UnmarshalJSON refuses null.
  if (token == "null") return std::nullopt;
  return UnmarshalJSON(token);
}

Milli Scan(const ScanSource& source) {
  if (const auto* i = std::get_if<int64_t>(&source)) return Milli(*i);
  if (const auto* s = std::get_if<std::string>(&source)) {
    // A signed decimal integer; like strconv.ParseInt, a "+" sign is accepted.
    std::string_view digits = *s;
    // from_chars does not take a plus sign, so it is removed here. The check for '-' keeps "+-5"
    // from turning into a valid -5.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
    int64_t out = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (ec == std::errc() && ptr == digits.data() + digits.size() && !digits.empty()) {
      return Milli(out);
    }
    throw errors::Detail(kErrInvalidQuantity, "cannot scan " + Quote(*s));
  }
  // Integers and strings have been dealt with above, so the last branch stands for the empty
  // alternative.
  std::string_view type = std::holds_alternative<double>(source) ? "float64"
                          : std::holds_alternative<bool>(source) ? "bool"
                                                                 : "<nil>";
  throw errors::Detail(kErrInvalidQuantity, fmt::format("cannot scan {}", type));
}

}  // namespace vorlo::qty
