/*
 * Converts geometry records to and from their JSON forms. Writers nest by calling each other, so a
 * rectangle or circle writes its point through the Point overload. Parsers run the text through
 * json::Parse and hand the result to Members, whose callback stores one known member and returns
 * true; false, a wrong kind or an out-of-range number ends in Invalid, which throws. Since nothing
 * is returned on failure, a caller cannot receive a half-filled record.
 */
#include "geo/geo_json.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace vorlo::geo {

void WriteJSON(json::Writer& w, Point p) {
  w.BeginObject().Key("x").Int(p.x).Key("y").Int(p.y).EndObject();
}

void WriteJSON(json::Writer& w, const Circle& c) {
  w.BeginObject().Key("center");
  WriteJSON(w, c.center);
  w.Key("radius").Int(c.radius).EndObject();
}

void WriteJSON(json::Writer& w, const Rect& r) {
  w.BeginObject().Key("anchor");
  WriteJSON(w, r.anchor);
  w.Key("width").Int(r.width).Key("length").Int(r.length).Key("rotation").Int(r.rotation);
  w.EndObject();
}

void WriteJSON(json::Writer& w, const ControlPoint& c) {
  w.BeginObject().Key("x").Int(c.x).Key("y").Int(c.y);
  w.Key("lat_e7").Int(c.lat_e7).Key("lon_e7").Int(c.lon_e7).EndObject();
}

void WriteJSON(json::Writer& w, const PriceClassRule& rule) {
  w.BeginObject().Key("basis").String(rule.basis).Key("bands").BeginArray();
  for (const PriceBand& b : rule.bands) {
    // The field is klass because class is a C++ keyword; the JSON member keeps the plain word.
    w.BeginObject().Key("max_cm").Int(b.max_cm).Key("class").String(b.klass).EndObject();
  }
  w.EndArray().Key("fallback").String(rule.fallback).EndObject();
}

namespace {

using Json = nlohmann::ordered_json;

// Being noreturn lets Int end in a call to it without a return statement.
[[noreturn]] void Invalid(std::string_view what) {
  throw errors::Detail(Error(json::kErrInvalidJSON), what);
}

// Calls `member(key, value)` for every member of an object, refusing anything else.
template <class F>
void Members(const Json& j, std::string_view what, F&& member) {
  if (!j.is_object()) Invalid(std::string(what) + " is not an object");
  for (const auto& [key, value] : j.items()) {
    if (!member(key, value)) Invalid(std::string(what) + ": unknown member " + key);
  }
}

int64_t Int(const Json& j, std::string_view key) {
  // Unsigned values count as integers too: test them first so that none wraps around.
  if (j.is_number_unsigned()) {
    // The limit is converted to unsigned for the comparison and keeps its value.
    // 9223372036854775808, one above it, is not cast but falls through to the error.
    if (j.get<uint64_t>() <= std::numeric_limits<int64_t>::max()) {
      return static_cast<int64_t>(j.get<uint64_t>());
    }
  } else if (j.is_number_integer()) {
    // Reached by negative numbers. A value written as 1.0 is a float to the JSON library and is
    // refused, though it is whole.
    return j.get<int64_t>();
  }
  Invalid(std::string(key) + " is not an integer");
}

std::string Text(const Json& j, std::string_view key) {
  if (!j.is_string()) Invalid(std::string(key) + " is not a string");
  return j.get<std::string>();
}

Point PointOf(const Json& j) {
  Point p;
  Members(j, "point", [&](const std::string& k, const Json& v) {
    // The comma operator stores the value and then yields true, which tells Members that the name
    // is known.
    if (k == "x") return p.x = Int(v, k), true;
    if (k == "y") return p.y = Int(v, k), true;
    return false;
  });
  return p;
}

}  // namespace

Point ParsePointJSON(std::string_view text) { return PointOf(json::Parse(text)); }

Rect ParseRectJSON(std::string_view text) {
  Rect r;
  // The parsed document is a temporary that lives until Members returns, so the callback may use
  // references into it but must copy what it keeps.
  Members(json::Parse(text), "rectangle", [&](const std::string& k, const Json& v) {
    if (k == "anchor") return r.anchor = PointOf(v), true;
    if (k == "width") return r.width = Int(v, k), true;
    if (k == "length") return r.length = Int(v, k), true;
    if (k == "rotation") {
      const int64_t rot = Int(v, k);
      // The range is tested on the 64-bit value, before the cast to the narrower Angle could
      // change it.
      if (rot < std::numeric_limits<Angle>::min() || rot > std::numeric_limits<Angle>::max()) {
        Invalid("rotation is out of range");
      }
      return r.rotation = static_cast<Angle>(rot), true;
    }
    return false;
  });
  return r;
}

ControlPoint ParseControlPointJSON(std::string_view text) {
  ControlPoint c;
  Members(json::Parse(text), "control point", [&](const std::string& k, const Json& v) {
    if (k == "x") return c.x = Int(v, k), true;
    if (k == "y") return c.y = Int(v, k), true;
    if (k == "lat_e7") return c.lat_e7 = Int(v, k), true;
    if (k == "lon_e7") return c.lon_e7 = Int(v, k), true;
    return false;
  });
  return c;
}

PriceClassRule ParsePriceClassRuleJSON(std::string_view text) {
  PriceClassRule rule;
  Members(json::Parse(text), "price class rule", [&](const std::string& k, const Json& v) {
    if (k == "basis") return rule.basis = Text(v, k), true;
    if (k == "fallback") return rule.fallback = Text(v, k), true;
    // Everything below handles bands alone; any other name is refused here.
    if (k != "bands") return false;
    if (!v.is_array()) Invalid("bands is not an array");
    for (const Json& item : v) {
      PriceBand band;
      Members(item, "band", [&](const std::string& bk, const Json& bv) {
        if (bk == "max_cm") return band.max_cm = Int(bv, bk), true;
        if (bk == "class") return band.klass = Text(bv, bk), true;
        return false;
      });
      // Bands keep the order of the text and are not sorted or checked against each other.
      rule.bands.push_back(std::move(band));
    }
    return true;
  });
  return rule;
}

}  // namespace vorlo::geo
