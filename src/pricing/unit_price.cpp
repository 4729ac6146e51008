/*
 * Searches the catalogues valid on the day for active base rules of one item and keeps the
 * best-ranked rule across all of them. Matching and ranking use a cut-down copy of each rule,
 * while the price and ids come from the original and its own list. If no rule is left it throws;
 * otherwise the VAT flag is read from the winning list's items.
 */
#include "pricing/unit_price.h"

#include "pricing/dates.h"
#include "pricing/errors.h"
#include "pricing/rules.h"

namespace vorlo::pricing {

UnitPriceResult UnitPrice(const std::vector<Catalog>& cats, const std::string& item_id, Date day,
                          const std::string& customer_category) {
  const Rule* best = nullptr;
  Rule best_reduced;
  const Catalog* best_cat = nullptr;
  for (const auto& cat : cats) {
    if (!InRange(day, cat.price_list.valid_from, cat.price_list.valid_to)) continue;
    PeriodIndex idx(cat.price_list.periods);
    RuleContext ctx{"", "", nullptr, "", customer_category, idx.Of(day)};
    for (const auto& r : cat.rules) {
      if (!r.active || r.stage != "base" || r.item_id != item_id) continue;
      // A rule priced only through its `amounts` map has no single price to return, so it is
      // passed over.
      if (!r.unit_cents && !r.amount_cents) continue;
      // Only customer categories and periods limit a unit price; the rest of the scope
      // neither restricts nor ranks.
      Rule reduced;
      reduced.id = r.id;
      reduced.seq = r.seq;
      reduced.priority = r.priority;
      reduced.scope.customer_categories = r.scope.customer_categories;
      reduced.scope.periods = r.scope.periods;
      if (!Matches(reduced.scope, ctx)) continue;
      // The comparison is strict, so on a tie the rule met first stays.
      if (best == nullptr || RuleCmp(reduced, best_reduced) < 0) {
        best = &r;
        best_reduced = std::move(reduced);
        best_cat = &cat;
      }
    }
  }
  if (best == nullptr) {
    NoPriceError e;
    e.item_id = item_id;
    e.night = day;
    e.reason = "no_rule";
    throw MakeError(std::move(e));
  }
  UnitPriceResult res;
  // The per-unit price wins when a rule carries both.
  res.unit_cents = best->unit_cents ? *best->unit_cents : *best->amount_cents;
  res.price_list_id = best_cat->price_list.id;
  res.rule_id = best->id;
  for (const auto& item : best_cat->items) {
    if (item.id == item_id) {
      res.price_includes_vat = item.price_includes_vat;
      break;
    }
  }
  return res;
}

}  // namespace vorlo::pricing
