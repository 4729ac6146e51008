/*
 * Fits the map-to-geographic transform, applies it in both directions, and converts E7 values to
 * and from decimal text. NewGeoref solves latitude and longitude separately over the same map
 * triangle and keeps the determinant of the linear part, which FromWGS84 divides by. Values stay
 * exact rationals until RoundRat makes the one rounding at the end of a conversion.
 */
#include "geo/georef.h"

#include <fmt/format.h>

namespace vorlo::geo {

Georef NewGeoref(const std::array<ControlPoint, 3>& p) {
  // Coordinates are arbitrary 64-bit values here: differences and products are taken exactly.
  const auto diff = [](int64_t a, int64_t b) { return BigInt(a) - BigInt(b); };
  const BigInt x2 = diff(p[1].x, p[0].x), y2 = diff(p[1].y, p[0].y);
  const BigInt x3 = diff(p[2].x, p[0].x), y3 = diff(p[2].y, p[0].y);
  // Twice the signed area of the map triangle. It is zero when the points are collinear or repeat,
  // and solve divides by it.
  const BigInt d = x2 * y3 - x3 * y2;
  if (d.IsZero()) throw Error(kErrGeorefCollinear);
  const Rat det_xy{d, BigInt(1)};
  const auto solve = [&](int64_t q1, int64_t q2, int64_t q3, Rat* a, Rat* b, Rat* c) {
    // Cramer's rule on the differences from the first point gives a and b; c then follows from
    // making that point fit exactly.
    const BigInt dq2 = BigInt(q2) - BigInt(q1), dq3 = BigInt(q3) - BigInt(q1);
    *a = Rat{dq2 * y3 - dq3 * y2, BigInt(1)} / det_xy;
    *b = Rat{x2 * dq3 - x3 * dq2, BigInt(1)} / det_xy;
    *c = RatInt(q1) - *a * RatInt(p[0].x) - *b * RatInt(p[0].y);
  };
  Georef g;
  solve(p[0].lat_e7, p[1].lat_e7, p[2].lat_e7, &g.a_lat, &g.b_lat, &g.c_lat);
  solve(p[0].lon_e7, p[1].lon_e7, p[2].lon_e7, &g.a_lon, &g.b_lon, &g.c_lon);
  // Map points may span a triangle while the positions do not, for example with three equal
  // latitudes. Such a fit has no inverse, so it is refused here.
  g.det = g.a_lat * g.b_lon - g.b_lat * g.a_lon;
  if (g.det.num.IsZero()) throw Error(kErrGeorefCollinear);
  return g;
}

Rat Affine(const Rat& a, const Rat& b, const Rat& c, Point p) {
  return a * RatInt(p.x) + b * RatInt(p.y) + c;
}

LatLon ToWGS84(const Georef& g, Point p) {
  return {RoundRat(Affine(g.a_lat, g.b_lat, g.c_lat, p)),
          RoundRat(Affine(g.a_lon, g.b_lon, g.c_lon, p))};
}

Point FromWGS84(const Georef& g, LatLon at) {
  // Taking off the constant terms leaves a 2×2 linear system, solved with the inverse matrix over
  // det.
  const Rat dlat = RatInt(at.lat_e7) - g.c_lat;
  const Rat dlon = RatInt(at.lon_e7) - g.c_lon;
  return {RoundRat((g.b_lon * dlat - g.b_lat * dlon) / g.det),
          RoundRat((g.a_lat * dlon - g.a_lon * dlat) / g.det)};
}

std::string FormatE7(int64_t v) {
  // Negating in unsigned arithmetic gives INT64_MIN its magnitude 2^63 without signed overflow.
  const uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return fmt::format("{}{}.{:07}", v < 0 ? "-" : "", m / 10000000, m % 10000000);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int64_t ParseE7(std::string_view text) {
  const Error invalid(kErrInvalidDecimalCoordinate);
  if (text.empty() || text.size() > kMaxE7TextLength) throw invalid;
  if (text.find('/') != std::string_view::npos || text.find(' ') != std::string_view::npos) {
    throw invalid;
  }
  std::size_t i = 0;
  bool neg = false;
  if (text[i] == '+' || text[i] == '-') neg = text[i++] == '-';
  std::string digits;  // the mantissa's digits without the point
  int64_t frac_digits = 0;
  bool seen_point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      digits.push_back(c);
      if (seen_point) ++frac_digits;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) throw invalid;
  int64_t exponent = 0;
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') throw invalid;
    ++i;
    bool exp_neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_neg = text[i++] == '-';
    if (i == text.size()) throw invalid;
    for (; i < text.size(); ++i) {
      if (!IsDigit(text[i])) throw invalid;
      // Beyond a thousand the value is certainly out of range or certainly rounds to zero;
      // saturating here keeps the power below from being built for absurd exponents.
      if (exponent < 1000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (exp_neg) exponent = -exponent;
  }
  const std::size_t first = digits.find_first_not_of('0');
  // Zero returns before the exponent counts, so "0e99999999999999" is 0 and not out of range.
  if (first == std::string::npos) return 0;
  const std::string significant = digits.substr(first);
  const int64_t k = static_cast<int64_t>(significant.size());
  // value·10^7 = significant · 10^(scale), and lies in [10^(k−1+scale), 10^(k+scale)).
  const int64_t scale = exponent - frac_digits + 7;
  if (k - 1 + scale >= 10) throw invalid;  // at least 10^10 > 1.8·10^9
  if (k + scale < -1) return 0;            // below 10^-2: rounds to zero
  BigInt num(0);
  for (char c : significant) num = num * BigInt(10) + BigInt(c - '0');
  Rat value{num, BigInt(1)};
  if (scale >= 0) {
    value.num = value.num * BigInt::Pow10(static_cast<int>(scale));
  } else {
    value.den = BigInt::Pow10(static_cast<int>(-scale));
  }
  // The limit applies before rounding: 180.00000004 is refused although it would round to 180. The
  // sign is still off, so one comparison serves both ends of the range.
  if (Compare(value.num, BigInt(1800000000) * value.den) > 0) throw invalid;
  if (neg) value.num = -value.num;
  return RoundRat(value);
}

}  // namespace vorlo::geo
