// Discounts: once per quote, kind by kind ("customer", then "promo", then "automatic"), each
// discount computes one reduction over the lines it targets and spreads it across them.
#include <algorithm>
#include <optional>

#include "pricing/arith.h"
#include "pricing/engine.h"

namespace vorlo::pricing {
namespace {

// One matching discount of the current kind, with the indices of the lines it reaches and the
// reduction it may take.
struct Candidate {
  const Rule* r = nullptr;
  size_t order = 0;  // position in rule order
  std::vector<size_t> lines;
  int64_t reduction = 0;
};

// Changes ASCII letters only, whatever the locale.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

// Scope is tested once, for the arrival night, not night by night. `promo` must come in already
// upper-cased, as only the rule's own code is converted here.
bool Engine::DiscountMatches(const Rule& r, std::string_view kind, std::string_view promo) const {
  if (!r.active || r.stage != "discount" || r.discount_kind != kind) return false;
  if (!Matches(r.scope, CtxAt(in.arrival)) || !ConditionsHold(r.conditions)) return false;
  // A rule that names no customer category does not count as a customer discount.
  if (kind == "customer") return !r.scope.customer_categories.empty();
  if (kind == "promo") return !promo.empty() && promo == Upper(r.promo_code);
  return true;
}

// `items_of` runs parallel to `lines`. Amounts are lowered in place, each cut is noted on its line
// as a negative entry, and the sum of the cuts is returned as a positive number.
int64_t Engine::ApplyDiscounts(std::vector<Line>& lines, const std::vector<const Item*>& items_of) {
  const std::string promo = Upper(TrimSpace(in.promo_code));
  bool promo_accepted = false;
  int64_t total = 0;
  for (std::string_view kind : {"customer", "promo", "automatic"}) {
    // Reductions within a kind are computed on the amounts from before that kind, so they do not
    // depend on each other; the next kind starts from the lowered amounts.
    std::vector<int64_t> snapshot;
    for (const auto& l : lines) snapshot.push_back(l.amount.value());
    std::vector<Candidate> applied;
    std::vector<Candidate> discarded;
    std::optional<Candidate> best;
    for (size_t order = 0; order < rules.size(); ++order) {
      const Rule& r = *rules[order];
      if (!DiscountMatches(r, kind, promo)) continue;
      Candidate c{&r, order, {}, 0};
      int64_t eligible = 0;
      for (size_t i = 0; i < lines.size(); ++i) {
        if (snapshot[i] > 0 && Targets(r, *items_of[i])) {
          c.lines.push_back(i);
          eligible = arith::Add(eligible, snapshot[i]);
        }
      }
      if (eligible < 1) continue;
      int64_t raw = 0;
      if (r.effect.percent_bp) {
        raw = arith::MulDiv(eligible, *r.effect.percent_bp, 10000);
      } else if (r.effect.amount_cents) {
        raw = std::min(eligible, r.effect.amount_cents->value());
      }
      c.reduction = std::clamp<int64_t>(raw, 0, eligible);
      // Reaching an eligible amount is enough for the code to count as accepted, even if the
      // discount is then discarded for a larger one.
      if (kind == "promo") promo_accepted = true;
      if (r.stackable) {
        applied.push_back(std::move(c));
      } else if (!best) {
        // Of the discounts that do not stack, only the largest survives; on a tie the earlier in
        // rule order stays.
        best = std::move(c);
      } else if (c.reduction > best->reduction) {
        discarded.push_back(std::move(*best));
        best = std::move(c);
      } else {
        discarded.push_back(std::move(c));
      }
    }
    if (best) {
      // The survivor goes back to its place in rule order among the stackable ones, since that
      // order decides which discount gets capped.
      auto at = std::find_if(applied.begin(), applied.end(),
                             [&](const Candidate& c) { return c.order > best->order; });
      applied.insert(at, std::move(*best));
    }
    for (const auto& c : discarded) {
      Trace("discount.discarded", -1, -1, c.r->id,
            {{"kind", std::string(kind)}, {"reduction_cents", std::to_string(c.reduction)}});
    }
    for (auto& c : applied) {
      std::vector<int64_t> weights;
      int64_t sum = 0;
      for (size_t i : c.lines) {
        weights.push_back(lines[i].amount.value());
        sum = arith::Add(sum, lines[i].amount.value());
      }
      // Earlier discounts of this kind may have used up the lines: 60% and 50% on 10000 ask for
      // 6000 and 5000, but the second finds only 4000 and is cut to that.
      if (sum < c.reduction) {
        Trace("discount.capped", -1, -1, c.r->id,
              {{"kind", std::string(kind)}, {"cap_cents", std::to_string(sum)}});
        c.reduction = sum;
      }
      if (c.reduction > 0) {
        std::vector<int64_t> shares = arith::Allocate(c.reduction, weights);
        for (size_t k = 0; k < c.lines.size(); ++k) {
          if (shares[k] == 0) continue;
          Line& l = lines[c.lines[k]];
          l.amount = Cents(l.amount.value() - shares[k]);
          l.discounts.push_back({c.r->id, Cents(-shares[k])});
        }
        total = arith::Add(total, c.reduction);
      }
      Trace("discount.applied", -1, -1, c.r->id,
            {{"kind", std::string(kind)}, {"reduction_cents", std::to_string(c.reduction)}});
    }
  }
  // Checked after all kinds; a code that reached no line fails the whole quote.
  if (!promo.empty() && !promo_accepted) throw Error(kErrPromoNotApplicable);
  return total;
}

}  // namespace vorlo::pricing
