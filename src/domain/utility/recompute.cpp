// A meter's consumptions, derived from its readings and the occupancy of its resource: the
// rebuild after every change of readings or meter, and the correction rows of a charged
// interval that a confirmed reading falls inside.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "domain/utility/consume/consume.h"
#include "domain/utility/service.h"
#include "store/db/types.h"

namespace vorlo::utility {

// The nights of a period, grouped by allocation. Every key in the list has an entry among the
// occupants, which Recompute relies on when it calls at().
struct Service::Segments {
  std::vector<consume::Segment> list;
  std::unordered_map<std::string, store::MeterOccupant> occupants;  // by allocation id
};

namespace {

// Starts the share key of a correction row, which reads corr:, the confirmed reading's id, a colon
// and the corrected share key, such as corr:r7:a1.
constexpr std::string_view kCorrPrefix = "corr:";
constexpr std::string_view kUnassigned = "unassigned";

bool IsCorrection(const store::UtilityConsumption& c) {
  return c.share_key.starts_with(kCorrPrefix);
}

// A correction carries the same reading pair as the interval it amends, so it is left out here:
// only the interval's own rows decide whether the pair is frozen.
bool Freezes(const store::UtilityConsumption& c) {
  return (c.status == "charged" || c.status == "excluded") && !IsCorrection(c);
}

// Meters of other kinds can have readings, but Recompute and Correct return at once for them.
bool HasConsumptions(const store::UtilityMeter& m) {
  return m.kind == "power" || m.kind == "water";
}

// The separator keeps pairs apart that would read the same when joined: "ab" with "c" and "a" with
// "bc".
std::string PairKey(std::string_view from, std::string_view to) {
  std::string k(from);
  k += '\x1f';
  k += to;
  return k;
}

// Identifies one share of one interval. Quantity and nights are not part of it, so Recompute can
// find the stored row and then compare those.
std::string RowKey(const store::UtilityConsumption& c) {
  std::string k = PairKey(c.from_reading_id, c.to_reading_id);
  k += '\x1f';
  k += c.share_key;
  return k;
}

consume::Reading ToReading(const store::MeterReading& r) {
  return consume::Reading{r.id, r.read_at, r.read_on, qty::Milli(r.value_milli), r.kind,
                          r.status};
}

consume::Meter MeterParams(const store::UtilityMeter& m, std::optional<int64_t> threshold) {
  return consume::Meter{m.multiplier_milli, m.rollover_milli, threshold};
}

// The billing customer takes precedence; without one, the occupant pays.
std::string CustomerOf(const store::MeterOccupant& o) {
  return o.billing_customer_id.empty() ? o.customer_id : o.billing_customer_id;
}

}  // namespace

// Joins consecutive nights of one allocation into a segment. Nights 1 to 3 of A, 4 of B and 5 of A
// give three segments: A 1-3, B 4, A 5. A meter without a resource has none, so its whole
// consumption is unassigned.
Service::Segments Service::SegmentsOf(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope,
                                      const store::UtilityMeter& meter, calendar::Date first,
                                      calendar::Date last) const {
  Segments out;
  if (meter.resource_id.empty()) return out;
  for (store::MeterOccupant& o : store::MeterOccupants(ctx, r, scope, meter.resource_type,
                                                       meter.resource_id, first, last)) {
    // An allocation without a contract leaves its nights unassigned.
    if (o.contract_id.empty()) continue;
    // Copied first, because the occupant it comes from is moved in the same call.
    std::string key = o.allocation_id;
    out.occupants.emplace(std::move(key), std::move(o));
  }
  for (const store::OccupiedNight& n : store::OccupiedNights(ctx, r, scope, meter.resource_type,
                                                             meter.resource_id, first, last)) {
    // A skipped night ends the running segment, as the next one no longer follows directly.
    // Joining looks only at the last segment, so the nights must come in date order.
    if (!out.occupants.contains(n.allocation_id)) continue;
    if (!out.list.empty() && out.list.back().key == n.allocation_id &&
        out.list.back().last.AddDays(1) == n.night) {
      out.list.back().last = n.night;
      continue;
    }
    out.list.push_back(consume::Segment{n.allocation_id, n.night, n.night});
  }
  return out;
}

// Builds the rows the readings now call for, matches them with the stored ones, and writes only
// the differences, so unchanged rows keep their ids. Returns the number of rows deleted, updated
// and inserted. Call it with the meter locked and the changed reading already stored.
int64_t Service::Recompute(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const store::UtilityMeter& meter) const {
  if (!HasConsumptions(meter)) return 0;
  const Time now = Now();
  std::vector<store::MeterReading> readings = store::MeterReadingsOf(ctx, tx, scope, meter.id);
  std::vector<store::UtilityConsumption> rows =
      store::ConsumptionsOfMeter(ctx, tx, scope, meter.id);

  // Keys and pointers refer into readings, which must not be changed or moved from while this map
  // is in use.
  std::unordered_map<std::string_view, const store::MeterReading*> by_id;
  for (const store::MeterReading& r : readings) by_id.emplace(r.id, &r);

  // Charged or excluded intervals stay as they are, and no later reading splits them.
  std::unordered_set<std::string> frozen;
  std::vector<std::pair<Time, Time>> frozen_spans;
  for (const store::UtilityConsumption& c : rows) {
    // An interval split between several occupants has several rows with one pair; insert() lets
    // only the first of them add a span.
    if (!Freezes(c) || !frozen.insert(PairKey(c.from_reading_id, c.to_reading_id)).second) {
      continue;
    }
    auto from = by_id.find(c.from_reading_id);
    auto to = by_id.find(c.to_reading_id);
    // Without both bounds the frozen span is unknown and the charged period could be counted
    // again, so the rebuild stops. VoidReading turns this error into its own.
    if (from == by_id.end() || to == by_id.end()) throw Error(kErrFrozenBoundLost);
    frozen_spans.emplace_back(std::min(from->second->read_at, to->second->read_at),
                              std::max(from->second->read_at, to->second->read_at));
  }
  std::vector<consume::Reading> kept;
  kept.reserve(readings.size());
  for (const store::MeterReading& r : readings) {
    // Strict on both sides, so the bounds stay and neighbouring intervals still connect to them.
    // With 1 to 31 March charged, a reading of 15 March is left out while those of the 1st and
    // 31st are kept.
    const bool inside = std::any_of(frozen_spans.begin(), frozen_spans.end(), [&](const auto& s) {
      return s.first < r.read_at && r.read_at < s.second;
    });
    if (!inside) kept.push_back(ToReading(r));
  }

  const consume::Meter params = MeterParams(meter, Threshold(ctx, tx, scope, meter));
  std::vector<store::UtilityConsumption> fresh;
  std::unordered_map<std::string, size_t> fresh_by_key;
  for (const consume::Interval& in : consume::Intervals(params, kept)) {
    // The bounds were kept, so the frozen interval turns up again here; building it would
    // duplicate its rows.
    if (frozen.contains(PairKey(in.from_id, in.to_id))) continue;
    auto to = by_id.find(in.to_id);
    // Only the closing reading counts. The interval that starts at an anomalous reading is not
    // marked by it.
    const bool anomaly = to != by_id.end() && to->second->status == "anomaly";
    const Segments segs = SegmentsOf(ctx, tx, scope, meter, in.first, in.last);
    for (const consume::Share& sh : consume::Split(in.delta, in.first, in.last, segs.list)) {
      store::UtilityConsumption c;
      c.id = store::NewID();
      c.meter_id = meter.id;
      c.resource_type = meter.resource_type;
      c.resource_id = meter.resource_id;
      c.from_reading_id = in.from_id;
      c.to_reading_id = in.to_id;
      c.first_night = sh.first;
      c.last_night = sh.last;
      c.qty_milli = sh.qty.value();
      c.created_at = c.updated_at = now;
      if (sh.key.empty()) {
        c.share_key = kUnassigned;
        c.status = kUnassigned;
      } else {
        const store::MeterOccupant& o = segs.occupants.at(sh.key);
        c.share_key = sh.key;
        c.allocation_id = sh.key;
        c.contract_id = o.contract_id;
        c.customer_id = CustomerOf(o);
        c.status = "pending";
      }
      // Replaces only the status. Contract and customer are already filled in, ready for when the
      // reading is confirmed.
      if (anomaly) c.status = "anomaly";
      fresh_by_key.emplace(RowKey(c), fresh.size());
      fresh.push_back(std::move(c));
    }
  }

  // Marks the new rows that a stored row already stands for; the others are inserted at the end.
  std::vector<bool> dropped(fresh.size(), false);
  std::vector<std::string> gone;
  int64_t updated = 0;
  for (store::UtilityConsumption& old : rows) {
    if (IsCorrection(old) || frozen.contains(PairKey(old.from_reading_id, old.to_reading_id))) {
      continue;
    }
    auto it = fresh_by_key.find(RowKey(old));
    if (it == fresh_by_key.end()) {
      gone.push_back(old.id);
      continue;
    }
    const store::UtilityConsumption& nw = fresh[it->second];
    // A row whose figures differ is replaced, not updated: the old one is deleted and the new one,
    // not marked as dropped, is inserted with a new id.
    if (nw.qty_milli != old.qty_milli || nw.first_night != old.first_night ||
        nw.last_night != old.last_night || nw.resource_id != old.resource_id) {
      gone.push_back(old.id);
      continue;
    }
    dropped[it->second] = true;
    bool changed = false;
    // With equal figures only a change into or out of anomaly is written. After a confirmation the
    // row goes from anomaly to pending or unassigned and takes the current contract and customer.
    if (nw.status == "anomaly") {
      changed = old.status != "anomaly";
      old.status = "anomaly";
    } else if (old.status == "anomaly") {
      old.status = nw.status;
      old.contract_id = nw.contract_id;
      old.customer_id = nw.customer_id;
      changed = true;
    }
    if (changed) {
      store::UpdateUtilityConsumption(ctx, tx, scope, old, old.version, now);
      ++updated;
    }
  }
  // Deletes before inserting, because a replaced row and its successor have the same readings and
  // share key.
  store::DeleteOpenUtilityConsumptions(ctx, tx, scope, gone);
  std::vector<store::UtilityConsumption> inserts;
  for (size_t i = 0; i < fresh.size(); ++i) {
    if (!dropped[i]) inserts.push_back(std::move(fresh[i]));
  }
  store::InsertUtilityConsumptions(ctx, tx, scope, inserts);
  // A replaced row counts twice, once as deleted and once as inserted.
  return static_cast<int64_t>(gone.size()) + updated + static_cast<int64_t>(inserts.size());
}

// Leaves charged rows untouched and adds rows for the difference per share. If 100 was charged as
// A 60 and B 40, and the confirmed reading makes it A 70 and B 30, it adds +10 for A and -10 for
// B.
void Service::Correct(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const store::UtilityMeter& meter,
                      const store::MeterReading& confirmed) const {
  if (!HasConsumptions(meter)) return;
  const Time now = Now();
  // The interval's own rows by pair, corrections left out; a pair is charged when one of its
  // rows is.
  std::map<std::string, std::vector<store::UtilityConsumption>> pairs;
  std::set<std::string> charged;
  for (store::UtilityConsumption& c : store::ConsumptionsOfMeter(ctx, tx, scope, meter.id)) {
    if (IsCorrection(c)) continue;
    const std::string key = PairKey(c.from_reading_id, c.to_reading_id);
    if (c.status == "charged") charged.insert(key);
    pairs[key].push_back(std::move(c));
  }
  std::vector<store::UtilityConsumption> corrections;
  for (const std::string& key : charged) {
    const std::vector<store::UtilityConsumption>& own = pairs[key];
    const store::MeterReading from =
        store::GetMeterReading(ctx, tx, scope, own.front().from_reading_id);
    const store::MeterReading to = store::GetMeterReading(ctx, tx, scope, own.front().to_reading_id);
    // A reading that is itself a bound of the charged interval does not divide it, so there is
    // nothing to correct.
    if (!(from.read_at < confirmed.read_at && confirmed.read_at < to.read_at)) continue;

    const consume::Meter params = MeterParams(meter, Threshold(ctx, tx, scope, meter));
    std::map<std::string, int64_t> fresh_total;
    std::unordered_map<std::string, store::MeterOccupant> occupants;
    // Splits the charged interval at the confirmed reading and adds up both parts per allocation,
    // so usage is shared out by the nights on each side of it.
    for (const consume::Interval& in :
         consume::Intervals(params, {ToReading(from), ToReading(confirmed), ToReading(to)})) {
      Segments segs = SegmentsOf(ctx, tx, scope, meter, in.first, in.last);
      for (const consume::Share& sh : consume::Split(in.delta, in.first, in.last, segs.list)) {
        fresh_total[sh.key.empty() ? std::string(kUnassigned) : sh.key] += sh.qty.value();
      }
      // An allocation present in both parts keeps the entry from the first; merge skips keys that
      // already exist.
      occupants.merge(segs.occupants);
    }
    std::map<std::string, int64_t> old_total;
    // Widened over all shares, so each correction covers the nights of the whole charged interval.
    calendar::Date first = own.front().first_night, last = own.front().last_night;
    for (const store::UtilityConsumption& c : own) {
      old_total[c.share_key] += c.qty_milli;
      if (c.first_night.Before(first)) first = c.first_night;
      if (c.last_night.After(last)) last = c.last_night;
      // An allocation that was charged but no longer shows in the occupancy still needs its amount
      // taken back, so its contract and customer come from the charged row.
      if (c.share_key != kUnassigned && !c.contract_id.empty() &&
          !occupants.contains(c.share_key)) {
        store::MeterOccupant o;
        o.allocation_id = c.share_key;
        o.contract_id = c.contract_id;
        o.customer_id = c.customer_id;
        occupants.emplace(c.share_key, std::move(o));
      }
    }
    // The union of both sides: a share found only among the new totals gets its full quantity, and
    // one found only among the old gets the full amount as a negative.
    std::set<std::string> keys;
    for (const auto& [k, _] : fresh_total) keys.insert(k);
    for (const auto& [k, _] : old_total) keys.insert(k);
    for (const std::string& k : keys) {
      const int64_t nw = fresh_total.contains(k) ? fresh_total[k] : 0;
      const int64_t old = old_total.contains(k) ? old_total[k] : 0;
      if (nw == old) continue;
      store::UtilityConsumption c;
      c.id = store::NewID();
      c.meter_id = meter.id;
      c.from_reading_id = from.id;
      c.to_reading_id = to.id;
      // With the confirmed reading's id in the key, corrections from two readings inside the same
      // interval stay distinct.
      c.share_key = std::string(kCorrPrefix) + confirmed.id + ":" + k;
      c.resource_type = meter.resource_type;
      c.resource_id = meter.resource_id;
      c.first_night = first;
      c.last_night = last;
      c.qty_milli = nw - old;
      c.created_at = c.updated_at = now;
      auto occ = occupants.find(k);
      // A share without a known occupant cannot be billed to anyone, so its correction is
      // unassigned, not pending.
      if (k != kUnassigned && occ != occupants.end()) {
        c.allocation_id = k;
        c.contract_id = occ->second.contract_id;
        c.customer_id = CustomerOf(occ->second);
        c.status = "pending";
      } else {
        c.status = kUnassigned;
      }
      corrections.push_back(std::move(c));
    }
  }
  store::InsertUtilityConsumptions(ctx, tx, scope, corrections);
}

}  // namespace vorlo::utility
