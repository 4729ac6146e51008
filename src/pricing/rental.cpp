/*
 * Prices a rental from a set of catalogues and writes the result as JSON. RentalQuote validates
 * the request, sets days to 1 for the single-day kinds and has a Pricer build the lines: the unit,
 * the skipper if one is named, then the extras. Time prices are looked up by date through Pick,
 * which searches the catalogues valid on that day, while extras get their price from UnitPrice.
 * The Pricer collects one trace over these calls, so it is taken after the last line.
 */
#include "pricing/rental.h"

#include <algorithm>

#include "base/json.h"
#include "pricing/arith.h"
#include "pricing/dates.h"
#include "pricing/errors.h"
#include "pricing/rules.h"
#include "pricing/unit_price.h"

namespace vorlo::pricing {
namespace {

// Upper limit in cents for the whole rental; a total of exactly this amount still passes.
constexpr int64_t kMaxTotal = 10'000'000'000;

void Validate(const RentalInput& in) {
  static constexpr std::string_view kKinds[] = {"hourly", "half_day", "day", "multi_day", "week"};
  if (in.item_id.empty()) throw MakeInputError("item_id", "required");
  if (std::find(std::begin(kKinds), std::end(kKinds), in.kind) == std::end(kKinds)) {
    throw MakeInputError("kind", "invalid_rental_kind");
  }
  if (in.start.IsZero()) throw MakeInputError("start", "required");
  if (!in.channel.empty() && !KnownChannel(in.channel)) {
    throw MakeInputError("channel", "invalid_channel");
  }
  // The value of days matters for these two kinds alone; RentalQuote overwrites it with 1 for the
  // rest. The lower bound also keeps TimeLine from dividing by zero.
  if ((in.kind == "week" || in.kind == "multi_day") && (in.days < 1 || in.days > 3660)) {
    throw MakeInputError("days", "invalid_days");
  }
  // A slot is half an hour, so 48 slots are a full day.
  if (in.kind == "hourly" && (in.slots < 1 || in.slots > 48)) {
    throw MakeInputError("slots", "invalid_slots");
  }
  if (in.kind == "half_day" && in.band.empty()) throw MakeInputError("band", "required");
  for (const auto& x : in.extras) {
    if (x.item_id.empty()) throw MakeInputError("extras.item_id", "required");
    if (x.qty.value() < 0 || x.qty.value() > 1'000'000'000) {
      throw MakeInputError("extras.qty_milli", "invalid_qty");
    }
  }
}

// Holds references to the catalogues and the request, which must outlive it, and gathers the trace
// while lines are built. An empty channel counts as desk.
class Pricer {
 public:
  Pricer(const std::vector<Catalog>& cats, const RentalInput& in)
      : cats_(cats), in_(in), channel_(in.channel.empty() ? "desk" : in.channel) {}

  // Builds the line for the unit or the skipper, both in the same way. The catalogue of the first
  // rule picked is the preferred source of the item details.
  RentalLine TimeLine(std::string kind, const std::string& item) {
    RentalLine l;
    l.kind = std::move(kind);
    l.item_id = item;
    const Catalog* first = nullptr;
    auto lookup = [&](std::string_view unit, Date day, std::string_view band) {
      auto [amount, cat] = AmountOn(item, unit, day, l.rule_ids, band);
      if (first == nullptr) first = cat;
      return amount;
    };
    const int64_t days = in_.days;
    int64_t amount = 0;
    if (in_.kind == "hourly") {
      int64_t rate = lookup("hour", in_.start, "");
      // The rate is per hour and a slot is half of one: 3 slots at 2000 cents give 3000 and a qty
      // of 1500.
      amount = arith::MulDiv(rate, in_.slots, 2);
      l.qty = Milli(in_.slots * 500);
      l.unit_cents = Cents(rate);
    } else if (in_.kind == "half_day" || in_.kind == "day") {
      bool half = in_.kind == "half_day";
      amount = lookup(half ? "half_day" : "day", in_.start, half ? in_.band : "");
      l.qty = Milli(1000);
      l.unit_cents = Cents(amount);
    } else {
      if (in_.kind == "multi_day") {
        // Each day is looked up by its own date, so a rental that crosses into another period or
        // price list can combine different rates.
        for (int64_t i = 0; i < days; ++i) {
          amount = arith::Add(amount, lookup("day", in_.start.AddDays(i), ""));
        }
      } else {
        int64_t weeks = days / 7, rest = days % 7;
        for (int64_t i = 0; i < weeks; ++i) {
          amount = arith::Add(amount, lookup("week", in_.start.AddDays(7 * i), ""));
        }
        if (rest > 0) {
          Date s = in_.start.AddDays(7 * weeks);
          // Days beyond full weeks cost the lower of another week and their day prices. With a
          // week at 60000 and a day at 10000, 10 days cost 60000 + 30000 = 90000; at 13 days both
          // choices for the rest come to 60000 and the week price is kept. A week rule must exist
          // for this date even if the day prices win.
          int64_t week_price = lookup("week", s, "");
          int64_t day_total = 0;
          std::vector<std::string> day_rules;
          bool all = true;
          for (int64_t k = 0; k < rest; ++k) {
            try {
              auto [a, cat] = AmountOn(item, "day", s.AddDays(k), day_rules, "");
              (void)cat;
              day_total = arith::Add(day_total, a);
            } catch (const Error& e) {
              // A day without a price rules out the day total and leaves the week price; other
              // errors still go up to the caller.
              if (!errors::Is(e, kErrNoPrice)) throw;
              all = false;
              break;
            }
          }
          int64_t remainder = week_price;
          if (all && day_total < week_price) {
            remainder = day_total;
            for (const auto& id : day_rules) {
              if (!Contains(l.rule_ids, id)) l.rule_ids.push_back(id);
            }
          }
          amount = arith::Add(amount, remainder);
        }
      }
      l.qty = Milli(arith::Mul(days, 1000));
      // This is an average per day, so unit_cents times the days can differ from the amount by
      // rounding.
      l.unit_cents = Cents(arith::MulDiv(amount, 1, days));
    }
    l.amount = Cents(amount);
    FillItem(l, first);
    return l;
  }

  RentalLine ExtraLine(const RentalExtra& x, int64_t day_factor) {
    UnitPriceResult up = UnitPrice(cats_, x.item_id, in_.start, in_.customer_category);
    // A quantity of 0 means one unit. With per_day over 3 days it becomes 3000, and at 1500 cents
    // a unit the line costs 4500.
    int64_t qty = x.qty.value() == 0 ? 1000 : x.qty.value();
    if (x.per_day) qty = arith::Mul(qty, day_factor);
    RentalLine l;
    l.kind = "extra";
    l.item_id = x.item_id;
    l.qty = Milli(qty);
    l.unit_cents = up.unit_cents;
    l.amount = Cents(arith::MulDiv(qty, up.unit_cents.value(), 1000));
    l.rule_ids = {up.rule_id};
    const Catalog* from = nullptr;
    for (const auto& c : cats_) {
      if (c.price_list.id == up.price_list_id) {
        from = &c;
        break;
      }
    }
    FillItem(l, from);
    trace_.push_back("extra " + x.item_id + " qty " + std::to_string(qty));
    return l;
  }

  std::vector<std::string> TakeTrace() { return std::move(trace_); }

 private:
  std::pair<int64_t, const Catalog*> AmountOn(const std::string& item, std::string_view unit,
                                               Date day, std::vector<std::string>& rule_ids,
                                               std::string_view band) {
    auto [rule, cat] = Pick(item, unit, day, band);
    if (!Contains(rule_ids, rule->id)) rule_ids.push_back(rule->id);
    return {rule->amount_cents->value(), cat};
  }

  // Finds the best base rule for item, unit and day over the catalogues valid that day, ranking
  // rules across lists with RuleCmp. On a tie the earlier one stays. The returned pointers lead
  // into cats_.
  std::pair<const Rule*, const Catalog*> Pick(const std::string& item, std::string_view unit,
                                              Date day, std::string_view band) {
    const Rule* best = nullptr;
    const Catalog* best_cat = nullptr;
    Rule best_reduced;
    for (const auto& cat : cats_) {
      if (!InRange(day, cat.price_list.valid_from, cat.price_list.valid_to)) continue;
      PeriodIndex idx(cat.price_list.periods);
      RuleContext ctx{"", "", nullptr, channel_, in_.customer_category, idx.Of(day)};
      for (const auto& r : cat.rules) {
        if (!r.active || r.stage != "base" || r.item_id != item || r.unit != unit ||
            !r.amount_cents) {
          continue;
        }
        // Rentals are not tied to contract types, berth categories or groups.
        Rule reduced;
        // The copy holds just the fields that may count here, so the dropped scope parts affect
        // neither Matches nor the ranking by RuleCmp.
        reduced.id = r.id;
        reduced.seq = r.seq;
        reduced.priority = r.priority;
        reduced.scope.channels = r.scope.channels;
        reduced.scope.customer_categories = r.scope.customer_categories;
        reduced.scope.periods = r.scope.periods;
        reduced.scope.time_bands = r.scope.time_bands;
        if (!Matches(reduced.scope, ctx)) continue;
        // A rule with time bands needs a matching band; one without them stays open to half-day
        // requests too.
        if (!reduced.scope.time_bands.empty() &&
            (band.empty() || !Contains(reduced.scope.time_bands, band))) {
          continue;
        }
        if (best == nullptr || RuleCmp(reduced, best_reduced) < 0) {
          best = &r;
          best_cat = &cat;
          best_reduced = std::move(reduced);
        }
      }
    }
    if (best == nullptr) {
      NoPriceError e;
      e.item_id = item;
      e.night = day;
      e.unit = std::string(unit);
      e.band = std::string(band);
      e.reason = "no_rule";
      throw MakeError(std::move(e));
    }
    trace_.push_back("rule " + best->id + " " + std::string(unit) + " " + DayText(day));
    return {best, best_cat};
  }

  void FillItem(RentalLine& l, const Catalog* preferred) const {
    auto find = [&](const Catalog& c) -> const Item* {
      for (const auto& i : c.items) {
        if (i.id == l.item_id) return &i;
      }
      return nullptr;
    };
    const Item* item = preferred != nullptr ? find(*preferred) : nullptr;
    // Falls back to the catalogues in order until one has the item. If none does, the line keeps
    // its default details and no error is raised.
    for (size_t k = 0; item == nullptr && k < cats_.size(); ++k) item = find(cats_[k]);
    if (item == nullptr) return;
    l.item_code = item->code;
    l.price_includes_vat = item->price_includes_vat;
    l.revenue_class = item->revenue_class;
  }

  const std::vector<Catalog>& cats_;
  const RentalInput& in_;
  std::string channel_;
  std::vector<std::string> trace_;
};

}  // namespace

RentalBreakdown RentalQuote(const std::vector<Catalog>& cats, RentalInput in) {
  Validate(in);
  if (in.kind == "hourly" || in.kind == "half_day" || in.kind == "day") in.days = 1;
  Pricer p(cats, in);
  RentalBreakdown b;
  b.engine_version = 1;
  int64_t total = 0;
  auto add = [&](RentalLine l) {
    l.seq = static_cast<int>(b.lines.size()) + 1;
    total = arith::Add(total, l.amount.value());
    b.lines.push_back(std::move(l));
  };
  add(p.TimeLine("unit", in.item_id));
  if (!in.skipper_item_id.empty()) add(p.TimeLine("skipper", in.skipper_item_id));
  int64_t factor = (in.kind == "multi_day" || in.kind == "week") && in.days > 1 ? in.days : 1;
  for (const auto& x : in.extras) add(p.ExtraLine(x, factor));
  if (total > kMaxTotal) arith::Overflow();
  b.total = Cents(total);
  b.trace = p.TakeTrace();
  return b;
}

void WriteJSON(json::Writer& w, const RentalBreakdown& b) {
  w.BeginObject().Key("lines").BeginArray();
  for (const auto& l : b.lines) {
    w.BeginObject();
    w.Key("seq").Int(l.seq).Key("kind").String(l.kind);
    w.Key("item_id").String(l.item_id).Key("item_code").String(l.item_code);
    w.Key("qty_milli").Int(l.qty.value()).Key("unit_cents").Int(l.unit_cents.value());
    w.Key("amount_cents").Int(l.amount.value());
    // Like trace below, rule_ids is left out when empty, not written as an empty array.
    if (!l.rule_ids.empty()) {
      w.Key("rule_ids").BeginArray();
      for (const auto& id : l.rule_ids) w.String(id);
      w.EndArray();
    }
    w.Key("price_includes_vat").Bool(l.price_includes_vat);
    w.Key("revenue_class").String(l.revenue_class);
    w.EndObject();
  }
  w.EndArray();
  w.Key("total_cents").Int(b.total.value()).Key("engine_version").Int(b.engine_version);
  if (!b.trace.empty()) {
    w.Key("trace").BeginArray();
    for (const auto& t : b.trace) w.String(t);
    w.EndArray();
  }
  w.EndObject();
}

}  // namespace vorlo::pricing
