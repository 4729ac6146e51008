/*
 * Turns the budget, hours, material movements and external costs of one order into priced account
 * lines with totals, and works out what to bill. Assemble fills gaps in the loaded records, and
 * its Input goes to Build, which gathers amounts in accumulators keyed by item and work type and
 * then prices them in order of first appearance. The first record to reach a key fixes the source
 * and VAT of that line, so the budget is read before hours, movements and externals. BudgetTarget,
 * Partial and Final deal in target lines under the same kind of key, while Completion stands
 * apart.
 */
#include "domain/workorder/account/account.h"

#include <algorithm>

#include <fmt/format.h>

namespace vorlo::workorder::account {
namespace {

namespace cp = pricing::chargeplan;

__extension__ typedef __int128 i128;

// Checked money arithmetic: amounts of a large order must never wrap.
Cents addC(Cents a, Cents b) {
  int64_t out = 0;
  // The builtin reports overflow through its return value; the wrapped result left in out is
  // dropped by the throw.
  if (__builtin_add_overflow(a.value(), b.value(), &out)) throw Error(money::kErrOverflow);
  return Cents(out);
}

Cents subC(Cents a, Cents b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a.value(), b.value(), &out)) throw Error(money::kErrOverflow);
  return Cents(out);
}

// What Build gathers for one line before pricing. actual_net is the amount as priced, so it still
// contains VAT when the item's prices include it, until vatOf splits it. order records first
// appearance, because the map holding these sorts by key.
struct LineAcc {
  Line line;
  Cents actual_net;
  Cents budget_vat;
  int64_t order = 0;
};

// An unknown or empty type counts as a service, which matters in Build: service lines book their
// work from the budget itself, while labour and material wait for entries and movements.
std::string sourceOfItemType(const std::string& type) {
  if (type == "labour") return std::string(kSourceLabour);
  if (type == "material" || type == "product") return std::string(kSourceMaterial);
  return std::string(kSourceService);
}

// Returns a reference to one of its arguments, so both must outlive the result; passing a
// temporary would leave it dangling.
const std::string& orElse(const std::string& v, const std::string& fallback) {
  return v.empty() ? fallback : v;
}

void addTo(Cents& sum, Cents v) { sum = addC(sum, v); }

// Net, VAT and gross are carried over as already summed, not recomputed from quantity and rate, so
// earlier rounding stays as it was.
cp::Line planLine(const TargetLine& t) {
  cp::Line l;
  l.key = t.plan_key;
  l.item_id = t.item_id;
  l.description = t.description;
  l.qty = t.qty;
  l.vat_rate_bp = t.vat.rate_bp;
  l.vat_nature = t.vat.nature;
  l.price_includes_vat = t.vat.price_includes_vat;
  l.net = t.net;
  l.vat = t.vat_cents;
  l.gross = t.gross;
  return l;
}

std::vector<cp::Line> planLines(const std::vector<TargetLine>& target) {
  std::vector<cp::Line> out;
  out.reserve(target.size());
  for (const auto& t : target) out.push_back(planLine(t));
  return out;
}

}  // namespace

// Budget lines, priced hours and movements of one item meet in the same account line because they
// build their key here. Changing the format also changes the plan keys of target lines.
std::string ItemKey(const std::string& item_id, const std::string& work_type_id) {
  return "item:" + item_id + "|wt:" + work_type_id;
}

NetVAT vatOf(Cents amount, const VAT& vat) {
  if (!vat.price_includes_vat) return {amount, amount.MulRatChecked(vat.rate_bp, 10000)};
  // With VAT included, the rate enters the divisor, and a rate of -10000 would make it zero.
  if (vat.rate_bp < 0) throw Panic("money: negative VAT rate");
  Cents net = amount.MulRatChecked(10000, 10000 + vat.rate_bp);
  // VAT is the rest after rounding the net, so the two add up to the amount exactly: 1000 at 2200
  // gives net 820 (from 819.67) and VAT 180.
  return {net, subC(amount, net)};
}

std::optional<int64_t> MarginBP(Cents margin, Cents revenue) {
  if (revenue.value() == 0) return std::nullopt;
  return margin.MulRatChecked(10000, revenue.value()).value();
}

// Flattens the loaded records into what Build needs, resolving item types, qualifications and work
// types. What cannot be resolved stays empty, and Build then falls back to the order's work type
// or to an unpriced labour line.
Input Assemble(const Source& src) {
  Input in;
  in.mode = src.mode;
  in.fixed_includes_external = src.fixed_includes_external;
  in.item_cost = src.item_cost;
  in.item_vat = src.item_vat;
  // Written over the current VAT copied just before, so a frozen treatment wins and items without
  // one keep the current treatment.
  for (const auto& [item, v] : src.snapshot_vat) in.item_vat[item] = v;
  in.rates = RateSnapshot{src.units, src.labour_items, src.order_work_type};

  std::map<std::string, std::string> item_wt;
  in.budget.reserve(src.lines.size());
  for (const auto& l : src.lines) {
    BudgetLine b = l;
    auto t = src.item_type.find(l.item_id);
    b.item_type = t == src.item_type.end() ? std::string() : t->second;
    // The first budget line of an item decides the work type its movements may inherit;
    // try_emplace ignores later lines of that item.
    item_wt.try_emplace(l.item_id, l.work_type_id);
    in.budget.push_back(std::move(b));
  }
  for (const auto& e : src.entries) {
    std::string qual = e.qualification_id;
    if (qual.empty()) {
      auto quals = src.employee_quals.find(e.employee_id);
      if (quals != src.employee_quals.end()) {
        // Takes the first of the employee's qualifications that leads to a labour item, and so to
        // a price. The list is ascending, which makes the choice repeatable.
        for (const auto& q : quals->second) {
          auto li = src.labour_items.find(q);
          if (li != src.labour_items.end() && !li->second.empty()) {
            qual = q;
            break;
          }
        }
      }
    }
    in.entries.push_back(ApprovedEntry{e.id, qual, e.work_type_id, e.hours, e.cost_cents, e.late});
  }
  for (const auto& m : src.movements) {
    std::string wt;
    auto tw = src.task_work_type.find(m.task_id);
    // The task's work type comes before that of the budget. A task with an empty work type is
    // treated like an unknown one.
    if (tw != src.task_work_type.end() && !tw->second.empty()) {
      wt = tw->second;
    } else if (auto iw = item_wt.find(m.item_id); iw != item_wt.end()) {
      wt = iw->second;
    }
    in.movements.push_back(Movement{m.id, m.item_id, wt, m.is_return, m.qty, m.unit_cost,
                                    m.unit_price, m.late});
  }
  in.external = src.external;
  return in;
}

Account Build(const Input& in) {
  if (in.mode != kModeFixed && in.mode != kModeActual && in.mode != kModeProgress) {
    throw Error(kErrInvalidBillingMode);
  }
  const bool actual = in.mode == kModeActual;
  const std::string& owt = in.rates.order_work_type;

  std::map<std::string, LineAcc> acc;
  int64_t next = 0;
  // Finds or creates the accumulator of a key. Source, item, work type and VAT are set on creation
  // and not touched by later callers, so a movement of a budgeted service item adds to the service
  // line. The returned reference stays valid while more lines are added, because std::map does not
  // move its nodes.
  auto lineOf = [&](const std::string& key, std::string_view source, const std::string& item,
                    const std::string& wt) -> LineAcc& {
    auto [it, inserted] = acc.try_emplace(key);
    if (inserted) {
      LineAcc& a = it->second;
      a.line.key = key;
      a.line.source = std::string(source);
      a.line.item_id = item;
      a.line.work_type_id = wt;
      if (auto v = in.item_vat.find(item); v != in.item_vat.end()) a.line.vat = v->second;
      a.order = ++next;
    }
    return it->second;
  };
  // Keeps the first qualification that is not empty, so entries can supply one the budget line
  // lacks.
  auto noteQual = [](LineAcc& a, const std::string& q) {
    if (a.line.qualification_id.empty()) a.line.qualification_id = q;
  };

  Account out;
  for (const auto& b : in.budget) {
    const std::string source = sourceOfItemType(b.item_type);
    const std::string& wt = orElse(b.work_type_id, owt);
    LineAcc& a = lineOf(ItemKey(b.item_id, wt), source, b.item_id, wt);
    noteQual(a, b.qualification_id);
    a.line.budget_qty = a.line.budget_qty.Add(b.qty);
    addTo(a.line.budget_net, b.net);
    addTo(a.budget_vat, b.vat);
    addTo(out.quote_net, b.net);
    // Labour and material lines get their work from entries and movements below; booking it here
    // as well would count it twice.
    if (source != kSourceService) continue;
    // A recorded consumption of 0 is kept as 0; the budgeted quantity stands in when nothing was
    // recorded.
    const Milli q = b.consumed_qty.value_or(b.qty);
    // The discount of the line reduces the work done, but never below nothing: a discounted
    // service that was not consumed earns nothing rather than a negative revenue.
    const Cents done = q.MulCents(b.unit);
    Cents earned = subC(done, b.discount);
    // 100 thousandths at 1000 give 100, and a discount of 300 leaves -200, which becomes 0. A
    // negative done amount is not raised, so a negative budget line keeps its sign.
    if (earned.value() < 0 && done.value() >= 0 && b.discount.value() > 0) earned = Cents(0);
    addTo(a.actual_net, earned);
    Cents unit_cost = b.unit_cost;
    // 0 means no frozen cost was recorded, so the current item cost is used, or 0 if there is
    // none.
    if (unit_cost.value() == 0) {
      auto c = in.item_cost.find(b.item_id);
      unit_cost = c == in.item_cost.end() ? Cents(0) : c->second;
    }
    addTo(a.line.cost, q.MulCents(unit_cost));
    a.line.qty = a.line.qty.Add(q);
  }

  for (const auto& e : in.entries) {
    out.totals.hours_labour = out.totals.hours_labour.Add(e.hours);
    const std::string& wt = orElse(e.work_type_id, owt);
    auto li = in.rates.labour_items.find(e.qualification_id);
    std::string item = li == in.rates.labour_items.end() ? std::string() : li->second;
    // Hours whose qualification has no labour item get a line of their own, which carries cost and
    // hours but no price.
    const std::string key =
        !item.empty() ? ItemKey(item, wt) : "labour:" + e.qualification_id + "|wt:" + wt;
    LineAcc& a = lineOf(key, kSourceLabour, item, wt);
    noteQual(a, e.qualification_id);
    a.line.qty = a.line.qty.Add(e.hours);
    addTo(a.line.cost, e.cost_cents);
  }
  // Labour is priced on the summed hours of a line, never entry by entry.
  for (auto& [key, a] : acc) {
    // Runs after the entry loop, when the hours are complete. Lines without an item have no unit
    // price to look up and are passed over.
    if (a.line.source != kSourceLabour || a.line.item_id.empty()) continue;
    auto u = in.rates.units.find(a.line.item_id);
    addTo(a.actual_net, a.line.qty.MulCents(u == in.rates.units.end() ? Cents(0) : u->second));
  }

  for (const auto& m : in.movements) {
    const std::string& wt = orElse(m.work_type_id, owt);
    LineAcc& a = lineOf(ItemKey(m.item_id, wt), kSourceMaterial, m.item_id, wt);
    // A return is booked as a negative quantity and so takes back both price and cost: 5000 out
    // and 2000 back leave 3000.
    const Milli q = m.is_return ? Milli(0).Sub(m.qty) : m.qty;
    addTo(a.actual_net, q.MulCents(m.unit_price));
    addTo(a.line.cost, q.MulCents(m.unit_cost));
    a.line.qty = a.line.qty.Add(q);
  }

  for (const auto& x : in.external) {
    const std::string& wt = orElse(x.work_type_id, owt);
    LineAcc& a = lineOf("ext:" + x.id, kSourceExternal, x.item_id, wt);
    // An external cost counts as one unit, written in thousandths. Its cost is booked whether or
    // not it is billable.
    a.line.qty = a.line.qty.Add(Milli(1000));
    addTo(a.line.cost, x.cost);
    if (x.billable) addTo(a.actual_net, x.price);
  }

  std::vector<LineAcc*> ordered;
  ordered.reserve(acc.size());
  for (auto& [key, a] : acc) ordered.push_back(&a);
  // Restores first appearance, budget first. The order numbers are unique, so an unstable sort
  // gives one possible result.
  std::sort(ordered.begin(), ordered.end(),
            [](const LineAcc* x, const LineAcc* y) { return x->order < y->order; });

  std::map<std::string, WorkTypeTotals> by_wt;
  Totals& t = out.totals;
  for (LineAcc* a : ordered) {
    Line& l = a->line;
    const bool external = l.source == kSourceExternal;
    NetVAT nv;
    if (actual || external) {
      // The fixed price already covers the external work, so its revenue is zero while its cost
      // still lowers the margin.
      if (external && !actual && in.fixed_includes_external) {
        nv = {Cents(0), Cents(0)};
      } else {
        nv = vatOf(a->actual_net, l.vat);
      }
    } else {
      // Net and VAT come from the budget as summed. A line without a budget has zeros here, so
      // extra hours or material add cost but no revenue.
      nv = {l.budget_net, a->budget_vat};
    }
    l.revenue = nv.net;
    l.vat_cents = nv.vat;
    l.gross = addC(nv.net, nv.vat);
    l.margin = subC(l.revenue, l.cost);
    l.margin_bp = MarginBP(l.margin, l.revenue);
    l.delta_net = subC(l.revenue, l.budget_net);

    if (l.source == kSourceLabour) {
      addTo(t.revenue_labour, l.revenue);
      addTo(t.cost_labour, l.cost);
    } else if (l.source == kSourceMaterial) {
      addTo(t.revenue_material, l.revenue);
      addTo(t.cost_material, l.cost);
    } else if (l.source == kSourceService) {
      addTo(t.revenue_service, l.revenue);
      addTo(t.cost_service, l.cost);
    } else {
      addTo(t.revenue_ext, l.revenue);
      addTo(t.cost_ext, l.cost);
    }
    addTo(t.revenue, l.revenue);
    addTo(t.cost, l.cost);
    addTo(t.vat_cents, l.vat_cents);

    WorkTypeTotals& w = by_wt[l.work_type_id];
    w.work_type_id = l.work_type_id;
    addTo(w.revenue, l.revenue);
    addTo(w.cost, l.cost);

    // Lines with nothing to bill stay in the account but do not become target lines.
    if (l.gross.value() != 0 || l.revenue.value() != 0) {
      out.target.push_back(
          TargetLine{l.key, l.item_id, "", l.qty, l.revenue, l.vat, l.vat_cents, l.gross});
    }
    // The move comes last because the totals and the target line above still read from l.
    out.lines.push_back(std::move(l));
  }
  t.margin = subC(t.revenue, t.cost);
  t.margin_bp = MarginBP(t.margin, t.revenue);
  t.gross = addC(t.revenue, t.vat_cents);
  out.delta_net = subC(t.revenue, out.quote_net);
  // std::map iterates in ascending byte order of the work type.
  for (auto& [wt, w] : by_wt) {
    w.margin = subC(w.revenue, w.cost);
    w.margin_bp = MarginBP(w.margin, w.revenue);
    out.by_work_type.push_back(std::move(w));
  }
  return out;
}

// Merges budget lines with the same key, in order of first appearance. The map holds positions,
// not pointers, because out may reallocate as it grows.
std::vector<TargetLine> BudgetTarget(const std::vector<BudgetLine>& lines,
                                     const std::map<std::string, VAT>& vat,
                                     const std::string& order_work_type) {
  std::vector<TargetLine> out;
  std::map<std::string, size_t> at;
  for (const auto& b : lines) {
    const std::string key = ItemKey(b.item_id, orElse(b.work_type_id, order_work_type));
    auto [it, inserted] = at.try_emplace(key, out.size());
    if (inserted) {
      TargetLine t;
      t.plan_key = key;
      t.item_id = b.item_id;
      if (auto v = vat.find(b.item_id); v != vat.end()) t.vat = v->second;
      out.push_back(std::move(t));
    }
    TargetLine& t = out[it->second];
    t.qty = t.qty.Add(b.qty);
    addTo(t.net, b.net);
    addTo(t.vat_cents, b.vat);
    addTo(t.gross, b.gross);
  }
  // Dropped after summing, so lines that cancel out disappear too. The positions in the map are
  // stale from here on.
  std::erase_if(out, [](const TargetLine& t) { return t.gross.value() == 0; });
  return out;
}

int64_t Completion(const std::vector<int64_t>& progress_bp, const std::vector<Milli>& estimates) {
  if (progress_bp.size() != estimates.size()) {
    throw Error(fmt::format("workorder/account: {} progress values for {} estimates",
                            progress_bp.size(), estimates.size()));
  }
  // Without this, the plain mean below would divide by a count of zero.
  if (progress_bp.empty()) return 0;
  // 128-bit sums: progress × estimate of large estimates must not wrap.
  i128 weighted = 0, total = 0, plain = 0;
  for (size_t i = 0; i < progress_bp.size(); ++i) {
    const int64_t p = progress_bp[i];
    const int64_t e = estimates[i].value();
    if (p < 0 || p > 10000 || e < 0) {
      throw Error(fmt::format("workorder/account: invalid task {}", i));
    }
    weighted += static_cast<i128>(p) * e;
    total += e;
    plain += p;
  }
  i128 num = weighted, den = total;
  if (total == 0) {
    num = plain;
    den = static_cast<i128>(progress_bp.size());
  }
  // Half to even on non-negative operands; the mean of values in 0..10000 stays in that range.
  i128 q = num / den, r = num % den;
  // Progress 1 and 2 without estimates give 3 / 2: q is 1, the remainder is exactly half, and the
  // odd q rises to 2.
  if (2 * r > den || (2 * r == den && (q % 2) != 0)) ++q;
  return static_cast<int64_t>(q);
}

// Overcharged lines are left out of both the sum and the split, so a negative remainder does not
// reduce what may still be charged on the others.
std::vector<cp::Part> Partial(const std::vector<TargetLine>& target,
                              const std::vector<cp::ChargedLine>& charged, Cents amount) {
  std::vector<cp::Remainder> rem = cp::Remaining(planLines(target), charged);
  std::vector<cp::Remainder> positive;
  i128 sum = 0;
  for (auto& r : rem) {
    if (r.gross.value() <= 0) continue;
    sum += r.gross.value();
    positive.push_back(std::move(r));
  }
  // Passing this check also means positive is not empty, since a positive amount needs a sum at
  // least as large.
  if (amount.value() <= 0 || sum < amount.value()) throw Error(kErrAmountAboveRemaining);
  return cp::Split(positive, amount);
}

std::vector<cp::Part> Final(const std::vector<TargetLine>& target,
                            const std::vector<cp::ChargedLine>& charged) {
  return cp::All(cp::Remaining(planLines(target), charged));
}

}  // namespace vorlo::workorder::account
