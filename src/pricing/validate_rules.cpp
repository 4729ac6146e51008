// Price-list validation of the rules by stage, of the coverage of every served contract type
// by a base rule in the unit the engine will price it by, and of competing base rules.
#include <algorithm>

#include "pricing/engine.h"
#include "pricing/rules.h"
#include "pricing/validator.h"

namespace vorlo::pricing {
namespace {

// An unset amount counts as in range, since whether it is required is a separate check. Both
// bounds are inclusive.
bool OutOfAmountRange(const std::optional<Cents>& c, int64_t lo, int64_t hi) {
  return c && (c->value() < lo || c->value() > hi);
}

}  // namespace

// Does the checks shared by all stages, then hands over by stage. A rule with an unknown stage
// gets no further checks, because its other fields cannot be judged.
void Validator::RuleChecks(const Rule& r) {
  auto ref = [&](std::string field) { return IssueRef{"rule", r.id, std::move(field)}; };
  if (r.priority < -1000 || r.priority > 1000) Add("amount_out_of_range", "error", ref("priority"));
  for (const auto& ct : r.scope.contract_types) {
    if (!KnownContractType(ct)) {
      Add("contract_type_unknown", "error", ref("scope.contract_types"), {{"contract_type", ct}});
    }
  }
  // A scope may name only periods defined in this same price list.
  for (const auto& p : r.scope.periods) {
    bool known = std::any_of(cat.price_list.periods.begin(), cat.price_list.periods.end(),
                             [&](const RatePeriod& rp) { return rp.code == p; });
    if (!known) Add("period_code_unknown", "error", ref("scope.periods"), {{"period", p}});
  }
  if (r.stage == "base") {
    BaseRule(r);
  } else if (r.stage == "modifier" || r.stage == "discount") {
    EffectRule(r);
  } else {
    Add("rule_basis_invalid", "error", ref("stage"));
  }
}

// An unknown item does not stop the checks. Each later test that needs the item guards against
// null, so the rest of the rule is still reported in the same run.
void Validator::BaseRule(const Rule& r) {
  auto ref = [&](std::string field) { return IssueRef{"rule", r.id, std::move(field)}; };
  const Item* item = FindItem(r.item_id);
  if (item == nullptr) {
    // An inactive rule may point to an inactive item without an issue.
    Add("rule_item_unknown", "error", ref("item_id"), {{"item_id", r.item_id}});
  } else if (r.active && !item->active) {
    Add("rule_item_inactive", "error", ref("item_id"), {{"item_id", r.item_id}});
  }
  // The branches exclude each other, so a unit is judged by one of them: rental units go to
  // RentalRule, "stay" is refused for berth fees, and "season" needs a season window in the
  // settings.
  if (OneOf(r.unit, {"hour", "half_day", "day"})) {
    RentalRule(r, item);
  } else if (!OneOf(r.unit, {"night", "week", "month", "season", "year", "stay"})) {
    Add("rule_unit_invalid", "error", ref("unit"));
  } else if (r.unit == "stay" && item != nullptr && item->item_type == "berth_fee") {
    Add("rule_unit_invalid", "error", ref("unit"), {{"unit", r.unit}});
  } else if (r.unit == "season" && !cat.price_list.settings.season_window) {
    Add("rule_unit_invalid", "error", ref("unit"), {{"unit", r.unit}});
  }
  // "week" serves both berths and rentals, so it does not pass through RentalRule and needs the
  // flat-basis check here.
  if (r.unit == "week" && item != nullptr && item->revenue_class == "rental" && r.basis != "flat") {
    Add("rule_basis_invalid", "error", ref("basis"), {{"basis", r.basis}});
  }
  // Time bands make sense only for half-day rules here.
  if (!r.scope.time_bands.empty() && r.unit != "half_day") {
    Add("rule_unit_invalid", "error", ref("scope.time_bands"), {{"unit", r.unit}});
  }
  std::map<std::string, std::string> basis{{"basis", r.basis}};
  // Each basis takes its price from a particular field, which must be set. "per_berth" and
  // "length_band" accept either a single amount or at least one entry in the map.
  if (r.basis == "flat") {
    if (!r.amount_cents) Add("rule_basis_invalid", "error", ref("amount_cents"), basis);
  } else if (OneOf(r.basis, {"per_meter", "per_m2", "per_m2_berth"})) {
    if (!r.unit_cents) Add("rule_basis_invalid", "error", ref("unit_cents"), basis);
  } else if (r.basis == "metered") {
    if (!r.unit_cents) Add("rule_basis_invalid", "error", ref("unit_cents"), basis);
    if (item != nullptr && item->item_type == "berth_fee") {
      Add("rule_basis_invalid", "error", ref("basis"), basis);
    }
  } else if (OneOf(r.basis, {"per_berth", "length_band"})) {
    if (!r.amount_cents && r.amounts.empty()) {
      Add("rule_basis_invalid", "error", ref("amounts"), basis);
    }
  } else {
    Add("rule_basis_invalid", "error", ref("basis"), basis);
  }
  if (r.basis == "length_band") {
    // Each key must be the code of a band in this list; otherwise the amount could never be chosen
    // by band.
    for (const auto& [k, v] : r.amounts) {
      const auto& bands = cat.price_list.bands;
      bool known = std::any_of(bands.begin(), bands.end(), [&](const Band& b) { return b.code == k; });
      if (!known) Add("band_code_unknown", "error", ref("amounts"), {{"band", k}});
    }
  }
  // Prices run from 0 to 100000000 cents. Breaches in any of the three places are gathered into
  // one issue under "amounts", so the field does not tell which value was out of range.
  bool out = OutOfAmountRange(r.amount_cents, 0, 100000000) ||
             OutOfAmountRange(r.unit_cents, 0, 100000000);
  for (const auto& [k, v] : r.amounts) out = out || v.value() < 0 || v.value() > 100000000;
  if (out) Add("amount_out_of_range", "error", ref("amounts"));
  // An included item must exist but is not required to be active.
  for (const auto& inc : r.includes) {
    if (FindItem(inc.item_id) == nullptr) {
      Add("rule_item_unknown", "error", ref("includes"), {{"item_id", inc.item_id}});
    }
    if (inc.qty.value() < 0 || inc.qty.value() > 1000000000) {
      Add("amount_out_of_range", "error", ref("includes"));
    }
  }
}

// Called for the units "hour", "half_day" and "day". The item may be null, in which case only the
// basis is checked, and both issues can arise for one rule.
void Validator::RentalRule(const Rule& r, const Item* item) {
  IssueRef ref{"rule", r.id, ""};
  if (item != nullptr && item->revenue_class != "rental") {
    ref.field = "unit";
    Add("rule_unit_invalid", "error", ref, {{"unit", r.unit}});
  }
  if (r.basis != "flat") {
    ref.field = "basis";
    Add("rule_basis_invalid", "error", ref, {{"basis", r.basis}, {"unit", r.unit}});
  }
}

// Serves modifiers and discounts: the targets and the one-effect rule are shared, and the ranges
// and the discount kind are then checked per stage.
void Validator::EffectRule(const Rule& r) {
  auto ref = [&](std::string field) { return IssueRef{"rule", r.id, std::move(field)}; };
  // Time bands are refused here in every case, since only half-day base rules may carry them.
  if (!r.scope.time_bands.empty()) Add("rule_unit_invalid", "error", ref("scope.time_bands"));
  for (const auto& id : r.target_item_ids) {
    if (FindItem(id) == nullptr) {
      Add("rule_item_unknown", "error", ref("target_item_ids"), {{"item_id", id}});
    }
  }
  for (const auto& t : r.target_item_types) {
    bool known = false;
    for (const char* k : kItemTypes) known = known || t == k;
    if (!known) Add("rule_effect_invalid", "error", ref("target_item_types"));
  }
  const Effect& e = r.effect;
  // The two flags are equal when both effects or neither is set, and a rule needs exactly one. The
  // range checks below would say little about such a rule, so it stops here.
  if (e.percent_bp.has_value() == e.amount_cents.has_value()) {
    Add("rule_effect_invalid", "error", ref("effect"));
    return;
  }
  // Modifiers may raise or lower a price, so their ranges reach below zero: up to 1000% or
  // 100000000 cents either way. They have no discount kind, hence the return.
  if (r.stage == "modifier") {
    if (e.percent_bp && (*e.percent_bp < -100000 || *e.percent_bp > 100000)) {
      Add("amount_out_of_range", "error", ref("effect.percent_bp"));
    }
    if (OutOfAmountRange(e.amount_cents, -100000000, 100000000)) {
      Add("amount_out_of_range", "error", ref("effect.amount_cents"));
    }
    return;
  }
  // Discounts are written as positive numbers, from 1 basis point up to 10000, which is the full
  // price. A value of 0 or below is refused.
  if (e.percent_bp && (*e.percent_bp < 1 || *e.percent_bp > 10000)) {
    Add("rule_effect_invalid", "error", ref("effect.percent_bp"));
  }
  if (OutOfAmountRange(e.amount_cents, 1, 100000000)) {
    Add("rule_effect_invalid", "error", ref("effect.amount_cents"));
  }
  if (r.discount_kind == "promo") {
    // A code made only of spaces counts as missing.
    if (TrimSpace(r.promo_code).empty()) Add("promo_without_code", "error", ref("promo_code"));
  } else if (r.discount_kind == "customer") {
    // Without a category in its scope, a customer discount would not be limited to any group of
    // customers.
    if (r.scope.customer_categories.empty()) {
      Add("customer_discount_without_category", "error", ref("scope.customer_categories"));
    }
  } else if (r.discount_kind != "automatic") {
    Add("rule_effect_invalid", "error", ref("discount_kind"));
  }
}

// An empty contract-type scope serves every type. The rest of the scope is ignored, so a rule
// limited to one period still counts as coverage.
bool Validator::HasBase(const std::string& item_id, std::string_view contract_type,
                        std::initializer_list<std::string_view> units) const {
  for (const auto& r : cat.rules) {
    if (!r.active || r.stage != "base" || r.item_id != item_id || !OneOf(r.unit, units)) continue;
    if (r.scope.contract_types.empty() || Contains(r.scope.contract_types, contract_type)) {
      return true;
    }
  }
  return false;
}

// Each served type needs a base rule for its primary item in the unit it is priced by. The
// findings are warnings, so they do not block a list by themselves.
void Validator::Coverage() {
  const ListSettings& s = cat.price_list.settings;
  for (const auto& ct : cat.price_list.contract_types) {
    auto it = s.primary_items.find(ct);
    // Types without a primary item and unknown types are skipped because List has already reported
    // them.
    if (it == s.primary_items.end() || it->second.empty() || !KnownContractType(ct)) continue;
    const std::string& item = it->second;
    std::string unit(BlockUnit(ct));
    std::string split = SplitRuleOf(s, ct);
    // With this split, a rule per night, week or month is enough to count as covered, even without
    // one in the type's own unit.
    bool best_any = split == "best_combination" && HasBase(item, ct, {"night", "week", "month"});
    IssueRef ref{"settings", "", ""};
    if (!HasBase(item, ct, {unit}) && !best_any) {
      ref.field = "primary_items";
      Add("no_base_rule_for_contract_type", "warning", ref, {{"contract_type", ct}, {"unit", unit}});
      // A type with no usable base rule gets this one warning and no split warning on top.
      continue;
    }
    ref.field = "split";
    // A type whose own unit is "night" needs no monthly rule, even when it is set to whole months.
    if (split == "whole_months" && unit != "night" && !HasBase(item, ct, {"month"})) {
      Add("split_unit_missing", "warning", ref, {{"contract_type", ct}, {"unit", "month"}});
    } else if (split == "best_combination" && !HasBase(item, ct, {"night"})) {
      Add("split_unit_missing", "warning", ref, {{"contract_type", ct}, {"unit", "night"}});
    }
  }
}

// Two scopes with the same entries in a different order, or with repeats, give the same text.
// Empty lists keep their separators, so each part holds its place: a scope with only the period
// "high" becomes "|||||high|".
std::string ScopeKey(const Scope& s) {
  std::string out;
  const std::vector<std::string>* lists[] = {&s.contract_types, &s.categories,
                                             &s.group_ids,      &s.channels,
                                             &s.customer_categories, &s.periods,
                                             &s.time_bands};
  for (size_t i = 0; i < 7; ++i) {
    if (i > 0) out += '|';
    // Sorts a copy, leaving the rule's own lists untouched. Sorting must come first because
    // std::unique drops only neighbouring repeats.
    std::vector<std::string> v = *lists[i];
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    for (size_t k = 0; k < v.size(); ++k) {
      if (k > 0) out += ',';
      out += v[k];
    }
  }
  return out;
}

// Rules compete when item, unit, priority and scope agree. Basis and price are left out of the key
// on purpose of the check: two active rules that differ only in amount are reported.
void Validator::Duplicates() {
  std::map<std::string, std::string> first;
  for (const auto& r : cat.rules) {
    if (!r.active || r.stage != "base") continue;
    std::string key = r.item_id;
    // The zero byte keeps the parts apart, so item "a" with unit "bc" cannot give the same key as
    // "ab" with "c".
    key += '\0';
    key += r.unit;
    key += '\0';
    key += std::to_string(r.priority);
    key += '\0';
    key += ScopeKey(r.scope);
    // emplace keeps the first rule under a key, so of three equal rules the second and third are
    // each reported with the first as "other".
    auto [it, inserted] = first.emplace(std::move(key), r.id);
    if (!inserted) Add("duplicate_rule", "warning", {"rule", r.id, "scope"}, {{"other", it->second}});
  }
}

}  // namespace vorlo::pricing
