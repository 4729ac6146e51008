/*
 * Turns duration texts into nanosecond counts and back. ParseDuration strips one sign and then
 * loops over number and unit pairs: LeadingInt and LeadingFraction each consume digits from the
 * front of the view, UnitNanos gives the scale, and the products add up in an unsigned magnitude.
 * The sign is applied last. ParseDurationDays handles whole days itself and hands other texts to
 * ParseDuration. FormatDuration fills a buffer from its end, so seconds are written before minutes
 * and hours.
 */
#include "base/duration.h"

#include <array>
#include <cstdint>
#include <limits>

#include "base/quote.h"

namespace vorlo {
namespace {

// Magnitudes are summed unsigned up to this value, one more than the largest int64, so that the
// most negative duration can be parsed too.
constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // |min int64|

// The sentinel is attached whatever the prefix says, so errors::Is recognizes the missing-unit and
// unknown-unit messages as well.
Error Invalid(std::string_view prefix, std::string_view orig) {
  return Error(std::string(prefix) + Quote(orig)).WithSentinel(kErrInvalidDuration);
}

// Leading decimal digits; false on overflow past 1<<63.
bool LeadingInt(std::string_view& s, uint64_t* x) {
  size_t i = 0;
  *x = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') break;
    // Checked before multiplying, so that x * 10 + 9 cannot wrap; the check below then refuses the
    // last few values, such as 9223372036854775809.
    if (*x > kMaxMagnitude / 10) return false;
    *x = *x * 10 + static_cast<uint64_t>(c - '0');
    if (*x > kMaxMagnitude) return false;
  }
  s.remove_prefix(i);
  return true;
}

// Leading fraction digits after the point; digits past the precision are dropped, as Go does.
void LeadingFraction(std::string_view& s, uint64_t* x, double* scale) {
  size_t i = 0;
  *x = 0;
  *scale = 1;
  bool overflow = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') break;
    // Surplus digits are still consumed, otherwise they would be taken for the unit. Neither x nor
    // scale changes for them, so x / scale remains the fraction: "604" gives 604 and 1000.
    if (overflow) continue;
    if (*x > (kMaxMagnitude - 1) / 10) {
      overflow = true;
      continue;
    }
    uint64_t y = *x * 10 + static_cast<uint64_t>(c - '0');
    if (y > kMaxMagnitude) {
      overflow = true;
      continue;
    }
    *x = y;
    *scale *= 10;
  }
  s.remove_prefix(i);
}

bool UnitNanos(std::string_view u, uint64_t* unit) {
  struct Unit {
    std::string_view name;
    uint64_t nanos;
  };
  static constexpr Unit kUnits[] = {
      {"ns", 1},
      {"us", 1000},
      {"\xc2\xb5s", 1000},  // U+00B5 micro sign
      {"\xce\xbcs", 1000},  // U+03BC Greek small letter mu
      {"ms", 1000000},
      {"s", 1000000000},
      {"m", 60 * uint64_t{1000000000}},
      {"h", 3600 * uint64_t{1000000000}},
  };
  for (const Unit& x : kUnits) {
    if (x.name == u) {
      *unit = x.nanos;
      return true;
    }
  }
  return false;
}

// Writes the fraction of v with prec digits, dropping trailing zeros, right to left into buf
// ending at w; returns the new w and v without the fraction.
size_t FmtFrac(char* buf, size_t w, uint64_t* v, int prec) {
  // Turns true at the first nonzero digit from the right. With v = 1100 and prec = 3 two zeros are
  // skipped, ".1" is written and v becomes 1; if all digits are zero, the point is left out too.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = *v % 10;
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    *v /= 10;
  }
  if (print) buf[--w] = '.';
  return w;
}

size_t FmtInt(char* buf, size_t w, uint64_t v) {
  // The loop below writes nothing for zero, yet "1h0m0s" needs its zeros.
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

}  // namespace

Duration ParseDuration(std::string_view text) {
  const std::string_view orig = text;
  std::string_view s = text;
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Only a single "0", with or without a sign, may lack a unit.
  if (s == "0") return Duration{0};
  if (s.empty()) throw Invalid("time: invalid duration ", orig);
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) {
      throw Invalid("time: invalid duration ", orig);
    }
    size_t pl = s.size();
    uint64_t v = 0;
    if (!LeadingInt(s, &v)) throw Invalid("time: invalid duration ", orig);
    // Digits are detected by how much the view shrank, since a value of 0 could also mean no
    // digits. "5.s" and ".5s" pass, ".s" does not.
    bool pre = pl != s.size();
    bool post = false;
    uint64_t f = 0;
    double scale = 1;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t fl = s.size();
      LeadingFraction(s, &f, &scale);
      post = fl != s.size();
    }
    if (!pre && !post) throw Invalid("time: invalid duration ", orig);
    size_t i = 0;
    // The unit runs up to the next digit or point, so a space or an inner sign becomes part of it
    // and is refused as unknown.
    for (; i < s.size(); ++i) {
      char c = s[i];
      if (c == '.' || (c >= '0' && c <= '9')) break;
    }
    if (i == 0) throw Invalid("time: missing unit in duration ", orig);
    std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    uint64_t unit = 0;
    if (!UnitNanos(u, &unit)) {
      throw Invalid("time: unknown unit " + Quote(u) + " in duration ", orig);
    }
    // Dividing first keeps the product within the limit: for hours the quotient is 2562047, so
    // 3000000h is refused here.
    if (v > kMaxMagnitude / unit) throw Invalid("time: invalid duration ", orig);
    v *= unit;
    if (f > 0) {
      // Only the fraction goes through double; the whole part stays exact. For "5.6s" this adds 6
      // * (1e9 / 10) = 600000000.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kMaxMagnitude) throw Invalid("time: invalid duration ", orig);
    }
    d += v;
    if (d > kMaxMagnitude) throw Invalid("time: invalid duration ", orig);
  }
  // Negating while unsigned lets a magnitude of 1<<63 become the smallest int64 without signed
  // overflow. The positive side ends one lower, hence the next check.
  if (neg) return Duration{static_cast<int64_t>(0 - d)};
  if (d > kMaxMagnitude - 1) throw Invalid("time: invalid duration ", orig);
  return Duration{static_cast<int64_t>(d)};
}

Duration ParseDurationDays(std::string_view text) {
  if (!text.empty() && text.back() == 'd') {
    std::string_view digits = text.substr(0, text.size() - 1);
    bool neg = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
      neg = digits[0] == '-';
      digits.remove_prefix(1);
    }
    bool all_digits = !digits.empty();
    for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
    // Texts such as "1.5d" or "d" fall through to ParseDuration, which throws the fitting message.
    if (all_digits) {
      constexpr int64_t kDay = int64_t{86400} * 1000000000;
      constexpr int64_t kMaxDays = std::numeric_limits<int64_t>::max() / kDay;
      int64_t days = 0;
      for (char c : digits) {
        days = days * 10 + (c - '0');
        // Tested after each digit, so days never grows far beyond 106751, and the product below
        // fits with either sign.
        if (days > kMaxDays) throw Invalid("time: invalid duration ", text);
      }
      return Duration{(neg ? -days : days) * kDay};
    }
  }
  return ParseDuration(text);
}

std::string FormatDuration(Duration d) {
  // The longest result, "-2562047h47m16.854775808s", takes 25 characters.
  std::array<char, 32> arr{};
  char* buf = arr.data();
  size_t w = arr.size();
  int64_t n = d.count();
  uint64_t u = static_cast<uint64_t>(n);
  bool neg = n < 0;
  // Unsigned negation also yields the right magnitude for the smallest int64.
  if (neg) u = 0 - u;
  if (u < 1000000000) {
    int prec = 0;
    buf[--w] = 's';
    // Reserves the place before the "s" for the unit's first letter, or for the digit of "0s".
    --w;
    if (u == 0) {
      buf[w] = '0';
      return std::string(buf + w, arr.size() - w);
    } else if (u < 1000) {
      prec = 0;
      buf[w] = 'n';
    } else if (u < 1000000) {
      prec = 3;
      // U+00B5 micro sign, two bytes.
      buf[w] = '\xb5';
      buf[--w] = '\xc2';
    } else {
      prec = 6;
      buf[w] = 'm';
    }
    // FmtFrac must run first: it strips the fraction digits from u and leaves the whole part for
    // FmtInt.
    w = FmtFrac(buf, w, &u, prec);
    w = FmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    w = FmtFrac(buf, w, &u, 9);
    w = FmtInt(buf, w, u % 60);
    u /= 60;
    // Once there are minutes or hours, the smaller units are written even when zero. 90 minutes
    // leave u = 5400 after the fraction, giving "0s", then "30m", then "1h".
    if (u > 0) {
      buf[--w] = 'm';
      w = FmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = FmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, arr.size() - w);
}

}  // namespace vorlo
