// The georeference ties the map's centimetre coordinates to latitude and longitude through
// three control points. Geographic coordinates are integers of 10^-7 degree ("E7"), written as
// decimal degrees with exactly seven decimals. The affine transform is solved in exact
// rationals and every result is rounded once, half to even. Pure and thread-safe.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "geo/plane.h"
#include "geo/rational.h"

namespace vorlo::geo {

inline constexpr Sentinel kErrGeorefCollinear{
    "layout: georeference control points are collinear"};
inline constexpr Sentinel kErrInvalidDecimalCoordinate{"layout: invalid decimal coordinate"};

inline constexpr std::size_t kMaxE7TextLength = 64;

struct ControlPoint {
  Cm x = 0;
  Cm y = 0;
  int64_t lat_e7 = 0;
  int64_t lon_e7 = 0;
};

struct LatLon {
  int64_t lat_e7 = 0;
  int64_t lon_e7 = 0;
  friend bool operator==(const LatLon&, const LatLon&) = default;
};

// latitude = a_lat·x + b_lat·y + c_lat, longitude likewise, both in E7; det is the determinant
// of the linear part and never zero in a Georef that NewGeoref built.
struct Georef {
  Rat a_lat, b_lat, c_lat;
  Rat a_lon, b_lon, c_lon;
  Rat det;
};

// The exact affine fit through the three points. Throws kErrGeorefCollinear when the map
// points, or the geographic positions, lie on one line.
Georef NewGeoref(const std::array<ControlPoint, 3>& points);
LatLon ToWGS84(const Georef& g, Point p);
Point FromWGS84(const Georef& g, LatLon at);

// a·x + b·y + c.
Rat Affine(const Rat& a, const Rat& b, const Rat& c, Point p);

// "-" for a negative value, the whole degrees, ".", and seven digits.
std::string FormatE7(int64_t v);
// Decimal degrees (sign, digits, optional fraction, optional exponent) within ±180, rounded
// half to even to E7. Throws kErrInvalidDecimalCoordinate. Any text of at most 64 characters
// parses in bounded time, however large its exponent.
int64_t ParseE7(std::string_view text);

}  // namespace vorlo::geo
