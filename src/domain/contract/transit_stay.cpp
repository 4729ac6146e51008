// The desk's change of a transit's stay, and the expiry of transits whose holds are gone.
//
// A change of stay re-prices the whole new stay on the active list and fits the allocations to
// it night by night: nights outside the new stay are given back, the first allocation follows
// the arrival, the last one the departure, and an extension may continue on another resource.
#include <algorithm>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/transit_table.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/service.h"
#include "store/db/errors.h"

namespace vorlo::contract {

namespace {

// Passed to each of the two expiry queries separately, so one call may take on 500 held and 500
// approved transits. Nothing loops for a remainder; that is left to the next call.
constexpr int64_t kExpireBatch = 500;

// Adds a key to the object the caller has open, so it must run between BeginObject and EndObject.
void StayIDs(json::Writer& w, std::string_view key, const std::vector<store::Allocation>& as) {
  w.Key(key).BeginArray();
  for (const store::Allocation& a : as) w.String(a.id);
  w.EndArray();
}

void StayDates(json::Writer& w, std::string_view key, calendar::Date from, calendar::Date to,
               int64_t total) {
  w.Key(key).BeginObject();
  w.Key("from").String(from.String());
  w.Key("to").String(to.String());
  w.Key("total_cents").Int(total);
  w.EndObject();
}

// The active allocations by first night, creation time and id.
std::vector<store::Allocation> ActiveByNight(std::vector<store::Allocation> all) {
  std::vector<store::Allocation> out;
  for (store::Allocation& a : all) {
    // The rows are moved out of the by-value argument, so callers hand over their list and use
    // only the result.
    if (a.status == "active") out.push_back(std::move(a));
  }
  // The id as last key makes the order total. Callers depend on it: front() is the allocation that
  // follows the arrival and back() the one that follows the departure.
  std::sort(out.begin(), out.end(), [](const store::Allocation& a, const store::Allocation& b) {
    if (a.first_night != b.first_night) return a.first_night < b.first_night;
    if (a.created_at != b.created_at) return a.created_at < b.created_at;
    return a.id < b.id;
  });
  return out;
}

bool StaySoldOnline(const store::Contract& c) {
  return c.channel == "online" || c.channel == "external";
}

}  // namespace

// Works in two passes. The first reads without a lock, collects the validation errors and prices
// the new stay; the second locks the contract at the same version, repeats the checks that may
// have gone stale and writes everything in one transaction. A failure in the second pass therefore
// leaves contract, allocations, audit and outbox untouched.
StayResult Service::ChangeStay(const Context& ctx, const auth::Principal* p,
                               std::string_view marina_id, std::string_view contract_id,
                               int64_t expected, StayChange change) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kTransitsDesk);
  const FitOverrideInput* fit = change.fit_override ? &*change.fit_override : nullptr;
  AuthorizeOverride(ctx, p, marina_id, fit);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");

  store::Contract c;
  try {
    c = store::GetContract(ctx, *d_.db, scope, contract_id);
  } catch (const Error& err) {
    // An unknown id and a contract that is no transit give the same error, so the answer does not
    // reveal which of the two it was.
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  if (c.kind != "transit") throw Error(auth::kErrNotFound);
  if (expected != c.version) throw Error(kErrVersionMismatch);
  // The returned row is not needed yet; the call is made because it throws when the status allows
  // no change of stay, before any pricing is done.
  FindTransitTransition(c.status, kActionChangeStay);

  // A date left out keeps its current value, so a change with no dates at all still re-prices the
  // same nights.
  const calendar::Date arrival = change.arrival.value_or(c.starts_on);
  const calendar::Date departure = change.departure.value_or(c.ends_on);
  auth::ValidationError v;
  // Sending the unchanged arrival of an arrived transit is accepted; only a different one is
  // refused.
  if (c.status == kTransitArrived && arrival != c.starts_on) v.Add("arrival", "frozen");
  CheckStay(v, arrival, departure, "arrival", "departure", kMaxTransitNights);
  std::optional<Segment> extension;
  if (change.extension_target) {
    bool extending = departure.After(c.ends_on);
    if (!extending) v.Add("extension_target", "not_extending");
    if (arrival.Before(c.starts_on)) v.Add("arrival", "not_with_extension");
    extension = *change.extension_target;
    // The target names only the resource; its nights are set here whatever the caller sent.
    // Departure is exclusive, so a stay ending on 4 July and extended to 6 July gets the nights 4
    // and 5 July.
    extension->first = c.ends_on;
    extension->last = departure.AddDays(-1);
    // A target that extends nothing has no nights of its own to check.
    if (extending) CheckSegments(v, "extension_target", {*extension}, c.ends_on, departure, 1);
  }
  if (fit != nullptr && CleanReason(*change.fit_override).empty()) {
    v.Add("fit_override.reason", "required");
  }
  // Field errors are thrown together, so the desk sees them all at once.
  v.ThrowIfAny();

  std::vector<store::Allocation> active = ActiveByNight(ContractAllocs(ctx, *d_.db, scope, c.id));
  if (active.empty()) throw Error(occupancy::kErrHoldExpired);

  PriceRequest pr;
  pr.contract_type = "transit";
  pr.arrival = arrival;
  pr.departure = departure;
  // The whole stay is priced on the resource of its first active allocation, even when later
  // nights lie elsewhere or an extension moves to another berth.
  pr.placement.resource_type = active.front().resource_type;
  pr.placement.resource_id = active.front().resource_id;
  pr.vessel_id = c.vessel_id;
  pr.customer_id = c.customer_id;
  pr.channel = c.channel;
  // The services asked for in the old price are carried into the new request; without this a
  // change of dates would drop them from the total.
  if (std::optional<PriceSnapshot> snap = DecodeSnapshot(c.price_snapshot.bytes())) {
    for (const pricing::ServiceRequest& s : snap->request.services) {
      pr.services.push_back({s.item_id, s.qty.value()});
    }
  }
  // Pricing happens before the transaction opens, which is why CheckListStillActive looks at the
  // result again under the lock.
  Priced priced = Price(ctx, *p, marina_id, pr);
  const int64_t old_total = c.total_cents;

  try {
    d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      // The expected version equals the one read above, so the dates checked and the old total
      // reported are those of the locked row.
      store::Contract t = LockContract(cx, tx, scope, expected, contract_id, "transit");
      const Transition& row = FindTransitTransition(t.status, kActionChangeStay);
      CheckListStillActive(cx, tx, scope, &priced);
      // The allocations are read again because the earlier list was taken without a lock and
      // served only for pricing.
      std::vector<store::Allocation> live = ActiveByNight(ContractAllocs(cx, tx, scope, t.id));
      if (live.empty()) throw Error(occupancy::kErrHoldExpired);
      Who who;
      who.principal = *p;
      Time now = Now();
      std::vector<store::Allocation> changed = ResizeStayTx(
          cx, tx, scope, who, now, t, std::move(live), arrival, departure, extension, fit);
      // A claim is held per night. The first call gives back the nights from the new departure on,
      // the second those before the new arrival: claims for 1 to 4 July and a stay from 2 to 4
      // July leave 2 and 3 July.
      if (StaySoldOnline(t)) {
        d_.occupancy->ReleaseQuotaTx(cx, tx, scope, t.id, departure);
        d_.occupancy->ReleaseQuotaNightsTx(cx, tx, scope, t.id, arrival);
      }

      const calendar::Date old_from = t.starts_on, old_to = t.ends_on;
      const int64_t old_cents = t.total_cents;
      // The dates may only be overwritten after ResizeStayTx, which starts an extension at the
      // contract's old ends_on.
      t.starts_on = arrival;
      t.ends_on = departure;
      t.price_list_id = priced.snapshot.resolved.price_list_id;
      t.price_snapshot = store::JSON(priced.raw);
      t.engine_version = priced.snapshot.engine_version;
      t.total_cents = priced.snapshot.breakdown.total.value();
      t.deposit_cents = priced.snapshot.breakdown.deposit.value();
      t.status = std::string(row.to);
      UpdateContractTx(cx, tx, scope, t.version, t, now);

      json::Writer w;
      w.BeginObject();
      StayDates(w, "old", old_from, old_to, old_cents);
      StayDates(w, "new", t.starts_on, t.ends_on, t.total_cents);
      StayIDs(w, "allocation_ids", changed);
      w.EndObject();
      WriteAudit(cx, tx, scope, who, "transit.stay", "transit", t.id, w.Take());
      TransitionEmit e;
      e.row = &row;
      e.contract = &t;
      e.change = "stay";
      EmitTransition(cx, tx, scope, e);
      EmitAllocated(cx, tx, scope, changed, t.id);
      RepricedTx(cx, tx, scope, who, t, "change_stay");
    });
  } catch (const Error& err) {
    // Reached once the transaction has been left by the exception; an occupancy conflict goes back
    // to the desk with other places proposed.
    throw WithAlternatives(ctx, p, marina_id, c.vessel_id, err);
  }

  // Read outside the transaction, so the detail shows the stored state after the change.
  StayResult out;
  out.detail = ReadDetail(ctx, *d_.db, scope, p, contract_id);
  out.price_effect.old_total_cents = old_total;
  out.price_effect.new_total_cents = priced.snapshot.breakdown.total.value();
  out.price_effect.delta_cents = out.price_effect.new_total_cents - old_total;
  out.price_effect.applied = true;
  return out;
}

// Returns only the allocations that were resized or added; cancelled ones are announced by their
// own release event and left out. For 1 to 3 July on one berth and 4 to 6 July on another, an
// arrival on 5 July gives the first the range 5 to 3 July, which is empty, so it is cancelled, and
// the second becomes 5 to 6 July.
std::vector<store::Allocation> Service::ResizeStayTx(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope, const Who& who,
    Time now, const store::Contract& c, std::vector<store::Allocation> active,
    calendar::Date arrival, calendar::Date departure, const std::optional<Segment>& extension,
    const FitOverrideInput* fit_override) const {
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  if (active.empty()) throw Error(occupancy::kErrHoldExpired);
  const calendar::Date last_night = departure.AddDays(-1);
  const size_t n = active.size();
  std::vector<store::Allocation> out;
  for (size_t i = 0; i < n; ++i) {
    store::Allocation& a = active[i];
    calendar::Date first = i == 0 ? arrival : std::max(a.first_night, arrival);
    // Only the last allocation may grow towards the departure, and not when an extension takes the
    // new nights; the others can only be cut. Moving the departure from 7 to 8 July stretches a
    // last allocation of 4 to 6 July to 7 July.
    calendar::Date last =
        i + 1 == n && !extension ? last_night : std::min(a.last_night, last_night);
    if (last.Before(first)) {
      d_.occupancy->CancelTx(ctx, tx, scope, a.id, "cancelled");
      event::OccupancyReleasedData d;
      d.allocation_ids = {a.id};
      d.resource_ids = {a.resource_id};
      d.map_id = a.map_id;
      d.from = a.first_night;
      d.to = a.last_night;
      d.reason = "truncate";
      d_.outbox->Write(ctx, tx, scope, "occupancy.released", d);
      continue;
    }
    // An allocation whose nights stay the same is neither written nor reported, which keeps it out
    // of the audit entry and the events.
    if (first == a.first_night && last == a.last_night) continue;
    d_.occupancy->ResizeTx(ctx, tx, scope, now, a.id, first, last);
    a.first_night = first;
    a.last_night = last;
    out.push_back(a);
  }
  if (extension) {
    const store::Allocation& tail = active.back();
    LineRequest req;
    req.line_id = tail.contract_line_id;
    req.vessel_id = c.vessel_id;
    // The new allocation is as firm as the contract: a held transit gets a hold that lapses
    // together with the last one, any other status a firm allocation.
    req.kind = c.status == kTransitHeld ? "hold" : "transit";
    req.seg = *extension;
    req.seg.first = c.ends_on;
    req.seg.last = last_night;
    req.expires_at = tail.expires_at;
    req.fit_override = MakeFitOverride(who, fit_override);
    // Links the new allocation to the one it continues from.
    req.moved = tail.id;
    out.push_back(AllocateLine(ctx, tx, scope, who, now, req));
  }
  return out;
}

// Runs in the caller's transaction and returns how many transits were ended. Without an occupancy
// service it reports zero where the other methods here throw.
int64_t Service::ExpireTransitsTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope) const {
  if (d_.occupancy == nullptr) return 0;
  Time now = Now();
  std::vector<store::Contract> due = store::HeldTransitsToExpire(ctx, tx, scope, kExpireBatch, now);
  for (store::Contract& c : due) {
    const Transition& row = FindTransitTransition(c.status, kActionExpire);
    std::vector<store::Allocation> ended;
    for (store::Allocation& a : ContractAllocs(ctx, tx, scope, c.id)) {
      // Holds already marked expired are listed along with those ended here, so the events cover
      // both. Cancelled ones are left out, and a transit with no holds left expires with an empty
      // list.
      if (a.status == "active") {
        d_.occupancy->CancelTx(ctx, tx, scope, a.id, "expired");
        ended.push_back(std::move(a));
      } else if (a.status == "expired") {
        ended.push_back(std::move(a));
      }
    }
    const std::string from = c.status;
    c.status = std::string(row.to);
    UpdateContractTx(ctx, tx, scope, c.version, c, now);
    json::Writer w;
    w.BeginObject();
    w.Key("from_status").String(from);
    w.Key("status").String(c.status);
    StayIDs(w, "allocation_ids", ended);
    w.EndObject();
    // The default Who marks the entry as the system's own act, not a user's.
    WriteAudit(ctx, tx, scope, Who{}, "transit.expire", "transit", c.id, w.Take());
    TransitionEmit e;
    e.row = &row;
    e.contract = &c;
    e.change = "expired";
    e.expired = ended;
    EmitTransition(ctx, tx, scope, e);
    ReleaseQuotaTx(ctx, tx, scope, c);
    OnlineInquiryTx(ctx, tx, scope, c, "lost");
  }
  // An approved booking waits for its capture to confirm it; when that never comes, its hold
  // lapses like any other and the berth and the booking quota must not stay taken for ever.
  std::vector<store::Contract> approved =
      store::ApprovedTransitsToExpire(ctx, tx, scope, kExpireBatch, now);
  for (store::Contract& c : approved) {
    EndOnlineTx(ctx, tx, scope, Who{}, c, FindTransitTransition(c.status, kActionExpire),
                "expired", now);
    OnlineInquiryTx(ctx, tx, scope, c, "lost");
  }
  return static_cast<int64_t>(due.size() + approved.size());
}

}  // namespace vorlo::contract
