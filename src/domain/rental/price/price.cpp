/*
 * Builds the price snapshot of a rental, carries it to and from JSON, and works out the money due
 * when a boat comes back. Build copies the request into the pricing engine's input, then freezes
 * the engine's breakdown beside the facts it priced. EncodeSnapshot writes that as text, and
 * DecodeSnapshot reads it back through helpers that put a fallback in place of a missing or
 * mistyped member. The return functions share no state with the snapshot: they compute on integer
 * cents and check for 64-bit overflow.
 */
#include "domain/rental/price/price.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "qty/milli.h"

namespace vorlo::rental::price {

namespace {

using Json = nlohmann::json;

// A member of the wrong JSON type counts as missing, so "days":"2" reads as 0 rather than
// throwing.
template <class T>
T Member(const Json& o, const char* key, T fallback = T{}) {
  auto it = o.find(key);
  if (it == o.end()) return fallback;
  if constexpr (std::is_same_v<T, bool>) {
    return it->is_boolean() ? it->get<bool>() : fallback;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return it->is_string() ? it->get<std::string>() : fallback;
  } else {
    // Floating-point numbers fail this test, so even 2.0 gives the fallback.
    return it->is_number_integer() ? it->get<T>() : fallback;
  }
}

// Elements that are not strings are skipped: ["a",1,"b"] gives a and b.
std::vector<std::string> Strings(const Json& o, const char* key) {
  std::vector<std::string> out;
  auto it = o.find(key);
  if (it == o.end() || !it->is_array()) return out;
  for (const Json& v : *it) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

// A missing, empty or unparsable date becomes the default Date, so one bad date does not stop the
// rest of the snapshot from being read.
calendar::Date DateMember(const Json& o, const char* key) {
  std::string text = Member<std::string>(o, key);
  if (text.empty()) return {};
  try {
    return calendar::Parse(text);
  } catch (const Error&) {
    return {};
  }
}

// Anything but an object gives an empty breakdown, and entries of "lines" that are not objects are
// dropped. The total is read as stored, not summed again from the lines.
pricing::RentalBreakdown DecodeBreakdown(const Json& o) {
  pricing::RentalBreakdown b;
  if (!o.is_object()) return b;
  if (auto it = o.find("lines"); it != o.end() && it->is_array()) {
    for (const Json& l : *it) {
      if (!l.is_object()) continue;
      pricing::RentalLine line;
      line.seq = Member<int>(l, "seq");
      line.kind = Member<std::string>(l, "kind");
      line.item_id = Member<std::string>(l, "item_id");
      line.item_code = Member<std::string>(l, "item_code");
      line.qty = qty::Milli(Member<int64_t>(l, "qty_milli"));
      line.unit_cents = Cents(Member<int64_t>(l, "unit_cents"));
      line.amount = Cents(Member<int64_t>(l, "amount_cents"));
      line.rule_ids = Strings(l, "rule_ids");
      line.price_includes_vat = Member<bool>(l, "price_includes_vat");
      line.revenue_class = Member<std::string>(l, "revenue_class");
      b.lines.push_back(std::move(line));
    }
  }
  b.total = Cents(Member<int64_t>(o, "total_cents"));
  b.engine_version = Member<int>(o, "engine_version");
  b.trace = Strings(o, "trace");
  return b;
}

// The builtin reports true on overflow, hence the negation. After a false result *out holds a
// wrapped value and must not be used.
bool Mul(int64_t a, int64_t b, int64_t* out) { return !__builtin_mul_overflow(a, b, out); }
bool Add(int64_t a, int64_t b, int64_t* out) { return !__builtin_add_overflow(a, b, out); }

}  // namespace

std::string EncodeSnapshot(const Snapshot& s) {
  json::Writer w;
  w.BeginObject();
  w.Key("unit_id").String(s.unit_id);
  w.Key("formula_id").String(s.formula_id);
  w.Key("formula_code").String(s.formula_code);
  w.Key("kind").String(s.kind);
  w.Key("start").String(s.start.String());
  w.Key("days").Int(s.days);
  // DecodeSnapshot reads a missing key as 0, so leaving it out loses nothing on the way back.
  if (s.slots != 0) w.Key("slots").Int(s.slots);
  if (!s.band.empty()) w.Key("band").String(s.band);
  w.Key("licence_required").Bool(s.licence_required);
  w.Key("with_skipper").Bool(s.with_skipper);
  w.Key("breakdown");
  pricing::WriteJSON(w, s.breakdown);
  w.Key("engine_version").Int(s.engine_version);
  w.EndObject();
  return w.Take();
}

// Text that is not JSON throws the library's own exception from the parse; valid JSON of another
// type, such as [1], throws Error.
Snapshot DecodeSnapshot(std::string_view text) {
  Json o = Json::parse(text);
  if (!o.is_object()) throw Error("rental price: snapshot is not a JSON object");
  Snapshot s;
  s.unit_id = Member<std::string>(o, "unit_id");
  s.formula_id = Member<std::string>(o, "formula_id");
  s.formula_code = Member<std::string>(o, "formula_code");
  s.kind = Member<std::string>(o, "kind");
  s.start = DateMember(o, "start");
  s.days = Member<int64_t>(o, "days");
  s.slots = Member<int64_t>(o, "slots");
  s.band = Member<std::string>(o, "band");
  s.licence_required = Member<bool>(o, "licence_required");
  s.with_skipper = Member<bool>(o, "with_skipper");
  if (auto it = o.find("breakdown"); it != o.end()) s.breakdown = DecodeBreakdown(*it);
  s.engine_version = Member<int64_t>(o, "engine_version");
  return s;
}

Snapshot Build(const std::vector<pricing::Catalog>& cats, const BuildInput& in) {
  // Zero or negative days count as one. The same raised value is priced and stored, so the two
  // agree.
  const int64_t days = std::max<int64_t>(in.days, 1);
  pricing::RentalInput ri;
  ri.item_id = in.unit_item_id;
  ri.kind = in.kind;
  ri.start = in.start;
  ri.days = days;
  ri.slots = in.slots;
  ri.band = in.band;
  ri.skipper_item_id = in.skipper_item_id;
  ri.extras = in.extras;
  ri.channel = in.channel;
  ri.customer_category = in.customer_category;
  ri.quoted_on = in.quoted_on;
  Snapshot s;
  // ri is moved from here, so the snapshot fields below are copied from in.
  s.breakdown = pricing::RentalQuote(cats, std::move(ri));
  s.unit_id = in.unit_id;
  s.formula_id = in.formula_id;
  s.formula_code = in.formula_code;
  s.kind = in.kind;
  s.start = in.start;
  s.days = days;
  s.slots = in.slots;
  s.band = in.band;
  s.licence_required = in.licence_required;
  s.with_skipper = !in.skipper_item_id.empty();
  s.engine_version = 1;
  return s;
}

// Due 18:00, back at 19:00, grace 15, step 30, hourly 4000: 45 minutes late, 2 steps of 2000, fee
// 4000.
Late LateFee(Time due, Time returned, int64_t grace_minutes, int64_t step_minutes,
             Cents hourly) {
  Late out;
  // The cast drops part minutes, so 15 minutes and 1 second still falls within a grace of 15.
  int64_t late =
      std::chrono::duration_cast<std::chrono::minutes>(returned - due).count() - grace_minutes;
  if (late <= 0) return out;
  int64_t step = step_minutes <= 0 ? 30 : step_minutes;
  out.minutes = late;
  // Rounds up to whole steps: (45 + 29) / 30 = 2.
  out.steps = (late + step - 1) / step;
  int64_t per_step = 0;
  int64_t fee = 0;
  // Rounding is done per step, before multiplying: hourly 10 with step 15 is 2.5, so 2 a step and
  // 6 for three. On failure the fee stays 0 but minutes and steps are kept.
  if (money::detail::MulDivHalfEven(hourly.value(), step, 60, &per_step) &&
      Mul(per_step, out.steps, &fee)) {
    out.fee = Cents(fee);
  }
  return out;
}

FuelCharge Fuel(int64_t out_eighths, int64_t in_eighths, int64_t tank_milli,
                std::optional<int64_t> refuelled_milli, Cents per_litre) {
  FuelCharge out;
  int64_t litres = 0;
  // A given amount wins even when it is 0, which charges nothing whatever the gauge says.
  if (refuelled_milli) {
    litres = *refuelled_milli;
  } else if (out_eighths - in_eighths > 0 && tank_milli > 0) {
    // From 8 eighths to 5 on a tank of 60000: 60000 × 3 / 8 = 22500.
    if (!money::detail::MulDivHalfEven(tank_milli, out_eighths - in_eighths, 8, &litres)) {
      litres = 0;
    }
  }
  out.litres_milli = std::max<int64_t>(litres, 0);
  try {
    Cents amount = qty::Milli(out.litres_milli).MulCents(per_litre);
    // A negative price leaves the amount at 0.
    if (amount.value() > 0) out.amount = amount;
  } catch (const Error&) {
  }
  return out;
}

ReturnTotals Return(Cents late, Cents fuel, Cents extras, Cents deposit, Cents damages,
                    Cents kept) {
  if (kept.value() < 0 || kept > deposit) throw Error(kErrRetentionExceedsDeposit);
  ReturnTotals out;
  // Money kept beyond the damages gives an excess of 0; the surplus is not taken off the total.
  out.damage_excess = std::max(Cents(0), damages - kept);
  if (late.value() < 0 || fuel.value() < 0 || extras.value() < 0) {
    throw Error(money::kErrOverflow);
  }
  int64_t sum = 0;
  // All four terms are non-negative by now, so the running sum cannot fall and hide an overflow.
  if (!Add(late.value(), fuel.value(), &sum) || !Add(sum, extras.value(), &sum) ||
      !Add(sum, out.damage_excess.value(), &sum)) {
    throw Error(money::kErrOverflow);
  }
  out.total = Cents(sum);
  // The proposal ignores what was kept: damages of 10000 against a deposit of 50000 propose 10000.
  out.deposit_proposal = std::max(Cents(0), std::min(damages, deposit));
  return out;
}

}  // namespace vorlo::rental::price
