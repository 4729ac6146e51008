// The JSON forms of the geometry records that have one: points {"x","y"}, circles
// {"center","radius"}, rectangles {"anchor","width","length","rotation"}, georeference control
// points {"x","y","lat_e7","lon_e7"} and the marina's price-class rule
// {"basis","bands":[{"max_cm","class"}],"fallback"}. Writing goes through the project's JSON
// writer; reading is strict: a wrong kind, an unknown member or trailing data fails with an
// error that is json::kErrInvalidJSON. A missing member reads as zero or empty.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "geo/generate.h"
#include "geo/georef.h"

namespace vorlo::geo {

void WriteJSON(json::Writer& w, Point p);
void WriteJSON(json::Writer& w, const Circle& c);
void WriteJSON(json::Writer& w, const Rect& r);
void WriteJSON(json::Writer& w, const ControlPoint& c);
void WriteJSON(json::Writer& w, const PriceClassRule& rule);

Point ParsePointJSON(std::string_view text);
Rect ParseRectJSON(std::string_view text);
ControlPoint ParseControlPointJSON(std::string_view text);
PriceClassRule ParsePriceClassRuleJSON(std::string_view text);

}  // namespace vorlo::geo
