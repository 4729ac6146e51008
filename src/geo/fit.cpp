/*
 * Check compares a vessel with a place and gathers what it finds into blocking issues and
 * warnings, going on after the first problem so that the caller sees them together. Only an
 * invalid vessel or a land place that carries no boat ends it early. Unknown optional measurements
 * mostly skip their check. The lists are sorted at the end, so the order of the checks does not
 * show, and ok is derived from the finished blocking list. FillBP supplies the fill figure, and
 * Worse ranks two finished results.
 */
#include "geo/fit.h"

#include <algorithm>
#include <limits>

namespace vorlo::geo::fit {
namespace {

// Limits and tolerances come from records the office edits: sums saturate instead of wrapping.
Cm Plus(Cm a, Cm b) { return SaturatingAdd(a, b); }

std::vector<std::string> Codes(const std::vector<Issue>& issues) {
  std::vector<std::string> out;
  out.reserve(issues.size());
  for (const Issue& i : issues) out.push_back(i.code);
  return out;
}

}  // namespace

bool IsMultihull(const std::string& hull) { return hull == "catamaran" || hull == "trimaran"; }

bool HoldsBoat(const std::string& land_kind) {
  return land_kind == "cradle" || land_kind == "trailer_spot";
}

int64_t FillBP(const Vessel& v, const Target& t) {
  // Areas are answered before the size test, because their length and width may be left at zero.
  if (t.kind == "linear_area" || t.kind == "surface_area") return 10000;
  if (t.length < 1 || t.width < 1) return 0;
  // Four factors of up to 63 bits each: the products are taken in 128 bits and the quotient is
  // capped before it could leave them.
  UInt128 area = static_cast<UInt128>(t.length) * static_cast<uint64_t>(t.width);
  if (v.loa < 1 || v.beam < 1) return 0;
  UInt128 boat = static_cast<UInt128>(v.loa) * static_cast<uint64_t>(v.beam);
  // Besides capping the result, this ensures boat < area below, so area stays above zero when both
  // are shifted.
  if (boat >= area) return 10000;
  // Sizes of kilometres squared and beyond (no real place) would overflow boat·10^4; both are
  // scaled down alike, which keeps the ratio to far better than a basis point.
  while (boat > (~static_cast<UInt128>(0)) / 10000) {
    boat >>= 16;
    area >>= 16;
  }
  const UInt128 num = boat * 10000;
  UInt128 q = num / area;
  const UInt128 r = num % area;
  // Rounds half to even. A 1000 x 300 boat in a 1200 x 400 berth gives 300000 * 10000 / 480000 =
  // 6250 exactly, with no remainder.
  if (2 * r > area || (2 * r == area && (q & 1) != 0)) ++q;
  return static_cast<int64_t>(std::min<UInt128>(q, 10000));
}

Result Check(const Vessel& v, const Target& t, calendar::Date last_night, const Rules& rules) {
  Result res;
  // The result keeps its defaults here, so ok and overridable are both false: a vessel without a
  // size cannot be forced through.
  if (v.loa < 1 || v.beam < 1) {
    res.blocking.push_back({"vessel_invalid", 0, 0});
    return res;
  }
  // Nothing is measured for such a place, so fill_bp stays 0 and even missing insurance is not
  // reported.
  if (t.kind == "land" && !HoldsBoat(t.land_kind)) {
    res.ok = true;
    res.overridable = true;
    return res;
  }
  if (t.max_loa > 0) {
    // With max_loa 1200 and a tolerance of 50, a vessel of 1250 gets the overhang warning and 1251
    // is blocked. overhang_allowed silences the warning but does not lift the block.
    const Cm limit = Plus(t.max_loa, rules.loa_tolerance);
    if (v.loa > limit) {
      res.blocking.push_back({"loa_exceeds", limit, v.loa});
    } else if (v.loa > t.max_loa && !t.overhang_allowed) {
      res.warnings.push_back({"overhang", t.max_loa, v.loa});
    }
  }
  if (t.max_beam > 0 && v.beam > t.max_beam) {
    res.blocking.push_back({"beam_exceeds", t.max_beam, v.beam});
  }
  if (v.draft && t.depth) {
    // The issues carry the needed depth, not the draft. With clearance and warning margin both 30,
    // a draft of 250 needs 280: depths from 280 to 309 warn, and 310 passes silently.
    const Cm need = Plus(*v.draft, rules.safety_clearance);
    if (*t.depth < need) {
      res.blocking.push_back({"draft_exceeds", *t.depth, need});
    } else if (*t.depth < Plus(need, rules.depth_warn_margin)) {
      res.warnings.push_back({"depth_near_limit", *t.depth, need});
    }
  }
  if (v.air_draft && t.max_air_draft && *v.air_draft > *t.max_air_draft) {
    res.blocking.push_back({"air_draft_exceeds", *t.max_air_draft, *v.air_draft});
  }
  if (IsMultihull(v.hull) && !t.multihull_ok) {
    res.blocking.push_back({"multihull_not_allowed", 0, 0});
  }
  // Remembered separately because a refused support is the one blocking issue found here that also
  // clears overridable.
  bool support_refused = false;
  if (!v.support.empty() && !t.supports.empty() &&
      std::find(t.supports.begin(), t.supports.end(), v.support) == t.supports.end()) {
    res.blocking.push_back({"support_not_allowed", 0, 0});
    support_refused = true;
  }
  if (v.displacement_kg && t.max_weight_kg && *v.displacement_kg > *t.max_weight_kg) {
    res.blocking.push_back({"weight_exceeds", 0, 0});
  }
  res.fill_bp = FillBP(v, t);
  // Only berths are judged for wasted space. A threshold of 0 turns the warning off, since the
  // fill is never negative.
  if (t.kind == "berth" && res.fill_bp < rules.waste_threshold_bp) {
    res.warnings.push_back({"fill_below_threshold", 0, 0});
  }
  // An unknown supply counts as too little, unlike an unknown depth, which is skipped.
  if (t.kind != "land" && v.power_required_a && *v.power_required_a > 0 &&
      (!t.power_a || *t.power_a < *v.power_required_a)) {
    res.warnings.push_back({"power_insufficient", 0, 0});
  }
  if (!v.insurance_until) {
    // Cover ending on the last night itself is enough.
    res.warnings.push_back({"insurance_missing", 0, 0});
  } else if (v.insurance_until->Before(last_night)) {
    res.warnings.push_back({"insurance_expires_in_period", 0, 0});
  }
  const auto by_code = [](const Issue& a, const Issue& b) { return a.code < b.code; };
  // A code enters its list at most once, so sorting by code alone gives a fixed order.
  std::sort(res.blocking.begin(), res.blocking.end(), by_code);
  std::sort(res.warnings.begin(), res.warnings.end(), by_code);
  res.ok = res.blocking.empty();
  res.overridable = !support_refused;
  return res;
}

// Compares by ok, then the number of blocking issues, then the number of warnings, then the lower
// fill; a later key counts only when the earlier ones tie. It returns a reference to one of its
// arguments, so both must outlive the use of the result.
const Result& Worse(const Result& a, const Result& b) {
  if (a.ok != b.ok) return a.ok ? b : a;
  if (a.blocking.size() != b.blocking.size()) {
    return a.blocking.size() > b.blocking.size() ? a : b;
  }
  if (a.warnings.size() != b.warnings.size()) {
    return a.warnings.size() > b.warnings.size() ? a : b;
  }
  if (a.fill_bp != b.fill_bp) return a.fill_bp < b.fill_bp ? a : b;
  return a;
}

std::vector<std::string> BlockingCodeList(const Result& r) { return Codes(r.blocking); }
std::vector<std::string> WarningCodeList(const Result& r) { return Codes(r.warnings); }

}  // namespace vorlo::geo::fit
