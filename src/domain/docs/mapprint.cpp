// The map print: one harbour map on one day as a one-page PDF, through the ordinary render road
// with the built-in "map_print" template, the drawing added by a draw hook after layout.
#include "domain/docs/mapprint.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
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

constexpr std::string_view kMapPrintLenses[] = {"occupancy", "contract_type", "vessel_type"};
constexpr int kFreeGrey = 245;

// Path text pieces: a point is its two coordinates, a curve its control and end points.
std::string PathPt(double u, double v) { return PathNum(u) + " " + PathNum(v); }
std::string PathQ(double cu, double cv, double u, double v) {
  return "Q" + PathPt(cu, cv) + " " + PathPt(u, v);
}

enum class HullShape { kPointed, kTransom };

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
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) return 0;
  return v;
}

int MapPrintFill(std::string_view lens, const store::DayAllocation* a,
                 const store::Vessel* vessel) {
  if (a == nullptr) return kFreeGrey;
  if (lens == "contract_type") {
    if (a->allocation.kind == "owner" || a->contract_kind == "charter") return 120;
    if (a->contract_term == "annual") return 150;
    if (a->contract_term == "seasonal") return 180;
    return 210;
  }
  if (lens == "vessel_type") {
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

std::string VesselPath(int64_t loa_cm, int64_t beam_cm, std::string_view hull_type) {
  if (loa_cm <= 0 || beam_cm <= 0) return "";
  const auto d = static_cast<double>(loa_cm), e = static_cast<double>(beam_cm);
  const double f = e / 2;
  if (hull_type == "rib") {
    const double m = std::max(0.18 * e, 1.0);
    return HullPath(HullShape::kTransom, 0, d, 0, f, 1, 0.65) + " " +
           HullPath(HullShape::kTransom, m, d - 1.5 * m, 0, f - m, 1, 0.65);
  }
  if (hull_type == "gozzo") return HullPath(HullShape::kPointed, 0, d, 0, f, 0, 0.5);
  if (hull_type == "catamaran" || hull_type == "trimaran") {
    const bool cat = hull_type == "catamaran";
    const double g = (cat ? 0.26 : 0.2) * e;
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

void DrawMap(Layout& layout, int64_t map_width_cm, int64_t map_height_cm,
             const std::vector<BerthDraw>& berths, const std::vector<LegendEntry>& legend) {
  if (layout.pages.empty()) layout.pages.emplace_back();
  std::vector<Box>& boxes = layout.pages.front().boxes;
  int64_t t = 0;
  for (const Box& b : boxes) {
    if (b.y < 14850) t = std::max(t, b.y + b.h);
  }
  const int64_t x0 = 2000, y0 = t + 500;
  int64_t w = map_width_cm, h = map_height_cm;
  if (w < 1 || h < 1) {
    w = 1;
    h = 1;
    for (const BerthDraw& b : berths) {
      for (const geo::Point& c : geo::Corners(b.rect)) {
        w = std::max(w, c.x);
        h = std::max(h, c.y);
      }
    }
  }
  // The map fills the available height when it is relatively taller, else the width.
  int64_t n = 17000, d = w;
  if (w * (24700 - t) < h * 17000) {
    n = 24700 - t;
    d = h;
  }
  const double scale = static_cast<double>(n) / static_cast<double>(d);
  auto page = [&](double x, double y) {
    return std::pair<int64_t, int64_t>{x0 + RoundHalfEven(x * scale),
                                       y0 + RoundHalfEven(y * scale)};
  };
  Box frame;
  frame.kind = "cell";
  frame.x = x0;
  frame.y = y0;
  frame.w = w * n / d;
  frame.h = h * n / d;
  boxes.push_back(frame);
  for (const BerthDraw& b : berths) {
    const auto corners = geo::Corners(b.rect);
    Box poly;
    poly.kind = "polygon";
    poly.fill = b.fill;
    double cx = 0, cy = 0;
    for (const geo::Point& c : corners) {
      poly.points.push_back(page(static_cast<double>(c.x), static_cast<double>(c.y)));
      cx += static_cast<double>(c.x) / 4;
      cy += static_cast<double>(c.y) / 4;
    }
    boxes.push_back(std::move(poly));
    if (b.vessel) {
      const double theta = static_cast<double>(b.rect.rotation) / 10 * std::numbers::pi / 180;
      const double cos_t = std::cos(theta), sin_t = std::sin(theta);
      const auto ax = static_cast<double>(b.rect.anchor.x);
      const auto ay = static_cast<double>(b.rect.anchor.y);
      const double mid = static_cast<double>(b.rect.length + b.vessel->loa_cm) / 2;
      for (const auto& shape :
           PathPolygons(VesselPath(b.vessel->loa_cm, b.vessel->beam_cm, b.vessel->hull_type))) {
        Box hull;
        hull.kind = "polygon";
        hull.fill = 255;
        for (const auto& [u, v] : shape) {
          const double a = mid - u;
          hull.points.push_back(page(ax + a * cos_t - v * sin_t, ay + a * sin_t + v * cos_t));
        }
        boxes.push_back(std::move(hull));
      }
    }
    const auto [px, py] = page(cx, cy);
    Box code;
    code.kind = "text";
    code.text = b.code;
    code.style.size = 50;
    code.h = 200;
    code.w = docengine::layout::TextWidth(b.code, false, false, 50);
    code.x = px - code.w / 2;
    code.y = py - 100;
    boxes.push_back(std::move(code));
  }
  int64_t x = 2000;
  for (const LegendEntry& e : legend) {
    Box swatch;
    swatch.kind = "polygon";
    swatch.fill = static_cast<int>(std::strtol(e.grey.c_str(), nullptr, 10));
    swatch.points = {{x, 26200}, {x + 400, 26200}, {x + 400, 26600}, {x, 26600}};
    boxes.push_back(std::move(swatch));
    Box label;
    label.kind = "text";
    label.text = e.label;
    label.style.size = 80;
    label.h = 400;
    label.w = docengine::layout::TextWidth(e.label, false, false, 80);
    label.x = x + 550;
    label.y = 26200;
    boxes.push_back(label);
    x += label.w + 1150;
  }
}

std::vector<BerthDraw> MapPrintDraws(const Context& ctx, store::Runner& runner,
                                     const store::MarinaScope& scope, std::string_view map_id,
                                     calendar::Date day, std::string_view lens) {
  std::vector<store::Berth> berths =
      store::LoadMapResources(ctx, runner, scope, map_id, true).berths;
  std::map<std::string, store::DayAllocation> by_berth;
  for (store::DayAllocation& a :
       store::DayAllocations(ctx, runner, scope, map_id, day, day, std::nullopt)) {
    if (a.allocation.resource_type != "berth") continue;
    by_berth.try_emplace(a.allocation.resource_id, std::move(a));
  }
  std::set<std::string> vessel_ids;
  for (const auto& [berth, a] : by_berth) {
    if (!a.allocation.vessel_id.empty()) vessel_ids.insert(a.allocation.vessel_id);
  }
  std::map<std::string, store::Vessel> vessels;
  if (!vessel_ids.empty()) {
    for (store::Vessel& v : store::VesselsByIDs(
             ctx, runner, scope, std::vector<std::string>(vessel_ids.begin(), vessel_ids.end()))) {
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
  view_text.insert(1, "\"marina\":" + MarinaJSON(header) + ",");
  std::optional<BuiltinSource> builtin = Builtin("map_print", loc);
  if (!builtin) throw Error(fmt::format("docs: no built-in for map_print"));
  std::string doc_locale = NormLocale(loc);
  if (LensLegend(doc_locale, lens).empty()) doc_locale = "it";

  RenderInput in;
  in.kind = "map_print";
  in.source = builtin->source;
  in.view = DecodeSnapshot("MapPrintView", view_text);
  in.locale = doc_locale;
  in.today = day.String();
  in.at = now;
  in.title = Title("map_print", doc_locale) + " " + map_name;
  in.author = row.name;
  const std::vector<LegendEntry>& legend = LensLegend(doc_locale, lens);
  in.decorate = [&map, &draws, &legend](Layout& laid) {
    DrawMap(laid, map.width_cm, map.height_cm, draws, legend);
  };
  return Render(in);
}

}  // namespace vorlo::docs
