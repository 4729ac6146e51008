// The map print: one harbour map on one day as a PDF of A4 landscape sheets, through the ordinary render road
// with the built-in "map_print" template, the drawing added by a draw hook after layout.
#include "domain/docs/mapprint.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <set>

#include <nlohmann/json.hpp>

#include "domain/auth/errors.h"
#include "domain/docs/service.h"
#include "store/db/errors.h"
#include "store/occupancy_reads.h"
#include "store/occupancy_search.h"
#include "store/organizations.h"

namespace vorlo::docs {
namespace {

using docengine::layout::Box;
using docengine::layout::Layout;
using docengine::layout::Page;

// The accepted lens names. A new one also needs its greys in MapPrintFill and an entry per locale
// in LensLegend; without a grey rule it would be filled like "occupancy".
constexpr std::string_view kMapPrintLenses[] = {"occupancy", "contract_type", "vessel_type"};
// Has to equal the "245" entries of LensLegend, as a free berth gets this grey under each lens.
constexpr int kFreeGrey = 245;

// Path text pieces: a point is its two coordinates, a curve its control and end points.
std::string PathPt(double u, double v) { return PathNum(u) + " " + PathNum(v); }
std::string PathQ(double cu, double cv, double u, double v) {
  return "Q" + PathPt(cu, cv) + " " + PathPt(u, v);
}

enum class HullShape { kPointed, kTransom };

// Outline of one hull from u0 to u1 along the centre line c, with half-width h. The transom shape
// is flat at u0, where its half-width is s * h, reaches full width at the fraction k of its length
// and curves to a point at u1. The pointed shape comes to a point at both ends and ignores s and
// k.
std::string HullPath(HullShape shape, double u0, double u1, double c, double h, double s,
                     double k) {
  const double n = u1 - u0, top = c - h, bottom = c + h;
  if (shape == HullShape::kPointed) {
    const double l = 0.12 * n;
    return "M" + PathPt(u0, c) + " " + PathQ(u0 + l, top, u0 + n / 2, top) + " " +
           PathQ(u1 - l, top, u1, c) + " " + PathQ(u1 - l, bottom, u0 + n / 2, bottom) + " " +
           PathQ(u0 + l, bottom, u0, c) + " Z";
  }
  return "M" + PathPt(u0, c - s * h) + " L" + PathPt(u0 + k * n, top) + " " +
         PathQ(u1 - 0.08 * n, top, u1, c) + " " + PathQ(u1 - 0.08 * n, bottom, u0 + k * n, bottom) +
         " L" + PathPt(u0, c + s * h) + " Z";
}

std::string RoundedRect(double left, double top, double right, double bottom, double radius) {
  // Capped at half of each side, so that opposite corners cannot overlap on a narrow rectangle.
  const double r = std::min({radius, (right - left) / 2, (bottom - top) / 2});
  return "M" + PathPt(left + r, top) + " L" + PathPt(right - r, top) + " " +
         PathQ(right, top, right, top + r) + " L" + PathPt(right, bottom - r) + " " +
         PathQ(right, bottom, right - r, bottom) + " L" + PathPt(left + r, bottom) + " " +
         PathQ(left, bottom, left, bottom - r) + " L" + PathPt(left, top + r) + " " +
         PathQ(left, top, left + r, top) + " Z";
}

// A number of the path: the token without its leading command letters; 0 when unreadable.
double PathValue(std::string_view token) {
  while (!token.empty() && (token.front() == 'M' || token.front() == 'L' ||
                            token.front() == 'Q' || token.front() == 'Z')) {
    token.remove_prefix(1);
  }
  std::string text(token);
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The whole token has to be a number: "M12" gives 12, while "12x" or a bare "Z" gives 0.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) return 0;
  return v;
}

// Picks the grey of a berth; the numbers must match those in LensLegend or the printed key would
// be wrong. A missing allocation means free, whatever the lens.
int MapPrintFill(std::string_view lens, const store::DayAllocation* a,
                 const store::Vessel* vessel) {
  if (a == nullptr) return kFreeGrey;
  if (lens == "contract_type") {
    // Tested before the term, so a charter contract with an annual term gets 120 and not 150.
    if (a->allocation.kind == "owner" || a->contract_kind == "charter") return 120;
    if (a->contract_term == "annual") return 150;
    if (a->contract_term == "seasonal") return 180;
    return 210;
  }
  if (lens == "vessel_type") {
    // An occupied berth whose vessel is unknown is shown as "other", not as free.
    if (vessel == nullptr) return 230;
    const std::string& h = vessel->hull_type;
    if (h == "monohull_motor" || h == "rib" || h == "gozzo") return 170;
    if (h == "monohull_sail") return 210;
    if (h == "catamaran" || h == "trimaran") return 140;
    return 230;
  }
  return 200;
}

}  // namespace

// Rounds to the nearest integer with ties going to the even neighbour: 2.5 gives 2, 3.5 gives 4
// and -0.5 gives 0. Because floor is used, frac lies between 0 and 1 for negative numbers too.
// Infinities and NaN give 0, as converting them to an integer is undefined.
int64_t RoundHalfEven(double x) {
  if (!std::isfinite(x)) return 0;
  const double f = std::floor(x);
  const double frac = x - f;
  auto n = static_cast<int64_t>(f);
  if (frac > 0.5) return n + 1;
  if (frac == 0.5) return n % 2 == 0 ? n : n + 1;
  return n;
}

std::string PathNum(double x) { return std::to_string(RoundHalfEven(x)); }

// Builds the vessel's outline as path text in whole centimetres, with u running from 0 to the
// length and v centred on 0. Several outlines may follow one another, each closed by Z, and
// PathPolygons splits them again. A length or beam of zero or less gives an empty path, hence no
// hull.
std::string VesselPath(int64_t loa_cm, int64_t beam_cm, std::string_view hull_type) {
  if (loa_cm <= 0 || beam_cm <= 0) return "";
  const auto d = static_cast<double>(loa_cm), e = static_cast<double>(beam_cm);
  const double f = e / 2;
  if (hull_type == "rib") {
    // The second outline is inset by m. For 600 by 200 cm, m is 36, so it runs from 36 to 546 with
    // a half-width of 64 inside the outer 100.
    const double m = std::max(0.18 * e, 1.0);
    return HullPath(HullShape::kTransom, 0, d, 0, f, 1, 0.65) + " " +
           HullPath(HullShape::kTransom, m, d - 1.5 * m, 0, f - m, 1, 0.65);
  }
  if (hull_type == "gozzo") return HullPath(HullShape::kPointed, 0, d, 0, f, 0, 0.5);
  if (hull_type == "catamaran" || hull_type == "trimaran") {
    const bool cat = hull_type == "catamaran";
    const double g = (cat ? 0.26 : 0.2) * e;
    // Outer hulls are g wide and centred g / 2 inside the beam, so their edges lie on it. With a
    // catamaran beam of 500, g is 130 and the first hull is centred at -185 with half-width 65,
    // reaching -250.
    std::string out = HullPath(HullShape::kTransom, 0, d, -f + g / 2, g / 2, 0.8, 0.6);
    if (!cat) out += " " + HullPath(HullShape::kTransom, 0, d, 0, 0.3 * g, 0.8, 0.6);
    out += " " + HullPath(HullShape::kTransom, 0, d, f - g / 2, g / 2, 0.8, 0.6);
    return out + " " + RoundedRect(0.08 * d, -f + g / 2, 0.7 * d, f - g / 2, 0.05 * e);
  }
  if (hull_type == "monohull_sail") return HullPath(HullShape::kTransom, 0, d, 0, f, 0.7, 0.45);
  if (hull_type == "monohull_motor") {
    return HullPath(HullShape::kTransom, 0, d, 0, f, 0.92, 0.55);
  }
  return RoundedRect(0, -f, d, f, 0.3 * std::min(e, d));
}

// Flattens path text into polygons, understanding M, L, Q and Z with absolute coordinates. It
// relies on the spacing the path builders use: the letter is attached to the first coordinate and
// Z stands alone. An M does not start a new polygon by itself; Z does that. Outlines of fewer than
// three points are dropped.
std::vector<std::vector<PathPoint>> PathPolygons(std::string_view path) {
  std::vector<std::string_view> tokens;
  size_t pos = 0;
  while (pos < path.size()) {
    if (std::isspace(static_cast<unsigned char>(path[pos])) != 0) {
      ++pos;
      continue;
    }
    size_t end = pos;
    while (end < path.size() && std::isspace(static_cast<unsigned char>(path[end])) == 0) ++end;
    tokens.push_back(path.substr(pos, end - pos));
    pos = end;
  }
  // Reads past the end count as 0, so a truncated path cannot index outside the tokens.
  auto at = [&tokens](size_t i) { return i < tokens.size() ? PathValue(tokens[i]) : 0.0; };
  std::vector<std::vector<PathPoint>> out;
  std::vector<PathPoint> cur;
  size_t i = 0;
  while (i < tokens.size()) {
    std::string_view t = tokens[i];
    if (t.front() == 'M' || t.front() == 'L') {
      cur.emplace_back(at(i), at(i + 1));
      i += 2;
    } else if (t.front() == 'Q') {
      const PathPoint p1{at(i), at(i + 1)}, p2{at(i + 2), at(i + 3)};
      if (cur.empty()) cur.push_back(p1);
      const PathPoint p0 = cur.back();
      // Replaces the quadratic curve by six straight pieces. The start point is already in cur, so
      // k begins at 1. At k = 3 the weights are 1/4, 1/2 and 1/4: from (0,0) by way of (0,60) to
      // (60,60) the point is (15,45).
      for (int k = 1; k <= 6; ++k) {
        const double s = k / 6.0, r = 1 - s;
        cur.emplace_back(r * r * p0.first + 2 * s * r * p1.first + s * s * p2.first,
                         r * r * p0.second + 2 * s * r * p1.second + s * s * p2.second);
      }
      i += 4;
    } else if (t == "Z") {
      if (cur.size() > 2) out.push_back(std::move(cur));
      cur.clear();
      ++i;
    } else {
      ++i;
    }
  }
  if (cur.size() > 2) out.push_back(std::move(cur));
  return out;
}

// Picks a display name from a JSON object of locale to text: the wanted locale, then "it", then
// the first non-empty name in key order. With neither of those two filled in,
// {"de":"Hafen","fr":"Port"} gives "Hafen". One member that is not a string makes the whole result
// empty.
std::string I18nName(std::string_view name_json, std::string_view locale) {
  nlohmann::json j = nlohmann::json::parse(name_json, nullptr, false);
  if (!j.is_object()) return "";
  std::map<std::string, std::string> names;
  for (const auto& [k, v] : j.items()) {
    if (!v.is_string()) return "";
    names[k] = v.get<std::string>();
  }
  for (const std::string& want : {NormLocale(locale), std::string("it")}) {
    auto it = names.find(want);
    if (it != names.end() && !it->second.empty()) return it->second;
  }
  for (const auto& [k, v] : names) {
    if (!v.empty()) return v;
  }
  return "";
}

// The returned reference stays valid for the life of the program, since the table is allocated
// once and not freed. The lookup is exact, and an unknown pair gives an empty list, which PrintMap
// takes as the sign to fall back to "it".
const std::vector<LegendEntry>& LensLegend(std::string_view locale, std::string_view lens) {
  static const auto* table = new std::map<std::pair<std::string, std::string>,
                                          std::vector<LegendEntry>>{
      {{"it", "occupancy"}, {{"245", "Libero"}, {"200", "Occupato"}}},
      {{"it", "contract_type"},
       {{"150", "Annuale"}, {"180", "Stagionale"}, {"210", "Transito"},
        {"120", "Charter / diritto d'uso"}, {"245", "Libero"}}},
      {{"it", "vessel_type"},
       {{"170", "Motore"}, {"210", "Vela"}, {"140", "Multiscafo"}, {"230", "Altro"},
        {"245", "Libero"}}},
      {{"en", "occupancy"}, {{"245", "Free"}, {"200", "Occupied"}}},
      {{"en", "contract_type"},
       {{"150", "Annual"}, {"180", "Seasonal"}, {"210", "Transit"},
        {"120", "Charter / berth right"}, {"245", "Free"}}},
      {{"en", "vessel_type"},
       {{"170", "Motor"}, {"210", "Sail"}, {"140", "Multihull"}, {"230", "Other"},
        {"245", "Free"}}},
  };
  static const std::vector<LegendEntry> kNone;
  auto it = table->find({std::string(locale), std::string(lens)});
  return it == table->end() ? kNone : it->second;
}

namespace {

// The sheet of the map print: A4 landscape, 20 mm margins, the legend along the foot.
constexpr int64_t kSheetW = 29700, kSheetH = 21000, kMargin = 2000;
// Page units are hundredths of a millimetre, with y growing downwards. The legend row starts at
// 21000 - 2000 - 400 = 18600, and the map ends 6 mm above it at 18000.
constexpr int64_t kLegendY = kSheetH - kMargin - 400;
constexpr int64_t kMapBottom = kLegendY - 600;
// Code sizes in tenths of a point: the overview sets them as large as the berth allows up to
// kCodeMax; a code under kCodeReadable sends the map on to detail pages drawn at a scale
// where every code reaches it.
constexpr int64_t kCodeMax = 90, kCodeReadable = 60, kCodeMin = 20;

// A point of the map in cm.
struct MapPt {
  double x = 0, y = 0;
};

// One berth as laid out: its corners, its centre and the direction of its long side.
struct Placed {
  // Points into the caller's vector of draws, which must neither be resized nor destroyed while
  // the Placed is in use.
  const BerthDraw* draw = nullptr;
  std::array<MapPt, 4> corners;
  MapPt centre;
  double long_cm = 0, short_cm = 0;
  int angle_dd = 0;  // of the long side, turned to read left to right
};

// Works out what drawing needs from the berth's rectangle. The centre is the mean of the four
// corners, and a berth wider than it is long is turned by 900 tenths of a degree so that the code
// runs along its longer side.
Placed Place(const BerthDraw& b) {
  Placed p{.draw = &b};
  const auto corners = geo::Corners(b.rect);
  for (size_t i = 0; i < 4; ++i) {
    p.corners[i] = {static_cast<double>(corners[i].x), static_cast<double>(corners[i].y)};
    p.centre.x += p.corners[i].x / 4;
    p.centre.y += p.corners[i].y / 4;
  }
  const bool along = b.rect.length >= b.rect.width;
  p.long_cm = static_cast<double>(along ? b.rect.length : b.rect.width);
  p.short_cm = static_cast<double>(along ? b.rect.width : b.rect.length);
  int a = static_cast<int>(b.rect.rotation) + (along ? 0 : 900);
  // Brings the angle into 0 to 3599 first, as % keeps the sign of a negative number. The two steps
  // below then leave it above -900 and at most 900: 1350 becomes -450, and 2900 becomes -700.
  a = ((a % 3600) + 3600) % 3600;
  if (a > 900 && a <= 2700) a -= 1800;  // never upside down
  if (a > 2700) a -= 3600;
  p.angle_dd = a;
  return p;
}

// The largest size (tenths of a point) at which a code fits inside a berth drawn at `scale`
// page units per cm: its height within 70% of the short side, its length within 85% of the
// long one. Not clamped.
double CodeSize(const Placed& p, double scale) {
  // A tenth of a point is 3.528 page units. A berth 300 cm across at scale 1 allows 0.7 * 300 /
  // 3.528, about 59.5, which is just below kCodeReadable.
  const double by_height = 0.7 * p.short_cm * scale / 3.528;
  // The width is measured once at size 100 and scaled in proportion. The minimum of 1 avoids
  // dividing by zero for a code without width.
  const auto at100 =
      static_cast<double>(std::max<int64_t>(1, docengine::layout::TextWidth(p.draw->code, false,
                                                                            false, 100)));
  const double by_length = 100 * 0.85 * p.long_cm * scale / at100;
  return std::min(by_height, by_length);
}

// A view of the map on a sheet: the map from `from` on, in cm, drawn from
// the page point (x0, y0) at `scale` page units per cm.
struct MapView {
  MapPt from;
  double scale = 1;
  int64_t x0 = 0, y0 = 0;
  std::pair<int64_t, int64_t> Page(double x, double y) const {
    return {x0 + RoundHalfEven((x - from.x) * scale), y0 + RoundHalfEven((y - from.y) * scale)};
  }
};

// Appends the berth polygon, then the vessel's hull outlines in white, then the code, so that in
// list order no filled shape follows the text.
void DrawBerth(std::vector<Box>& boxes, const Placed& p, const MapView& view) {
  const BerthDraw& b = *p.draw;
  Box poly;
  poly.kind = "polygon";
  poly.fill = b.fill;
  for (const MapPt& c : p.corners) poly.points.push_back(view.Page(c.x, c.y));
  boxes.push_back(std::move(poly));
  if (b.vessel) {
    const double theta = static_cast<double>(b.rect.rotation) / 10 * std::numbers::pi / 180;
    const double cos_t = std::cos(theta), sin_t = std::sin(theta);
    const auto ax = static_cast<double>(b.rect.anchor.x);
    const auto ay = static_cast<double>(b.rect.anchor.y);
    // Centres the vessel along the berth's length and turns its pointed end towards the anchor.
    // With a berth of 1200 and a vessel of 1000, mid is 1100: u = 0 lands at 1100 and u = 1000 at
    // 100, leaving 100 cm at both ends.
    const double mid = static_cast<double>(b.rect.length + b.vessel->loa_cm) / 2;
    for (const auto& shape :
         PathPolygons(VesselPath(b.vessel->loa_cm, b.vessel->beam_cm, b.vessel->hull_type))) {
      Box hull;
      hull.kind = "polygon";
      hull.fill = 255;
      for (const auto& [u, v] : shape) {
        const double a = mid - u;
        // Rotates the offset (a, v) by the berth's angle about its anchor, then converts from map
        // to page.
        hull.points.push_back(view.Page(ax + a * cos_t - v * sin_t, ay + a * sin_t + v * cos_t));
      }
      boxes.push_back(std::move(hull));
    }
  }
  const auto [px, py] = view.Page(p.centre.x, p.centre.y);
  Box code;
  code.kind = "text";
  code.text = b.code;
  code.style.size =
      std::clamp<int64_t>(static_cast<int64_t>(CodeSize(p, view.scale)), kCodeMin, kCodeMax);
  // Four page units per tenth of a point, slightly more than the type size of 3.528.
  code.h = code.style.size * 4;
  code.w = docengine::layout::TextWidth(b.code, false, false, code.style.size);
  code.x = px - code.w / 2;
  code.y = py - code.h / 2;
  code.rotation_dd = p.angle_dd;
  boxes.push_back(std::move(code));
}

// Lays the entries out from left to right: a 4 mm swatch, its label 5.5 mm from the swatch's left
// edge, and 6 mm between a label and the next swatch.
void DrawLegend(std::vector<Box>& boxes, const std::vector<LegendEntry>& legend) {
  int64_t x = kMargin;
  for (const LegendEntry& e : legend) {
    Box swatch;
    swatch.kind = "polygon";
    swatch.fill = static_cast<int>(std::strtol(e.grey.c_str(), nullptr, 10));
    swatch.points = {{x, kLegendY}, {x + 400, kLegendY}, {x + 400, kLegendY + 400},
                     {x, kLegendY + 400}};
    boxes.push_back(std::move(swatch));
    Box label;
    label.kind = "text";
    label.text = e.label;
    label.style.size = 80;
    label.h = 400;
    label.w = docengine::layout::TextWidth(e.label, false, false, 80);
    label.x = x + 550;
    label.y = kLegendY;
    boxes.push_back(label);
    x += label.w + 1150;
  }
}

Box Frame(int64_t x, int64_t y, int64_t w, int64_t h) {
  Box frame;
  frame.kind = "cell";
  frame.x = x;
  frame.y = y;
  frame.w = w;
  frame.h = h;
  return frame;
}

Box TileNumber(int n, int64_t x, int64_t y, int64_t size) {
  Box t;
  t.kind = "text";
  t.text = std::to_string(n);
  t.style.size = size;
  t.style.bold = true;
  t.h = size * 4;
  t.w = docengine::layout::TextWidth(t.text, true, false, size);
  t.x = x;
  t.y = y;
  return t;
}

}  // namespace

// Turns the laid-out template page into the map sheets. Sheet 1 shows the harbour as large as
// fits; if the smallest code would be unreadable there, the harbour is cut into tiles and each
// tile holding a berth gets a sheet of its own. The heading is collected before drawing starts, so
// its copies contain no map boxes.
void DrawMap(Layout& layout, int64_t map_width_cm, int64_t map_height_cm,
             const std::vector<BerthDraw>& berths, const std::vector<LegendEntry>& legend) {
  if (layout.pages.empty()) layout.pages.emplace_back();
  // The heading the template laid out stays at the top of every sheet.
  std::vector<Box> heading;
  int64_t t = 0;
  // t ends up as the lowest edge of the heading boxes, and the map starts 5 mm under it.
  for (const Box& b : layout.pages.front().boxes) {
    if (b.y < 14850) {
      t = std::max(t, b.y + b.h);
      heading.push_back(b);
    }
  }
  const int64_t y0 = t + 500;
  const int64_t area_w = kSheetW - 2 * kMargin, area_h = std::max<int64_t>(1000, kMapBottom - y0);

  std::vector<Placed> placed;
  placed.reserve(berths.size());
  for (const BerthDraw& b : berths) placed.push_back(Place(b));

  // What is drawn: the berths with a margin around them, or the whole map when it has none.
  MapPt lo{0, 0}, hi{static_cast<double>(std::max<int64_t>(map_width_cm, 1)),
                     static_cast<double>(std::max<int64_t>(map_height_cm, 1))};
  if (!placed.empty()) {
    lo = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    hi = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (const Placed& p : placed) {
      for (const MapPt& c : p.corners) {
        lo = {std::min(lo.x, c.x), std::min(lo.y, c.y)};
        hi = {std::max(hi.x, c.x), std::max(hi.y, c.y)};
      }
    }
    // The margin is 3% of the larger extent but at least 2 m. Berths spanning 10000 by 4000 cm get
    // 300 on every side, so 10600 by 4600; in an area 25700 wide and 15000 high the width decides,
    // and the scale is about 2.42.
    const double pad = std::max(200.0, 0.03 * std::max(hi.x - lo.x, hi.y - lo.y));
    lo = {lo.x - pad, lo.y - pad};
    hi = {hi.x + pad, hi.y + pad};
  }
  const double span_w = std::max(1.0, hi.x - lo.x), span_h = std::max(1.0, hi.y - lo.y);
  const double overview =
      std::min(static_cast<double>(area_w) / span_w, static_cast<double>(area_h) / span_h);

  // Sheet 1: the whole harbour.
  Page& first = layout.pages.front();
  first.width = kSheetW;
  first.height = kSheetH;
  // Valid until a sheet is added to layout.pages, as growing that vector may move its pages.
  std::vector<Box>& boxes = first.boxes;
  const MapView whole{.from = lo, .scale = overview, .x0 = kMargin, .y0 = y0};
  boxes.push_back(Frame(kMargin, y0, RoundHalfEven(span_w * overview),
                        RoundHalfEven(span_h * overview)));
  double smallest = std::numeric_limits<double>::max();
  for (const Placed& p : placed) {
    DrawBerth(boxes, p, whole);
    smallest = std::min(smallest, CodeSize(p, overview));
  }
  DrawLegend(boxes, legend);
  if (placed.empty() || smallest >= kCodeReadable) return;

  // Detail sheets at the scale where the smallest code is readable, each a tile of the
  // harbour; a berth belongs to the tile of its centre, and the tiles leave room around them
  // for the berths that reach over their edge.
  const double detail = overview * kCodeReadable / std::max(smallest, 1.0);
  double reach = 0;
  for (const Placed& p : placed) reach = std::max(reach, p.long_cm / 2);
  // Room for half the longest berth on both sides of a tile, in page units. With a longest berth
  // of 1500 cm at scale 6 it is 4500, so a tile covers (25700 - 9000) / 6, about 2783 cm. The
  // floor of 2000 units keeps tiles from shrinking to nothing when berths are very long.
  const auto room = static_cast<int64_t>(std::ceil(reach * detail));
  const double tile_w = static_cast<double>(std::max<int64_t>(area_w - 2 * room, 2000)) / detail;
  const double tile_h = static_cast<double>(std::max<int64_t>(area_h - 2 * room, 2000)) / detail;
  const int cols = std::max(1, static_cast<int>(std::ceil(span_w / tile_w)));
  const int rows = std::max(1, static_cast<int>(std::ceil(span_h / tile_h)));
  std::vector<std::vector<const Placed*>> tiles(static_cast<size_t>(cols * rows));
  for (const Placed& p : placed) {
    // Clamping keeps rounding at the far edge from giving an index past the last tile. Each berth
    // falls into exactly one tile, so it appears on one detail sheet.
    const int c = std::clamp(static_cast<int>((p.centre.x - lo.x) / tile_w), 0, cols - 1);
    const int r = std::clamp(static_cast<int>((p.centre.y - lo.y) / tile_h), 0, rows - 1);
    tiles[static_cast<size_t>(r * cols + c)].push_back(&p);
  }
  int n = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const auto& in = tiles[static_cast<size_t>(r * cols + c)];
      // Tiles without berths get neither number nor sheet, so the numbers run on without gaps.
      if (in.empty()) continue;
      ++n;
      const MapPt from{lo.x + c * tile_w, lo.y + r * tile_h};
      // On sheet 1 the tile is outlined and numbered.
      const auto [ox, oy] = whole.Page(from.x, from.y);
      const auto [ex, ey] = whole.Page(from.x + tile_w, from.y + tile_h);
      // The last column and row usually reach past the harbour, so their outlines are cut at the
      // overview's frame. With a span of 10600 and tiles of 2783 cm, the fourth column would end
      // at 11132.
      const int64_t right = std::min(ex, kMargin + RoundHalfEven(span_w * overview));
      const int64_t bottom = std::min(ey, y0 + RoundHalfEven(span_h * overview));
      // Goes through layout.pages again rather than through `boxes`, which may dangle once an
      // earlier pass has added a sheet.
      layout.pages.front().boxes.push_back(Frame(ox, oy, right - ox, bottom - oy));
      layout.pages.front().boxes.push_back(TileNumber(n, ox + 150, oy + 100, 90));
      Page sheet;
      sheet.width = kSheetW;
      sheet.height = kSheetH;
      sheet.boxes = heading;
      sheet.boxes.push_back(TileNumber(n, kSheetW - kMargin - 1000, std::max<int64_t>(t - 800, 500),
                                   140));
      // The tile's berths are centred on their sheet.
      MapPt a{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
      MapPt z{std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
      for (const Placed* p : in) {
        for (const MapPt& q : p->corners) {
          a = {std::min(a.x, q.x), std::min(a.y, q.y)};
          z = {std::max(z.x, q.x), std::max(z.y, q.y)};
        }
      }
      // Chooses the map point for the area's top left corner so that the middle of the berths
      // meets the middle of the area. For berths from x = 1000 to 3000 at scale 6 it is 2000 -
      // 2142 = -142, which puts x = 2000 at page x 14850, half the sheet's width.
      const MapPt centred{(a.x + z.x) / 2 - static_cast<double>(area_w) / 2 / detail,
                          (a.y + z.y) / 2 - static_cast<double>(area_h) / 2 / detail};
      const MapView view{.from = centred, .scale = detail, .x0 = kMargin, .y0 = y0};
      sheet.boxes.push_back(Frame(kMargin, y0, area_w, area_h));
      for (const Placed* p : in) DrawBerth(sheet.boxes, *p, view);
      DrawLegend(sheet.boxes, legend);
      layout.pages.push_back(std::move(sheet));
    }
  }
}

// Joins the map's berths with that day's allocations and their vessels, and returns one draw per
// berth in the order the berths were loaded. Berths without an allocation are kept and drawn as
// free.
std::vector<BerthDraw> MapPrintDraws(const Context& ctx, store::Runner& runner,
                                     const store::MarinaScope& scope, std::string_view map_id,
                                     calendar::Date day, std::string_view lens) {
  std::vector<store::Berth> berths =
      store::LoadMapResources(ctx, runner, scope, map_id, true).berths;
  std::map<std::string, store::DayAllocation> by_berth;
  for (store::DayAllocation& a :
       store::DayAllocations(ctx, runner, scope, map_id, day, day, std::nullopt)) {
    if (a.allocation.resource_type != "berth") continue;
    // Leaves an existing entry alone, so of several allocations on one berth the first returned
    // decides its colour and vessel.
    by_berth.try_emplace(a.allocation.resource_id, std::move(a));
  }
  // A set, so that a vessel lying on two berths is asked for once. Allocations without a vessel
  // are left out, and the query is skipped when no IDs remain.
  std::set<std::string> vessel_ids;
  for (const auto& [berth, a] : by_berth) {
    if (!a.allocation.vessel_id.empty()) vessel_ids.insert(a.allocation.vessel_id);
  }
  std::map<std::string, store::Vessel> vessels;
  if (!vessel_ids.empty()) {
    for (store::Vessel& v : store::VesselsByIDs(
             ctx, runner, scope, std::vector<std::string>(vessel_ids.begin(), vessel_ids.end()))) {
      // Copied out first because v is moved from in the next statement.
      std::string id = v.id;
      vessels.emplace(std::move(id), std::move(v));
    }
  }
  std::vector<BerthDraw> draws;
  draws.reserve(berths.size());
  for (const store::Berth& b : berths) {
    BerthDraw draw{.code = b.code,
                   .rect = geo::Rect{.anchor = {b.anchor_x_cm, b.anchor_y_cm},
                                     .width = b.width_cm,
                                     .length = b.length_cm,
                                     .rotation = static_cast<geo::Angle>(b.rotation_dd)}};
    auto a = by_berth.find(b.id);
    const store::DayAllocation* alloc = a == by_berth.end() ? nullptr : &a->second;
    // Stays null for an allocation whose vessel is unset or was not found; the berth then shows as
    // occupied without a hull.
    const store::Vessel* vessel = nullptr;
    if (alloc != nullptr) {
      auto v = vessels.find(alloc->allocation.vessel_id);
      if (v != vessels.end()) vessel = &v->second;
    }
    if (vessel != nullptr) draw.vessel = *vessel;
    draw.fill = MapPrintFill(lens, alloc, vessel);
    draws.push_back(std::move(draw));
  }
  return draws;
}

// Prints one map for one day. Authorisation comes first, because it yields the scope that the
// later store reads depend on. An empty lens means "occupancy", an empty locale the marina's
// default and an empty date today in that scope; an unknown lens or a malformed date is a
// validation error.
Rendered Service::PrintMap(const Context& ctx, const Principal& p, std::string_view marina,
                           std::string_view map_id, std::string_view date,
                           std::string_view lens_text, std::string_view locale) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kMapView);
  std::string lens = lens_text.empty() ? "occupancy" : std::string(lens_text);
  if (std::find(std::begin(kMapPrintLenses), std::end(kMapPrintLenses), lens) ==
      std::end(kMapPrintLenses)) {
    throw auth::MakeValidationError("lens", "invalid");
  }
  store::Map map;
  try {
    map = store::GetMap(ctx, *d_.db, scope, map_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  store::Marina row = store::GetMarina(ctx, *d_.db, scope);
  std::string loc = locale.empty() ? row.default_locale : std::string(locale);
  Time now = Now();
  calendar::Date day;
  if (date.empty()) {
    day = calendar::Parse(Today(ctx, *d_.db, scope, now));
  } else {
    try {
      day = calendar::Parse(date);
    } catch (const Error&) {
      throw auth::MakeValidationError("date", "invalid");
    }
  }

  std::vector<BerthDraw> draws = MapPrintDraws(ctx, *d_.db, scope, map.id, day, lens);

  Marina header = MarinaHeader(ctx, *d_.db, scope, Keys());
  std::string map_name = I18nName(map.name.bytes(), loc);
  nlohmann::json view_json = {{"map_name", map_name}, {"date", day.String()}, {"lens", lens}};
  std::string view_text = view_json.dump();
  // MarinaJSON is already JSON text, so it is spliced in right after the opening brace. The
  // trailing comma is valid because view_json has three members of its own.
  view_text.insert(1, "\"marina\":" + MarinaJSON(header) + ",");
  std::optional<BuiltinSource> builtin = Builtin("map_print", loc);
  if (!builtin) throw Error(fmt::format("docs: no built-in for map_print"));
  std::string doc_locale = NormLocale(loc);
  // The lens was checked above, so an empty legend means the locale has no table. Changing
  // doc_locale here keeps the title, the legend and the render locale in one language.
  if (LensLegend(doc_locale, lens).empty()) doc_locale = "it";

  RenderInput in;
  in.kind = "map_print";
  in.source = builtin->source;
  in.view = DecodeSnapshot("MapPrintView", view_text);
  in.locale = doc_locale;
  // The document's day is the day shown on the map, while `at` carries the actual time of
  // printing.
  in.today = day.String();
  in.at = now;
  in.title = Title("map_print", doc_locale) + " " + map_name;
  in.author = row.name;
  const std::vector<LegendEntry>& legend = LensLegend(doc_locale, lens);
  // Captures locals by reference, so the hook must run before Render returns and must not be kept.
  // DrawMap in turn keeps pointers into `draws` while it runs.
  in.decorate = [&map, &draws, &legend](Layout& laid) {
    DrawMap(laid, map.width_cm, map.height_cm, draws, legend);
  };
  return Render(in);
}

}  // namespace vorlo::docs
