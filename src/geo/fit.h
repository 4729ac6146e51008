// Whether a vessel fits a place for a stay: a berth, a linear or surface mooring area, or a land
// resource. Blocking issues stop an allocation unless the caller records an override; warnings
// only inform. A pure function of its inputs: no storage, no clock, no errors.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "geo/plane.h"

namespace vorlo::geo::fit {

struct Vessel {
  Cm loa = 0;
  Cm beam = 0;
  std::optional<Cm> draft;
  std::optional<Cm> air_draft;
  std::string hull;  // "catamaran" and "trimaran" are multihulls
  std::optional<int64_t> power_required_a;
  std::optional<calendar::Date> insurance_until;  // last day of cover
  std::string support;  // the support needed on land ("cradle", "trailer", …); empty for none
  std::optional<int64_t> displacement_kg;
};

// "berth", "linear_area", "surface_area" or "land".
using TargetKind = std::string;

struct Target {
  TargetKind kind;
  Cm max_loa = 0;   // 0: no limit
  Cm max_beam = 0;  // 0: no limit
  Cm length = 0;
  Cm width = 0;
  std::optional<Cm> depth;
  std::optional<Cm> max_air_draft;
  bool multihull_ok = false;
  bool overhang_allowed = false;
  std::optional<int64_t> power_a;
  std::string land_kind;
  std::vector<std::string> supports;  // empty: any
  std::optional<int64_t> max_weight_kg;
};

struct Rules {
  Cm loa_tolerance = 0;
  Cm safety_clearance = 0;
  Cm depth_warn_margin = 0;
  int64_t waste_threshold_bp = 0;
};

struct Issue {
  std::string code;
  Cm limit = 0;
  Cm actual = 0;
  friend bool operator==(const Issue&, const Issue&) = default;
};

struct Result {
  bool ok = false;
  std::vector<Issue> blocking;  // sorted by code
  std::vector<Issue> warnings;  // sorted by code
  int64_t fill_bp = 0;
  bool overridable = false;
};

// Checks the vessel against the target for a stay whose last night is `last_night`.
Result Check(const Vessel& v, const Target& t, calendar::Date last_night, const Rules& rules);
// The share of the target's rectangle the vessel fills, in basis points (0..10000); a dynamic
// area always counts as filled.
int64_t FillBP(const Vessel& v, const Target& t);
bool IsMultihull(const std::string& hull);
// The land resources that carry a boat: "cradle" and "trailer_spot".
bool HoldsBoat(const std::string& land_kind);
// The worse of two results (a on a complete tie).
const Result& Worse(const Result& a, const Result& b);
std::vector<std::string> BlockingCodeList(const Result& r);
std::vector<std::string> WarningCodeList(const Result& r);

}  // namespace vorlo::geo::fit
