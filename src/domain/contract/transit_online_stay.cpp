// The change of stay of a confirmed online transit: new dates or another berth at exactly the
// price the customer agreed to, the old nights and quota given back before the new ones are
// taken, so that the new stay may reuse them.
#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/transit_table.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/service.h"

namespace vorlo::contract {

namespace {

// Swaps the nights, berth and price of a confirmed online transit in one transaction. The price is
// calculated beforehand; here it is only compared with the agreed total and its list checked. Then
// the old allocations and quota go, the new ones are taken, and the contract is rewritten, audited
// and announced before RepricedTx runs. A failure after the old nights were given back relies on
// the caller to roll the transaction back.
void StayValues(json::Writer& w, std::string_view key, calendar::Date from, calendar::Date to,
                int64_t total) {
  w.Key(key).BeginObject();
  w.Key("from").String(from.String());
  w.Key("to").String(to.String());
  w.Key("total_cents").Int(total);
  w.EndObject();
}

}  // namespace

OnlineStayResult Service::ChangeOnlineStayTx(const Context& ctx, store::Runner& tx,
                                             const store::MarinaScope& scope,
                                             OnlineStayRequest in) const {
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  OnlineStayChange& ch = in.change;
  // Checked before any other use of the price, as priced() is dereferenced further down.
  if (!ch.price || ch.price->priced() == nullptr) {
    throw Error("contract: online stay change needs a price and the occupancy service");
  }
  auth::ValidationError v;
  CheckStay(v, ch.arrival, ch.departure, "arrival", "departure", kMaxTransitNights);
  ch.placement.first = ch.arrival;
  ch.placement.last = ch.departure.AddDays(-1);
  if (v.fields.empty()) CheckSegments(v, "placement", {ch.placement}, ch.arrival, ch.departure, 1);
  v.ThrowIfAny();

  store::Contract c = LockContract(ctx, tx, scope, in.expected, in.contract_id, "transit");
  const calendar::Date today = Today(ctx, tx, scope);
  // Old and new stay must both start after today: on the 10th, a stay from the 11th can change,
  // one from the 10th cannot, nor can the new arrival be the 10th.
  if ((c.channel != "online" && c.channel != "external") || c.status != kTransitConfirmed ||
      !today.Before(c.starts_on) || !today.Before(ch.arrival)) {
    throw MakeTransitionError(c.status, std::string(kActionChangeStay));
  }
  const Transition& row = FindTransitTransition(c.status, kActionChangeStay);
  // Compared to the cent: 12050 against an agreed 12000 stops the change before anything is freed.
  if (ch.price->Total() != ch.expected_total_cents) throw Error("contract: online price changed");
  const Priced* priced = ch.price->priced();
  CheckListStillActive(ctx, tx, scope, priced);

  std::vector<store::Allocation> active;
  for (store::Allocation& a : ContractAllocs(ctx, tx, scope, c.id)) {
    if (a.status == "active") active.push_back(std::move(a));
  }
  // Without an active allocation there is no berth to exchange, and front() below needs at least
  // one.
  if (active.empty()) throw Error(occupancy::kErrHoldExpired);
  CancelAllocs(ctx, tx, scope, active, "cancelled", "truncate");
  d_.occupancy->ReleaseQuotaTx(ctx, tx, scope, c.id);

  const Time now = Now();
  LineRequest req;
  // The new stay hangs on the first old allocation's line. Former segments, however many, become
  // one allocation.
  req.line_id = active.front().contract_line_id;
  req.vessel_id = c.vessel_id;
  // Firm at once and without an expiry, since the contract is already confirmed.
  req.kind = "transit";
  req.seg = ch.placement;
  req.arrival = true;
  store::Allocation fresh = AllocateLine(ctx, tx, scope, in.who, now, req);
  d_.occupancy->ClaimQuotaTx(ctx, tx, scope, c.id, ch.placement.resource_type,
                             ch.placement.resource_id, ch.arrival, ch.departure.AddDays(-1),
                             c.channel);

  // Saved before the contract is overwritten; the audit entry and the result need them.
  const calendar::Date old_from = c.starts_on;
  const calendar::Date old_to = c.ends_on;
  const int64_t old_total = c.total_cents;
  c.starts_on = ch.arrival;
  c.ends_on = ch.departure;
  // List, engine version and snapshot change together with the amounts, so the stored total still
  // matches its calculation.
  c.price_list_id = priced->snapshot.resolved.price_list_id;
  c.engine_version = priced->snapshot.engine_version;
  c.price_snapshot = store::JSON(priced->raw);
  c.total_cents = ch.price->Total();
  c.deposit_cents = ch.price->Deposit();
  UpdateContractTx(ctx, tx, scope, c.version, c, now);

  json::Writer w;
  w.BeginObject();
  StayValues(w, "old", old_from, old_to, old_total);
  StayValues(w, "new", c.starts_on, c.ends_on, c.total_cents);
  w.Key("allocation_ids").BeginArray().String(fresh.id).EndArray();
  w.Key("online").Bool(true);
  w.EndObject();
  AuditWho(ctx, tx, scope, in.who, "transit.stay", c.id, w.Take());
  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  e.change = "stay";
  EmitTransition(ctx, tx, scope, e);
  EmitAllocated(ctx, tx, scope, {fresh}, c.id);

  OnlineStayResult out;
  out.effect.old_total_cents = old_total;
  out.effect.new_total_cents = c.total_cents;
  // Negative when the new stay is cheaper: from 12000 to 10500 gives -1500.
  out.effect.delta_cents = c.total_cents - old_total;
  out.effect.applied = true;
  // Needs the stored contract, so it comes after the update and before c is moved into the result.
  RepricedTx(ctx, tx, scope, in.who, c, "change_stay");
  out.contract = std::move(c);
  return out;
}

}  // namespace vorlo::contract
