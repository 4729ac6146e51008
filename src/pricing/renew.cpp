/*
 * Turns one season's catalogue into the next and compares two catalogues over one probe grid.
 * Renew checks the options first, then works on a copy: it shifts dates, sends the amounts of base
 * rules through AdjustAmount one by one and leaves the prices of other rules as they are. Diff
 * does not depend on Renew; it builds a matrix from each of two catalogues and pairs their cells
 * by row and column.
 */
#include "pricing/renew.h"

#include <map>

#include "pricing/arith.h"
#include "pricing/dates.h"
#include "pricing/engine.h"

namespace vorlo::pricing {
namespace {

void CheckRenewal(const RenewOptions& o) {
  auto refuse = [](const char* field) { throw MakeInputError(field, "out_of_range"); };
  if (o.shift_years < 0 || o.shift_years > 5) refuse("shift_years");
  if (o.istat_bp < 0 || o.istat_bp > 10000) refuse("istat_bp");
  const auto& r = o.amount_rounding;
  if (!(r.empty() || r == "none" || r == "ten_cents" || r == "euro")) refuse("amount_rounding");
  for (const auto& a : o.adjustments) {
    // Equal has_value results mean that both are set or neither is, and both cases are refused.
    // AdjustAmount relies on this when it reads amount_cents without a test.
    bool bad = a.percent_bp.has_value() == a.amount_cents.has_value() ||
               (a.percent_bp && (*a.percent_bp < -10000 || *a.percent_bp > 100000)) ||
               (a.amount_cents &&
                (a.amount_cents->value() < -100000000 || a.amount_cents->value() > 100000000)) ||
               !(a.scope == "all" || (a.scope == "item" && !a.item_id.empty()) ||
                 (a.scope == "category" && !a.category.empty()));
    if (bad) refuse("adjustments");
  }
}

Date Shift(Date d, int64_t years) {
  if (d.IsZero() || years == 0) return d;
  return AddYears(d, years);
}

// Applies the index, then at most one adjustment: the first match by item, else by category, else
// all. 1000 cents with istat_bp 200 become 1020, and a further 500 basis points make 1071;
// rounding to a step comes last.
int64_t AdjustAmount(int64_t a, const std::string& item, const std::string& category,
                     const RenewOptions& o) {
  if (o.istat_bp != 0) a = arith::MulDiv(a, 10000 + o.istat_bp, 10000);
  const Adjustment* adj = nullptr;
  for (const auto& x : o.adjustments) {
    if (x.scope == "item" && x.item_id == item) {
      adj = &x;
      break;
    }
  }
  if (adj == nullptr && !category.empty()) {
    for (const auto& x : o.adjustments) {
      if (x.scope == "category" && x.category == category) {
        adj = &x;
        break;
      }
    }
  }
  if (adj == nullptr) {
    for (const auto& x : o.adjustments) {
      if (x.scope == "all") {
        adj = &x;
        break;
      }
    }
  }
  if (adj != nullptr) {
    a = adj->percent_bp ? arith::MulDiv(a, 10000 + *adj->percent_bp, 10000)
                        : arith::Add(a, adj->amount_cents->value());
    // A negative amount_cents can exceed the price itself, so the result stops at zero.
    if (a < 0) a = 0;
  }
  if (o.amount_rounding == "ten_cents") a = RoundToStep(a, 10);
  if (o.amount_rounding == "euro") a = RoundToStep(a, 100);
  return a;
}

}  // namespace

Catalog Renew(const Catalog& source, const RenewOptions& opts) {
  CheckRenewal(opts);
  Catalog c = source;  // a value copy shares nothing with the source
  PriceList& pl = c.price_list;
  pl.id.clear();
  pl.code = opts.code;
  pl.valid_from = Shift(pl.valid_from, opts.shift_years);
  pl.valid_to = Shift(pl.valid_to, opts.shift_years);
  // Explicit dates replace the shifted ones, but periods and the season window still move by
  // shift_years alone.
  if (opts.valid_from) pl.valid_from = *opts.valid_from;
  if (opts.valid_to) pl.valid_to = *opts.valid_to;
  for (auto& p : pl.periods) {
    for (auto& r : p.ranges) {
      r.from = Shift(r.from, opts.shift_years);
      r.to = Shift(r.to, opts.shift_years);
    }
  }
  if (pl.settings.season_window) {
    auto& w = *pl.settings.season_window;
    w.from = Shift(w.from, opts.shift_years);
    w.to = Shift(w.to, opts.shift_years);
  }
  std::map<std::string, std::string> band_category;
  for (const auto& b : pl.bands) band_category.emplace(b.code, b.category);
  static const std::string kNone;
  for (auto& r : c.rules) {
    r.id.clear();
    // The id is cleared before this test, so rules of other stages lose theirs too but keep their
    // prices.
    if (r.stage != "base") continue;
    if (r.amount_cents) r.amount_cents = Cents(AdjustAmount(r.amount_cents->value(), r.item_id, kNone, opts));
    if (r.unit_cents) r.unit_cents = Cents(AdjustAmount(r.unit_cents->value(), r.item_id, kNone, opts));
    for (auto& [key, value] : r.amounts) {
      const std::string* category = &kNone;
      // The key of amounts is the category itself for per_berth and a band code for length_band.
      // With another basis, or an unknown band, no category adjustment can match.
      if (r.basis == "per_berth") {
        category = &key;
      } else if (r.basis == "length_band") {
        auto it = band_category.find(key);
        if (it != band_category.end()) category = &it->second;
      }
      value = Cents(AdjustAmount(value.value(), r.item_id, *category, opts));
    }
  }
  return c;
}

MatrixDiff Diff(const Catalog& before, const Catalog& after, const MatrixSpec& spec) {
  MatrixDiff d;
  d.before = Matrix(before, spec);
  d.after = Matrix(after, spec);
  d.contract_type = spec.contract_type;
  std::map<std::pair<int, int>, const MatrixCell*> old;
  for (const auto& c : d.before.cells) old[{c.row, c.col}] = &c;
  // Follows the cells of after, so a position found only in before yields no entry. Unless both
  // sides have a breakdown, the delta stays unset.
  for (const auto& c : d.after.cells) {
    DiffCell dc;
    dc.row = c.row;
    dc.col = c.col;
    if (c.breakdown) dc.new_cents = c.breakdown->total;
    auto it = old.find({c.row, c.col});
    if (it != old.end() && it->second->breakdown) dc.old_cents = it->second->breakdown->total;
    if (dc.old_cents && dc.new_cents) {
      int64_t delta = arith::Sub(dc.new_cents->value(), dc.old_cents->value());
      dc.delta_cents = Cents(delta);
      // A former price of 0 has no percentage change. From 2000 to 2100 the delta is 100 and
      // delta_bp is 500.
      if (dc.old_cents->value() != 0) {
        dc.delta_bp = arith::MulDiv(delta, 10000, dc.old_cents->value());
      }
    }
    d.cells.push_back(dc);
  }
  return d;
}

}  // namespace vorlo::pricing
