// Modifiers: surcharges and reductions of one block, computed on its base. Stackable ones all
// apply; of the others only the lowest delta survives.
#include <optional>

#include "pricing/arith.h"
#include "pricing/engine.h"

namespace vorlo::pricing {

// An item matches when either target list holds it, so the two lists widen each other. A rule that
// names only "service" therefore leaves berth fees alone.
bool Targets(const Rule& r, const Item& item) {
  if (r.target_item_ids.empty() && r.target_item_types.empty()) {
    return item.item_type == "berth_fee";
  }
  return Contains(r.target_item_ids, item.id) || Contains(r.target_item_types, item.item_type);
}

// The conditions are joined by "and", and one whose input is missing fails instead of being
// skipped.
bool Engine::ConditionsHold(const Conditions& c) const {
  if (!c.hull_types.empty()) {
    if (!in.vessel || !Contains(c.hull_types, in.vessel->hull_type)) return false;
  }
  if (c.overhang_min_cm) {
    if (!in.vessel || in.resource.length_cm <= 0) return false;
    // The limit itself passes: 1250 cm in a 1200 cm berth meets a minimum overhang of 50.
    if (in.vessel->loa_cm - in.resource.length_cm < *c.overhang_min_cm) return false;
  }
  if (c.min_nights && nights < *c.min_nights) return false;
  if (c.max_nights && nights > *c.max_nights) return false;
  if (c.lead_min_days || c.lead_max_days) {
    if (in.quoted_on.IsZero()) return false;
    int64_t lead = in.quoted_on.DaysUntil(in.arrival);
    if (c.lead_min_days && lead < *c.lead_min_days) return false;
    if (c.lead_max_days && lead > *c.lead_max_days) return false;
  }
  return true;
}

// The result keeps its sign, and a rule without any effect gives 0 but still counts as applied.
int64_t EffectDelta(const std::optional<int64_t>& percent_bp, const std::optional<Cents>& amount,
                    int64_t base) {
  if (percent_bp) return arith::MulDiv(base, *percent_bp, 10000);
  if (amount) return amount->value();
  return 0;
}

// Each delta is taken on the untouched base, so modifiers don't compound: on 1000, +10 %, +200 and
// -5 % give 100, 200 and -50, hence 1250.
void Engine::ApplyModifiers(PricedBlock& pb, const Item& item) const {
  RuleContext ctx = CtxAt(pb.b.from);
  int64_t base = pb.b.base.value();
  std::vector<Applied> applied;
  std::optional<Applied> best;
  for (const Rule* r : rules) {
    if (!r->active || r->stage != "modifier" || !Targets(*r, item) || !Matches(r->scope, ctx) ||
        !ConditionsHold(r->conditions)) {
      continue;
    }
    Applied a{r->id, Cents(EffectDelta(r->effect.percent_bp, r->effect.amount_cents, base))};
    if (r->stackable) {
      applied.push_back(std::move(a));
    } else if (!best) {
      best = std::move(a);
    } else if (a.delta < best->delta) {
      pb.discarded.push_back(std::move(*best));
      best = std::move(a);
    } else {
      pb.discarded.push_back(std::move(a));
    }
  }
  if (best) applied.push_back(std::move(*best));
  int64_t amount = base;
  for (const auto& a : applied) amount = arith::Add(amount, a.delta.value());
  pb.b.modifiers = std::move(applied);
  // Only the amount stops at zero; the listed deltas keep their full size.
  pb.b.amount = Cents(amount < 0 ? 0 : amount);
}

}  // namespace vorlo::pricing
