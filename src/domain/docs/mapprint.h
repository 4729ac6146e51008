// The pieces of the map print: vessel silhouettes as path text, their flattening into polygons,
// the legend of each lens and the draw hook that puts the map on the first laid-out page.
// Pure functions; the service's PrintMap gathers their input from the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "calendar/date.h"
#include "docengine/layout.h"
#include "geo/polygon.h"
#include "store/db/runner.h"
#include "store/vessels.h"

namespace vorlo::docs {

// One berth to draw: its code, rectangle, grey level and the vessel occupying it.
struct BerthDraw {
  std::string code;
  geo::Rect rect;
  int fill = 245;
  std::optional<store::Vessel> vessel;
};

struct LegendEntry {
  std::string grey;  // the grey level as decimal text
  std::string label;
};

using PathPoint = std::pair<double, double>;

// x rounded to the nearest whole number, exact halves to the even one; NaN and infinities 0.
int64_t RoundHalfEven(double x);
// The whole number nearest to x (halves to even) as decimal text.
std::string PathNum(double x);
// The silhouette of a vessel seen from above, in cm: u from the stern (0) to the bow (loa), v
// across with 0 on the centre line. Empty when either size is 0 or less.
std::string VesselPath(int64_t loa_cm, int64_t beam_cm, std::string_view hull_type);
// The closed polygons of a path written by VesselPath; curves become six points each.
std::vector<std::vector<PathPoint>> PathPolygons(std::string_view path);
// The display name of a JSON name object: the locale's, else Italian, else the first
// non-empty one by key; empty when it cannot be read.
std::string I18nName(std::string_view name_json, std::string_view locale);
// The legend of a lens in a document locale ("it" or "en"); empty for an unknown pair.
const std::vector<LegendEntry>& LensLegend(std::string_view locale, std::string_view lens);
// The active berths of a map by code, then id, each shaded by `lens` after the first berth
// allocation covering the night of `day`, with the vessel of that allocation when it can be
// read.
std::vector<BerthDraw> MapPrintDraws(const Context& ctx, store::Runner& runner,
                                     const store::MarinaScope& scope, std::string_view map_id,
                                     calendar::Date day, std::string_view lens);
// Turns the laid-out page 1 into an A4 landscape sheet and draws below its heading the whole
// harbour (the berths with their silhouettes and their codes along them, the legend at the foot).
// When a code would print under 6 pt there, tiles of the harbour follow on sheets of their own at
// the scale where every code reaches 6 pt, each numbered and outlined with its number on sheet 1.
void DrawMap(docengine::layout::Layout& layout, int64_t map_width_cm, int64_t map_height_cm,
             const std::vector<BerthDraw>& berths, const std::vector<LegendEntry>& legend);

}  // namespace vorlo::docs
