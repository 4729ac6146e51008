// Validation of a whole harbour map. Every element is examined and every finding becomes one
// issue with a stable code; errors mean the map must not be stored, warnings are advice shown
// beside the stored map. ValidateMap never fails and only reads the map; any number of calls
// may run at the same time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "geo/elements.h"

namespace vorlo::geo {

inline constexpr int kDefaultElementLimit = 20000;

// The validation view of one map document.
struct Map {
  Cm width = 0;   // the map covers x in 0..width and y in 0..height, edges included
  Cm height = 0;
  Cm grid = 0;    // the drawing grid; not read
  std::vector<Polygon> water;
  std::vector<Polygon> land;
  Polygon concession;  // empty when the map has none
  std::vector<Structure> structures;
  std::vector<Berth> berths;
  std::vector<DynamicArea> areas;
  std::vector<LandResource> land_resources;
  std::vector<Pedestal> pedestals;
  std::vector<Decoration> decorations;
};

// Structures, berths, dynamic areas, land resources, pedestals and decorations.
int64_t ElementCount(const Map& m);

struct Issue {
  std::string code;
  std::string severity;  // "error" or "warning"
  std::string kind;      // "map", "structure", "pedestal", "berth", "dynamic_area", …
  std::vector<Ref> refs;
  std::string field;     // as the map document names it in the API; may be empty
  std::map<std::string, int64_t> params;
  friend bool operator==(const Issue&, const Issue&) = default;
};

struct Report {
  std::vector<Issue> errors;    // sorted by code, then references, then field
  std::vector<Issue> warnings;  // sorted the same way
  bool OK() const { return errors.empty(); }
};

// Validates the map with the marina's LOA tolerance and an element limit (0 or less means
// 20000). A map over the limit gets the single error "too_many_elements" and nothing else.
Report ValidateMap(Cm loa_tolerance, int64_t element_limit, const Map& m);

// Whether a "symbol" decoration may show the named symbol of the illustration kit.
bool ValidAsset(const std::string& name);

}  // namespace vorlo::geo
