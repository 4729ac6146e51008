// Moving a confirmed online transit to other dates in the same berth category, and paying
// what is still due on a transit. The move is previewed first; the customer confirms the new
// total, and only that total is booked: the contract service refuses the move when the price
// or the place no longer stands, so a concurrent booking makes the change fail cleanly.
#include "clock/clock.h"
#include "domain/collect/errors.h"
#include "domain/collect/service.h"
#include "domain/contract/errors.h"
#include "domain/contract/snapshot.h"
#include "domain/occupancy/errors.h"
#include "store/contracts.h"
#include "store/occupancy_rows.h"
#include "store/online_bookings.h"
#include "store/vessels.h"
#include "domain/booking/service.h"

namespace vorlo::booking {

namespace {

// The stay with the current allocations left out: free when every other owner is a hold that
// has already lapsed.
bool BerthFree(const std::vector<store::OccOwner>& owners, Time now) {
  for (const store::OccOwner& o : owners) {
    // A hold without an expiry blocks, and so does one that expires exactly now, since the
    // comparison is strict. An empty list means the berth is free.
    if (o.kind == "hold" && !IsZero(o.expires_at) && o.expires_at < now) continue;
    return false;
  }
  return true;
}

}  // namespace

// Writes nothing; the preview and ChangeDates share it. A transit that may not be moved throws,
// while dates that cannot be had come back with a reason and no price. The placement is an output
// and means something only when the result is available. The current berth is tried first, then
// the rest of its category.
std::pair<DateChangePreview, std::optional<contract::OnlinePrice>> Service::DateChange(
    const Context& ctx, store::Runner& runner, const MarinaCtx& mc, const store::Contract& c,
    calendar::Date arrival, calendar::Date departure, contract::Segment& placement) const {
  DateChangePreview out;
  out.old_total = c.total_cents;
  Time now = Now();
  calendar::Date today = MarinaToday(now, mc.loc.get());
  if (c.channel != "online" || c.status != "confirmed" || !today.Before(c.starts_on)) {
    throw Error(kErrCancellationNotAllowed);
  }
  // The rules are asked before occupancy, so a closed date is reported as its rule and not as a
  // lack of space.
  std::string rule = BlockReason(ctx, mc, arrival, departure);
  if (!rule.empty()) {
    out.reason = rule;
    return {out, std::nullopt};
  }
  std::vector<std::string> active_ids;
  std::optional<store::Allocation> current;
  for (const store::ContractAllocation& ca :
       store::AllocationsOfContracts(ctx, runner, mc.scope, {c.id})) {
    if (ca.allocation.status != "active") continue;
    // Every active allocation is collected for the exclusion below, but the first one alone stands
    // for the current place and category.
    active_ids.push_back(ca.allocation.id);
    if (!current) current = ca.allocation;
  }
  if (!current) throw Error(kErrHoldExpired);
  // Here a missing vessel is an error, unlike in the portal's summary: the search cannot find a
  // fitting place without the dimensions.
  store::Vessel v = store::GetVessel(ctx, runner, mc.scope, c.vessel_id);
  booking::Vessel dims{v.loa_cm, v.beam_cm, v.draft_cm, v.hull_type};

  bool placed = false;
  // The departure day is not a night. A stay from 1 to 4 July occupies 1, 2 and 3 July, so another
  // boat may arrive on the 4th.
  calendar::Date last = departure.AddDays(-1);
  // Only a berth is tested in place, where one other owner is enough to refuse. Another kind of
  // resource goes straight to the search.
  if (current->resource_type == "berth") {
    store::OwnerQuery q;
    q.resource_type = current->resource_type;
    q.resource_id = current->resource_id;
    q.from = arrival;
    q.to = last;
    // Without this the transit would block itself: moving 1 to 4 July to 2 to 4 July overlaps its
    // own nights.
    q.exclude = active_ids;
    if (BerthFree(store::OccupancyOwners(ctx, runner, mc.scope, q), now)) {
      placement = contract::Segment{};
      placement.resource_type = current->resource_type;
      placement.resource_id = current->resource_id;
      placement.first = arrival;
      placement.last = last;
      placed = true;
    }
  }
  if (!placed) {
    Catalogue cat = LoadCatalogue(ctx, runner, mc.scope);
    std::string cls =
        store::ResourcePriceClass(ctx, runner, mc.scope, current->resource_type, current->resource_id);
    std::string code = cls.empty() ? "standard" : cls;
    // The search covers whatever fits the vessel, but only the present category is looked up in
    // it, so a change of dates does not become a change of category. The first solution there is
    // taken.
    auto by_cat = ByCategory(cat, Search(ctx, mc.scope, "online", arrival, departure, dims));
    auto it = by_cat.find(code);
    if (it != by_cat.end() && !it->second.empty()) {
      placement = PlacementOf(it->second.front());
      placed = true;
    }
  }
  if (!placed) {
    out.reason = "unavailable";
    return {out, std::nullopt};
  }

  contract::OnlinePriceInput in;
  in.channel = c.channel;
  in.arrival = arrival;
  in.departure = departure;
  in.placement = placement;
  in.vessel_id = c.vessel_id;
  in.customer_id = c.customer_id;
  // The booked services and promo code are priced again with the new dates. Left out, they would
  // make the new total look cheaper and give back money for services the customer still has.
  if (std::optional<contract::PriceSnapshot> snap = contract::DecodeSnapshot(c.price_snapshot.bytes())) {
    for (const pricing::ServiceRequest& s : snap->request.services) {
      in.services.push_back(contract::ServiceRequest{s.item_id, s.qty.value()});
    }
    in.promo_code = snap->request.promo_code;
  }
  if (d_.contracts == nullptr) throw Error("booking: contract service not wired");
  contract::OnlinePrice price = d_.contracts->PriceOnline(ctx, mc.scope, in);
  out.available = true;
  out.new_total = price.Total();
  out.delta = out.new_total - out.old_total;
  if (out.delta > 0) {
    out.supplement = out.delta;
  } else if (out.delta < 0) {
    // The refund base is the price difference, capped at what was paid: with a total falling from
    // 18300 to 12200 and 4000 paid, it is 4000 and not 6100. The tier is judged by the old
    // arrival, so moving the stay further away does not earn a better one.
    int64_t paid = MoneyOf(ctx, runner, mc.scope, c).paid;
    int64_t base = std::min(paid, -out.delta);
    out.refund = policy::Refund(SnapshotTiers(c), money::Cents(base), c.starts_on, today)
                     .refund.value();
  }
  return {out, price};
}

DateChangePreview Service::PreviewDateChange(const Context& ctx, const store::MarinaScope& scope,
                                             std::string_view customer_id,
                                             std::string_view contract_id,
                                             calendar::Date arrival,
                                             calendar::Date departure) const {
  store::Contract c = CustomerTransit(ctx, *d_.db, scope, customer_id, contract_id);
  MarinaCtx mc = Scoped(ctx, *d_.db, scope.ID(), scope.OrgID());
  contract::Segment placement;
  // The price and the placement are dropped: nothing is held for the customer, and ChangeDates
  // works them out again.
  return DateChange(ctx, *d_.db, mc, c, arrival, departure, placement).first;
}

DateChangeResult Service::ChangeDates(const Context& ctx, const store::MarinaScope& scope,
                                      std::string_view customer_id,
                                      std::string_view contract_id, calendar::Date arrival,
                                      calendar::Date departure,
                                      std::optional<int64_t> expected_total) const {
  store::Contract c = CustomerTransit(ctx, *d_.db, scope, customer_id, contract_id);
  // This has to throw, since the total is dereferenced further down without another test.
  if (!expected_total) ThrowRules("expected_total_cents", "missing");
  MarinaCtx mc = Scoped(ctx, *d_.db, scope.ID(), scope.OrgID());
  // Tested before the expected total is compared, so a request repeated after a successful move
  // gets a plain answer with no refund or supplement.
  if (arrival == c.starts_on && departure == c.ends_on) {
    return DateChangeResult{c.status, c.starts_on, c.ends_on, c.total_cents, 0, 0, 0};
  }
  contract::Segment placement;
  auto [pv, price] = DateChange(ctx, *d_.db, mc, c, arrival, departure, placement);
  if (!pv.available) {
    // A broken stay rule is reported against the arrival field with its own reason; only a lack of
    // space becomes the unavailable error.
    if (pv.reason != "unavailable") ThrowRules("arrival", pv.reason);
    throw MakeUnavailable({});
  }
  if (pv.new_total != *expected_total) throw Error(kErrPriceChanged);
  std::optional<contract::OnlinePolicy> p = SnapshotPolicy(c);
  bool as_credit = p && p->refund_as == "credit";
  // With the contract's version in the key, the same dates asked for again at a later version get
  // a key of their own, while a repeat at the same version keeps the old one.
  std::string key = "dates:" + c.id + ":v" + std::to_string(c.version) + ":" +
                    arrival.String() + ":" + departure.String();
  std::string status;
  try {
    status = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      contract::OnlineStayRequest req;
      req.who = CustomerWho(customer_id);
      req.contract_id = c.id;
      req.change.arrival = arrival;
      req.change.departure = departure;
      // The placement and price worked out above are handed on together with the total the
      // customer agreed to, so the contract service can test them inside the transaction.
      req.change.placement = placement;
      req.change.expected_total_cents = pv.new_total;
      req.change.price = price;
      // What the terms give back of a cheaper stay goes back first; the repricing then
      // settles only what is still open, what the terms keep staying charged.
      RefundTransitTx(cx, tx, mc.scope, c, customer_id, pv.refund, as_credit, key);
      contract::OnlineStayResult moved =
          d_.contracts->ChangeOnlineStayTx(contract::GivingBack(cx, c.id), tx, mc.scope, req);
      return moved.contract.status;
    });
  } catch (const Error& e) {
    // The transaction has rolled back by now, the refund included. A changed price and a place or
    // quota lost to another booking become the customer's errors; the rest passes through
    // unchanged.
    if (errors::Is(e, contract::kErrOnlinePriceChanged)) throw Error(kErrPriceChanged);
    if (errors::Is(e, occupancy::kErrResourceTaken) ||
        errors::Is(e, occupancy::kErrOnlineQuotaExhausted)) {
      throw MakeUnavailable({});
    }
    throw;
  }
  return DateChangeResult{status, arrival, departure, pv.new_total, pv.delta, pv.refund,
                          pv.supplement};
}

PayBalanceResult Service::PayBalance(const Context& ctx, const store::MarinaScope& scope,
                                     std::string_view customer_id,
                                     std::string_view contract_id) const {
  store::Contract c = CustomerTransit(ctx, *d_.db, scope, customer_id, contract_id);
  TransitMoney money = MoneyOf(ctx, *d_.db, scope, c);
  // Comes before the test for the collect service, so a transit with nothing due says so even
  // where no provider is set up.
  if (money.residual <= 0) throw Error(kErrNothingDue);
  std::vector<std::string> ids;
  for (const store::Charge& ch : money.live) {
    // Charges already settled are left out, so the link asks only for those with something open.
    if (DuePart(ch) > 0) ids.push_back(ch.id);
  }
  if (d_.collect == nullptr) throw Error(kErrNoProvider);
  try {
    auto [url, amount] =
        d_.collect->BalanceLink(ctx, scope, customer_id, CustomerWho(customer_id).actor, ids);
    return PayBalanceResult{url, amount};
  } catch (const Error& e) {
    // A charge may have been paid or closed since it was read above; for the customer that is the
    // same as nothing due.
    if (errors::Is(e, collect::kErrChargesNotOpen)) throw Error(kErrNothingDue);
    throw;
  }
}

}  // namespace vorlo::booking
