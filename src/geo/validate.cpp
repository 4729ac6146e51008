/*
 * Runs the map checks in a fixed order and gathers their findings into one sorted report.
 * ValidateMap creates a Validator for the call, and its methods share lookup tables, polygon flags
 * and two issue lists. Structures and pedestals are registered before the berths and areas that
 * refer to them, and the results of the berth, area and land checks are handed on to the overlap
 * check. Finish comes last because it moves the issue lists out.
 */
#include "geo/validate.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "geo/validator.h"

namespace vorlo::geo {

namespace {

// The set is built on the first call and shared afterwards; the language makes that first
// initialisation safe under concurrent calls.
const std::unordered_set<std::string>& KitAssets() {
  static const std::unordered_set<std::string> assets{
      "harbour_office", "fuel_station", "toilets",      "showers",          "laundry",
      "travel_lift",    "crane",        "slipway",      "light_red",        "light_green",
      "lighthouse",     "fire_hydrant", "waste_collection", "waste_oil",    "pump_out",
      "parking",        "entrance",     "bar",          "restaurant"};
  return assets;
}

}  // namespace

bool ValidAsset(const std::string& name) { return KitAssets().count(name) != 0; }

int64_t ElementCount(const Map& m) {
  return static_cast<int64_t>(m.structures.size() + m.berths.size() + m.areas.size() +
                              m.land_resources.size() + m.pedestals.size() +
                              m.decorations.size());
}

Report ValidateMap(Cm loa_tolerance, int64_t element_limit, const Map& m) {
  if (element_limit <= 0) element_limit = kDefaultElementLimit;
  const int64_t count = ElementCount(m);
  // The count is tested before any check runs, so an oversized map costs no more than adding up
  // six sizes. Exactly the limit still passes.
  if (count > element_limit) {
    Report r;
    r.errors.push_back({"too_many_elements", "error", "map", {}, "",
                        {{"count", count}, {"max", element_limit}}});
    return r;
  }
  internal::Validator v(loa_tolerance, m);
  v.CheckMapSize();
  // Must precede CheckBerths, which reads the water flags set here.
  v.MapPolygons();
  v.CheckStructures();
  v.CheckPedestals();
  const std::vector<bool> berths_ok = v.CheckBerths();
  const internal::AreaShapes areas = v.CheckAreas();
  const std::vector<bool> land_ok = v.CheckLand();
  v.CheckDecorations();
  v.CheckCodes();
  v.CheckOverlaps(berths_ok, land_ok, areas);
  v.CheckLinks();
  return v.Finish();
}

namespace internal {

// Any severity other than "error" lands among the warnings.
void Validator::Add(Issue issue) {
  (issue.severity == "error" ? errors_ : warnings_).push_back(std::move(issue));
}

void Validator::Err(const std::string& code, const std::string& kind, const std::string& field,
                    std::vector<Ref> refs, std::map<std::string, int64_t> params) {
  Add({code, "error", kind, std::move(refs), field, std::move(params)});
}

void Validator::Warn(const std::string& code, const std::string& kind, const std::string& field,
                     std::vector<Ref> refs, std::map<std::string, int64_t> params) {
  Add({code, "warning", kind, std::move(refs), field, std::move(params)});
}

// The edges belong to the map, so a box ending exactly at the width or height is inside.
bool Validator::InMap(const Box& b) const {
  return b.min.x >= 0 && b.min.y >= 0 && b.max.x <= m_.width && b.max.y <= m_.height;
}

const Structure* Validator::FindStructure(const Ref& ref) const {
  const auto it = structures_.find(ref);
  return it == structures_.end() ? nullptr : it->second;
}

const Pedestal* Validator::FindPedestal(const Ref& ref) const {
  const auto it = pedestals_.find(ref);
  return it == pedestals_.end() ? nullptr : it->second;
}

void Validator::CheckMapSize() {
  // From 1 metre to 5 kilometres, both ends included.
  const auto ok = [](Cm v) { return v >= 100 && v <= 500000; };
  if (!ok(m_.width) || !ok(m_.height)) Err("invalid_geometry", "map", "width_cm", {});
}

void Validator::MapPolygons() {
  water_valid_.reserve(m_.water.size());
  for (std::size_t i = 0; i < m_.water.size(); ++i) {
    // One flag per water polygon at the same index, so that BerthWarnings can skip the invalid
    // ones.
    water_valid_.push_back(IsValidPolygon(m_.water[i]));
    if (!water_valid_.back()) {
      Err("invalid_geometry", "map", fmt::format("water_polygons[{}]", i), {});
    }
  }
  for (std::size_t i = 0; i < m_.land.size(); ++i) {
    if (!IsValidPolygon(m_.land[i])) {
      Err("invalid_geometry", "map", fmt::format("land_polygons[{}]", i), {});
    }
  }
  if (!m_.concession.empty() && !IsValidPolygon(m_.concession)) {
    Err("invalid_geometry", "map", "concession_outline", {});
  }
}

// Codes must be unique within three separate spaces. Berths, dynamic areas and land resources
// share one, so a berth and an area may not both be "A1", while a berth and a pedestal may.
void Validator::CheckCodes() {
  struct Owner {
    Ref ref;
    std::string kind;
  };
  std::unordered_map<std::string, Owner> structures, places, pedestals;
  const auto visit = [this](std::unordered_map<std::string, Owner>& space,
                            const std::string& code, const Ref& ref, const char* kind) {
    // The first owner stays in the table. Three elements with one code therefore give two issues,
    // first with second and first with third, both under the kind of the first.
    const auto [it, fresh] = space.try_emplace(code, Owner{ref, kind});
    if (!fresh) Err("duplicate_code", it->second.kind, "code", {it->second.ref, ref});
  };
  for (const auto& s : m_.structures) visit(structures, s.code, s.ref, "structure");
  for (const auto& b : m_.berths) visit(places, b.code, b.ref, "berth");
  for (const auto& a : m_.areas) visit(places, a.code, a.ref, "dynamic_area");
  for (const auto& l : m_.land_resources) visit(places, l.code, l.ref, "land_resource");
  for (const auto& p : m_.pedestals) visit(pedestals, p.code, p.ref, "pedestal");
}

// Collects the references berths make and warns about pedestals that none of them names.
void Validator::CheckLinks() {
  std::unordered_set<Ref> linked;
  for (const auto& b : m_.berths) {
    if (!b.pedestal.empty()) linked.insert(b.pedestal);
  }
  for (const auto& p : m_.pedestals) {
    if (linked.count(p.ref) == 0) Warn("pedestal_unlinked", "pedestal", "", {p.ref});
  }
}

Report Validator::Finish() {
  // Orders by code, then references, then field. Issues equal in all three keep the order in which
  // they were found, because the sort is stable, so the same map gives the same report.
  const auto less = [](const Issue& a, const Issue& b) {
    if (a.code != b.code) return a.code < b.code;
    if (a.refs != b.refs) {
      return std::lexicographical_compare(a.refs.begin(), a.refs.end(), b.refs.begin(),
                                          b.refs.end());
    }
    return a.field < b.field;
  };
  std::stable_sort(errors_.begin(), errors_.end(), less);
  std::stable_sort(warnings_.begin(), warnings_.end(), less);
  return Report{std::move(errors_), std::move(warnings_)};
}

}  // namespace internal
}  // namespace vorlo::geo
