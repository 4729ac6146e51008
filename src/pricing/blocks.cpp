// Stay blocks: the stay is cut into the priced blocks of the berth line by the unit of the
// contract type and the list's split rule. Every month or year boundary is computed from the
// arrival with one AddMonths, so a stay from the 31st keeps returning to the 31st.
#include <string>

#include "pricing/arith.h"
#include "pricing/dates.h"
#include "pricing/engine.h"

namespace vorlo::pricing {

// Any contract type not named here, such as "transit", is priced by the night.
std::string_view BlockUnit(std::string_view contract_type) {
  if (contract_type == "annual") return "year";
  if (contract_type == "seasonal" || contract_type == "charter") return "season";
  if (contract_type == "monthly" || contract_type == "storage") return "month";
  return "night";
}

// The contract type's own rule comes first, then the "*" rule, then daily pro rata. An empty
// string counts as not set and falls through to the next choice.
std::string SplitRuleOf(const ListSettings& s, std::string_view contract_type) {
  auto it = s.split.find(std::string(contract_type));
  if (it != s.split.end() && !it->second.empty()) return it->second;
  it = s.split.find("*");
  if (it != s.split.end() && !it->second.empty()) return it->second;
  return "pro_rata_daily";
}

// Returns the exclusive end, the day after the unit's last night. A season ends with the window
// whatever the given day is, and without a window it counts as one night, as does an unknown unit.
Date Engine::UnitEnd(std::string_view unit, Date day) const {
  if (unit == "week") return day.AddDays(7);
  if (unit == "year") return AddMonths(day, 12);
  if (unit == "month") return AddMonths(day, 1);
  if (unit == "season") {
    const auto& w = settings.season_window;
    return w ? w->to.AddDays(1) : day.AddDays(1);
  }
  return day.AddDays(1);
}

// Returns the units that fit completely into the stay, in order, and sets reached to the first day
// they leave uncovered. When reached equals the departure nothing is left over.
std::vector<std::pair<Date, Date>> Engine::FullUnits(std::string_view unit, Date* reached) const {
  const Date a = in.arrival, d = in.departure;
  std::vector<std::pair<Date, Date>> out;
  if (unit == "year" || unit == "month") {
    int64_t step = unit == "year" ? 12 : 1;
    for (int64_t k = 0;; ++k) {
      Date from = AddMonths(a, step * k), to = AddMonths(a, step * (k + 1));
      if (to.After(d)) {
        *reached = from;
        return out;
      }
      out.emplace_back(from, to);
    }
  }
  if (unit == "season") {
    const auto& w = settings.season_window;
    *reached = a;
    // A season is whole only if the stay arrives on the window's first day and lasts at least to
    // the day after its last. A longer stay still yields the one season, with reached short of the
    // departure.
    if (w && a == w->from && !w->to.Before(w->from) && !w->to.AddDays(1).After(d)) {
      out.emplace_back(a, w->to.AddDays(1));
      *reached = w->to.AddDays(1);
    }
    return out;
  }
  for (Date day = a; day.Before(d); day = day.AddDays(1)) out.emplace_back(day, day.AddDays(1));
  *reached = d;
  return out;
}

// The last span may run past the departure: 10 January to 20 March gives three months, the third
// ending on 10 April.
std::vector<std::pair<Date, Date>> Engine::MonthSpans() const {
  std::vector<std::pair<Date, Date>> out;
  for (int64_t k = 0; AddMonths(in.arrival, k).Before(in.departure); ++k) {
    out.emplace_back(AddMonths(in.arrival, k), AddMonths(in.arrival, k + 1));
  }
  return out;
}

std::vector<PricedBlock> Engine::UnitBlocks(const Item& item, std::string_view unit,
                                            const std::vector<std::pair<Date, Date>>& spans) const {
  std::vector<PricedBlock> out;
  out.reserve(spans.size());
  for (const auto& [from, to] : spans) out.push_back(PriceBlock(item, unit, from, to));
  return out;
}

// Charges the full unit price even when the unit ends after the departure. In that case b.to keeps
// the unit's end while b.nights counts only the nights up to the departure.
PricedBlock Engine::PriceBlock(const Item& item, std::string_view unit, Date from,
                               Date to) const {
  const std::string_view units[] = {unit};
  PricedBlock pb;
  pb.up = SelectBase(item, units, from, 1000);
  Date end = to.Before(in.departure) ? to : in.departure;
  pb.b.from = from;
  pb.b.to = to;
  pb.b.unit = std::string(unit);
  pb.b.nights = from.DaysUntil(end);
  pb.b.period = periods.Of(from);
  pb.b.rule_id = pb.up.rule->id;
  pb.b.base = Cents(pb.up.amount);
  ApplyModifiers(pb, item);
  return pb;
}

// Prices the rest of the stay as a share of one unit. The rule is selected for the full unit
// starting at from, and its amount is then scaled by nights charged over nights in the unit.
PricedBlock Engine::ProRataBlock(const Item& item, std::string_view unit, Date from,
                                 int64_t whole_units) const {
  const std::string_view units[] = {unit};
  PricedBlock pb;
  pb.up = SelectBase(item, units, from, 1000);
  int64_t unit_nights;
  if (unit == "season") {
    const auto& w = settings.season_window;
    if (!w || w->to.Before(w->from)) {
      NoPriceError e;
      e.item_id = item.id;
      e.contract_type = in.contract_type;
      e.night = from;
      e.unit = "season";
      e.category = in.resource.category;
      e.reason = "unit_missing";
      throw MakeError(std::move(e));
    }
    unit_nights = w->from.DaysUntil(w->to) + 1;
  } else if (unit == "year") {
    // The unit's end is counted from the arrival, like the whole units before it, so whole_units
    // must be the number already placed. Arriving 10 January with 2 whole months, the third runs
    // from 10 March to 10 April, 31 nights; 10 nights of 62000 then cost 20000.
    unit_nights = from.DaysUntil(AddMonths(in.arrival, 12 * whole_units + 12));
  } else if (unit == "month") {
    unit_nights = from.DaysUntil(AddMonths(in.arrival, whole_units + 1));
  } else {
    unit_nights = from.DaysUntil(UnitEnd(unit, from));
  }
  int64_t charged = from.DaysUntil(in.departure);
  pb.b.from = from;
  pb.b.to = in.departure;
  pb.b.unit = std::string(unit);
  pb.b.nights = charged;
  pb.b.period = periods.Of(from);
  pb.b.rule_id = pb.up.rule->id;
  pb.b.base = Cents(arith::MulDiv(pb.up.amount, charged, unit_nights));
  pb.pro_rata = ProRata{charged, unit_nights, pb.up.amount};
  ApplyModifiers(pb, item);
  return pb;
}

// Fills the table from the last night back to the first, so that table[i] holds the cheapest way
// to cover nights i to n and can build on later entries that are already final. Each night tries
// only three units, which keeps the work proportional to the length of the stay.
std::vector<PricedBlock> Engine::BestCombination(const Item& item) const {
  struct Entry {
    bool ok = false;
    int64_t cost = 0;
    int64_t blocks = 0;
    int unit = 0;
    int64_t next = 0;
    PricedBlock block;
  };
  const int64_t n = nights;
  std::vector<Entry> table(static_cast<size_t>(n) + 1);
  // Nothing is left to cover at the departure, so this entry costs 0 and anchors all the others.
  table[n].ok = true;
  std::optional<Error> dims_error;
  static constexpr std::string_view kUnits[] = {"night", "week", "month"};
  for (int64_t i = n - 1; i >= 0; --i) {
    Date day = in.arrival.AddDays(i);
    for (int u = 0; u < 3; ++u) {
      Date end = UnitEnd(kUnits[u], day);
      PricedBlock pb;
      try {
        pb = PriceBlock(item, kUnits[u], day, end);
      } catch (const Error& e) {
        // A missing price rules out only this unit on this day. The first input error is kept, to
        // be thrown if the whole stay turns out to have no solution.
        if (!IsNoPriceOrDims(e)) throw;
        if (!dims_error && errors::As<InputError>(e) != nullptr) dims_error = e;
        continue;
      }
      // A unit running past the departure lands on the final entry: a week started 6 nights before
      // the end covers those 6 at its full price.
      int64_t j = std::min(n, i + day.DaysUntil(end));
      const Entry& next = table[j];
      if (!next.ok) continue;
      int64_t cost = arith::Add(pb.b.amount.value(), next.cost);
      int64_t blocks = next.blocks + 1;
      Entry& cur = table[i];
      // Equal costs go to fewer blocks, then to the longer unit. With nights at 1000 and weeks at
      // 6000, 9 nights cost 8000 in 3 blocks whether a night or the week comes first; the week has
      // the higher index and wins.
      if (!cur.ok || cost < cur.cost || (cost == cur.cost && blocks < cur.blocks) ||
          (cost == cur.cost && blocks == cur.blocks && u > cur.unit)) {
        cur.ok = true;
        cur.cost = cost;
        cur.blocks = blocks;
        cur.unit = u;
        cur.next = j;
        cur.block = std::move(pb);
      }
    }
  }
  if (!table[0].ok) {
    if (dims_error) throw *dims_error;
    NoPriceError e;
    e.item_id = item.id;
    e.contract_type = in.contract_type;
    e.night = in.arrival;
    e.unit = "night";
    e.category = in.resource.category;
    e.reason = "no_rule";
    throw MakeError(std::move(e));
  }
  std::vector<PricedBlock> out;
  for (int64_t i = 0; i < n; i = table[i].next) out.push_back(std::move(table[i].block));
  return out;
}

std::vector<PricedBlock> Engine::BerthBlocks(const Item& item) {
  std::string_view unit = BlockUnit(in.contract_type);
  std::string split = SplitRuleOf(settings, in.contract_type);
  Date reached;
  auto whole = FullUnits(unit, &reached);
  bool exact = !whole.empty() && reached == in.departure;
  std::vector<PricedBlock> out;
  // A stay priced by the night always divides into whole nights, so without this exception the
  // search for the best combination would never be reached for it.
  if (exact && !(unit == "night" && split == "best_combination")) {
    out = UnitBlocks(item, unit, whole);
    Trace("split.exact", 0, -1, "",
          {{"unit", std::string(unit)}, {"count", std::to_string(out.size())}});
    return out;
  }
  if (split == "whole_months") {
    // Month prices are used here whatever unit the contract type has.
    out = UnitBlocks(item, "month", MonthSpans());
    Trace("split.whole_months", 0, -1, "", {{"months", std::to_string(out.size())}});
    return out;
  }
  if (split == "best_combination") {
    out = BestCombination(item);
    Trace("split.best", 0, -1, "", {{"blocks", std::to_string(out.size())}});
    return out;
  }
  out = UnitBlocks(item, unit, whole);
  PricedBlock last = ProRataBlock(item, unit, reached, static_cast<int64_t>(whole.size()));
  ProRata pr = *last.pro_rata;
  out.push_back(std::move(last));
  Trace("split.pro_rata", 0, -1, "",
        {{"unit", std::string(unit)},
         {"nights", std::to_string(pr.nights)},
         {"unit_nights", std::to_string(pr.unit_nights)},
         {"unit_cents", std::to_string(pr.unit_cents)}});
  return out;
}

}  // namespace vorlo::pricing
