// Rule selection and base amounts: the engine state of one quote, the dimensions a stay is
// priced by, length rounding and the base amount of a rule for each basis.
#include "pricing/engine.h"

#include <algorithm>
#include <limits>

#include "pricing/arith.h"

namespace vorlo::pricing {

// `items` and `rules` hold pointers into `cat`, so they are filled after the catalogue has been
// moved in, and its vectors must not change afterwards.
Engine::Engine(Input input, Catalog catalog) : in(std::move(input)), cat(std::move(catalog)) {
  settings = cat.price_list.settings;
  if (settings.dimension_source.empty()) settings.dimension_source = "vessel";
  // The default applies only when both step and mode are unset.
  if (settings.length_rounding.step_cm == 0 && settings.length_rounding.mode.empty()) {
    settings.length_rounding = {10, "up"};
  }
  for (const auto& item : cat.items) {
    auto [it, inserted] = items.emplace(item.id, &item);
    // For a repeated id the item with the lowest code wins, whatever the catalogue order.
    if (!inserted && item.code < it->second->code) it->second = &item;
  }
  periods = PeriodIndex(cat.price_list.periods);
  channel = in.channel.empty() ? "desk" : in.channel;
  rules.reserve(cat.rules.size());
  for (const auto& r : cat.rules) rules.push_back(&r);
  // SelectBase takes the first rule that prices and ApplyDiscounts breaks ties by position, so
  // this order affects prices. Rules that compare equal keep their catalogue order.
  std::stable_sort(rules.begin(), rules.end(),
                   [](const Rule* a, const Rule* b) { return RuleCmp(*a, *b) < 0; });
}

const Item* Engine::FindItem(const std::string& id) const {
  auto it = items.find(id);
  return it == items.end() ? nullptr : it->second;
}

// Only the period depends on the night. The context points at the engine's own group ids and must
// not outlive it.
RuleContext Engine::CtxAt(Date night) const {
  return RuleContext{in.contract_type,      in.resource.category, &in.resource.group_ids, channel,
                     in.customer_category, periods.Of(night)};
}

Dims Engine::ResolveDims() const {
  bool vessel = in.vessel.has_value() && in.vessel->loa_cm > 0;
  bool berth = in.resource.length_cm > 0;
  const auto& src = settings.dimension_source;
  if (src == "max") {
    if (vessel && berth) {
      // Each dimension is taken on its own: a vessel of 1200 × 400 at a berth of 1000 × 450 is
      // priced as 1200 × 450.
      return {true, "max", std::max(in.vessel->loa_cm, in.resource.length_cm),
              std::max(in.vessel->beam_cm, in.resource.width_cm)};
    }
    if (vessel) return {true, "vessel", in.vessel->loa_cm, in.vessel->beam_cm};
    if (berth) return {true, "berth", in.resource.length_cm, in.resource.width_cm};
    return {};
  }
  if (src == "berth") {
    // No fallback to the vessel here: a berth without a length leaves the dimensions unresolved.
    if (berth) return {true, "berth", in.resource.length_cm, in.resource.width_cm};
    return {};
  }
  // Any other source value is treated as "vessel".
  if (vessel) return {true, "vessel", in.vessel->loa_cm, in.vessel->beam_cm};
  return {};
}

// With step 10, 1234 becomes 1240 when rounding up and 1230 with "half_even".
int64_t RoundLength(int64_t value, int64_t step, std::string_view mode) {
  if (step < 1) step = 1;
  if (mode == "half_even") return arith::Mul(arith::MulDiv(value, 1, step), step);
  int64_t q = value / step;
  int64_t r = value % step;
  // Division truncates toward zero, which for a negative value is already up.
  if (r > 0) ++q;
  return arith::Mul(q, step);
}

int64_t Engine::Round(UnitPrice& up, int64_t value) const {
  const auto& lr = settings.length_rounding;
  int64_t out = RoundLength(value, lr.step_cm, lr.mode);
  // Only roundings that changed the value are recorded, with the step really used.
  if (out != value) up.rounded.push_back({value, out, std::max<int64_t>(lr.step_cm, 1)});
  return out;
}

int64_t Area(int64_t unit_cents, int64_t length, int64_t width) {
  // Two negative lengths would multiply into a plausible area, so signs are checked before the
  // product.
  if (length < 0 || width < 0) arith::Overflow();
  return arith::MulDiv(unit_cents, arith::Mul(length, width), 10000);
}

// `up` may be partly filled even when no price results, so each rule tried needs a fresh one. A
// missing amount is reported before missing dimensions.
AmountStatus Engine::UnitAmount(const Rule& r, int64_t qty, UnitPrice& up) const {
  const auto& b = r.basis;
  if (b == "flat") {
    if (!r.amount_cents) return AmountStatus::kNoAmount;
    up.amount = r.amount_cents->value();
    return AmountStatus::kPriced;
  }
  if (b == "per_meter") {
    if (!r.unit_cents) return AmountStatus::kNoAmount;
    if (!dims.ok) return AmountStatus::kNoDims;
    // The length is in centimetres and the price per metre: 1500 × 1240 / 100 = 18600.
    up.amount = arith::MulDiv(r.unit_cents->value(), Round(up, dims.l), 100);
    return AmountStatus::kPriced;
  }
  if (b == "per_m2") {
    if (!r.unit_cents) return AmountStatus::kNoAmount;
    if (!dims.ok) return AmountStatus::kNoDims;
    int64_t l = Round(up, dims.l);
    int64_t beam = dims.b;
    const auto& ratio = settings.min_beam_ratio;
    if (ratio && ratio->num > 0 && ratio->den > 0) {
      if (l > std::numeric_limits<int64_t>::max() / ratio->num) arith::Overflow();
      // The minimum follows the rounded length and is itself rounded below: length 1240 at 1/3
      // gives 413, and with step 10 upwards a beam of 380 is priced as 420.
      int64_t min = arith::MulDiv(l, ratio->num, ratio->den);
      if (beam < min) {
        up.min_beam = std::make_pair(beam, min);
        beam = min;
      }
    }
    beam = Round(up, beam);
    up.amount = Area(r.unit_cents->value(), l, beam);
    return AmountStatus::kPriced;
  }
  if (b == "per_m2_berth") {
    if (!r.unit_cents) return AmountStatus::kNoAmount;
    // Uses the berth's own size whatever the dimension source says.
    if (in.resource.length_cm <= 0 || in.resource.width_cm <= 0) return AmountStatus::kNoDims;
    int64_t l = Round(up, in.resource.length_cm);
    int64_t w = Round(up, in.resource.width_cm);
    up.amount = Area(r.unit_cents->value(), l, w);
    return AmountStatus::kPriced;
  }
  if (b == "metered") {
    if (!r.unit_cents) return AmountStatus::kNoAmount;
    // The quantity is in thousandths: 2500 at 30 cents gives 75.
    up.amount = arith::MulDiv(qty, r.unit_cents->value(), 1000);
    return AmountStatus::kPriced;
  }
  if (b == "per_berth") {
    const auto& cat_code = in.resource.category;
    if (!cat_code.empty()) {
      // An amount for the berth's category goes before the rule's general amount.
      auto it = r.amounts.find(cat_code);
      if (it != r.amounts.end()) {
        up.amount = it->second.value();
        return AmountStatus::kPriced;
      }
    }
    if (!r.amount_cents) return AmountStatus::kNoAmount;
    up.amount = r.amount_cents->value();
    return AmountStatus::kPriced;
  }
  if (b == "length_band") {
    if (!dims.ok) {
      if (!r.amount_cents) return AmountStatus::kNoDims;
      up.amount = r.amount_cents->value();
      return AmountStatus::kPriced;
    }
    for (const auto& band : cat.price_list.bands) {
      // The first band that is long enough wins, so bands must be listed from short to long. With
      // limits 1000 and 1200, a length of 1200 falls in the second. The length compared is not
      // rounded.
      if (band.max_cm && *band.max_cm < dims.l) continue;
      up.band = band.code;
      up.band_length = dims.l;
      auto it = r.amounts.find(band.code);
      if (it != r.amounts.end()) {
        up.amount = it->second.value();
        return AmountStatus::kPriced;
      }
      // Without an amount for this band the general one applies; longer bands are not tried. The
      // band code stays in `up` for the error SelectBase raises.
      if (!r.amount_cents) return AmountStatus::kNoAmount;
      up.amount = r.amount_cents->value();
      return AmountStatus::kPriced;
    }
    if (!r.amount_cents) return AmountStatus::kNoBand;
    up.amount = r.amount_cents->value();
    return AmountStatus::kPriced;
  }
  return AmountStatus::kNoAmount;
}

// Walks the rules in order and returns the first that yields a price, not the cheapest; a matching
// rule that cannot price is passed over. `units` must not be empty, as the error path reads its
// first entry.
UnitPrice Engine::SelectBase(const Item& item, std::span<const std::string_view> units,
                             Date night, int64_t qty) const {
  RuleContext ctx = CtxAt(night);
  auto acceptable = [&](const Rule& r) {
    if (!r.active || r.stage != "base" || r.item_id != item.id) return false;
    return std::find(units.begin(), units.end(), std::string_view(r.unit)) != units.end();
  };
  // Counted in a pass of its own, because the second loop stops at the first price.
  int candidates = 0;
  bool any = false;
  for (const Rule* r : rules) {
    if (!acceptable(*r)) continue;
    any = true;
    if (Matches(r->scope, ctx)) ++candidates;
  }
  int worst = 0;
  std::string blame;
  std::string band;
  for (const Rule* r : rules) {
    if (!acceptable(*r) || !Matches(r->scope, ctx)) continue;
    UnitPrice up;
    up.rule = r;
    AmountStatus st = UnitAmount(*r, qty, up);
    if (st == AmountStatus::kPriced) {
      up.candidates = candidates;
      return up;
    }
    int s = static_cast<int>(st);
    if (st == AmountStatus::kNoDims && blame.empty()) {
      blame = (r->basis == "per_m2_berth" || settings.dimension_source == "berth") ? "resource"
                                                                                  : "vessel";
    }
    if (st == AmountStatus::kNoAmount && !up.band.empty() && band.empty()) band = up.band;
    // Relies on the numeric order of AmountStatus: missing dimensions outrank a missing band,
    // which outranks a missing amount.
    worst = std::max(worst, s);
  }
  if (worst == 3) throw MakeInputError(blame, "dimensions_required");
  NoPriceError e;
  e.item_id = item.id;
  e.contract_type = in.contract_type;
  e.night = night;
  e.unit = std::string(units.front());
  e.category = in.resource.category;
  if (worst == 2) {
    e.reason = "no_band";
  } else if (worst == 1) {
    e.reason = "no_amount";
    e.band = band;
  } else {
    // Tells rules that exist but do not match this stay from an item with no active base rule in
    // these units.
    e.reason = any ? "no_rule" : "unit_missing";
  }
  throw MakeError(std::move(e));
}

bool IsNoPriceOrDims(const Error& e) {
  if (errors::Is(e, kErrNoPrice)) return true;
  const auto* ie = errors::As<InputError>(e);
  // Other input errors do not count, only this code.
  return ie != nullptr && ie->code == "dimensions_required";
}

// With step 100, 1250 becomes 1200 and 1350 becomes 1400, ties going to the even multiple.
int64_t RoundToStep(int64_t amount, int64_t step) {
  return arith::Mul(arith::MulDiv(amount, 1, step), step);
}

}  // namespace vorlo::pricing
