// An addendum becoming active: its lines, parking place, vessel or billing customer carried into
// the contract, the total moved by the addendum's delta and the unbilled plan replanned, all in
// the caller's transaction. Also the vessel change: the contract's allocations from a day on are
// cut and allocated again for the new vessel, so the ledger checks it against the berth.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "domain/contract/addenda.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/transitions.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/occupancy/service.h"
#include "store/addenda.h"
#include "store/contracts.h"

namespace vorlo::contract {

// Gives the expiry of the contract's holds. A failed read yields the zero Time, which
// ApplyAddendumTx takes to mean that there is no hold to follow.
Time Service::HoldUntil(const Context& ctx, store::Runner& runner,
                        const store::MarinaScope& scope, std::string_view contract_id) const {
  try {
    return HoldExpiry(ContractAllocs(ctx, runner, scope, contract_id));
  } catch (const Error&) {
    return Time{};
  }
}

// Works on `c` and `a` in place. The kind's own effect comes first, then the price, then one save
// of the contract, then the addendum with its audit details, and the events last. Returns the
// number of instalments ReplanTx made, or 0 when the delta is 0.
int64_t Service::ApplyAddendumTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const Who& who,
                                 store::Contract& c, store::ContractAddendum& a,
                                 std::string_view target, nlohmann::ordered_json details) const {
  const bool vessel = a.kind == "vessel_change";
  // Looked up before the first write, from the contract's status and the action; the same row
  // later feeds the emitted transition.
  const Transition& row =
      FindContractTransition(c.status, vessel ? kActionChangeVessel : kActionAddendum);
  Addendum view = DecodeAddendum(a);
  const AddendumPayload& pay = view.payload;
  Time now = Now();

  if (a.kind == "parking" || a.kind == "service_add") {
    store::ContractLine l;
    l.id = store::NewID();
    l.marina_id = scope.ID();
    l.contract_id = c.id;
    l.seq = store::NextLineSeq(ctx, tx, scope, c.id);
    l.item_id = pay.item_id;
    // The line has no price of its own: what it costs is already in the addendum's delta, which
    // moves the total below.
    l.amount_cents = 0;
    l.created_at = now;
    l.updated_at = now;
    if (a.kind == "parking") {
      l.line_kind = "resource";
      l.resource_type = "land_resource";
      l.resource_id = pay.land_resource_id;
      // Quantities are in thousandths, so 1000 is one parking place.
      l.qty_milli = 1000;
    } else {
      l.line_kind = "service";
      l.qty_milli = pay.qty_milli;
    }
    store::InsertContractLines(ctx, tx, {l});
    if (a.kind == "parking") {
      LineRequest req;
      req.line_id = l.id;
      req.vessel_id = c.vessel_id;
      req.kind = "contract";
      // A contract that is not signed yet only holds its places, so the parking place gets the
      // same expiry as the existing holds.
      if (c.status == kStatusDraft || c.status == kStatusAwaitingSignature) {
        Time until = HoldUntil(ctx, tx, scope, c.id);
        if (until != Time{}) {
          req.kind = "hold";
          req.expires_at = until;
        }
      }
      req.seg.resource_type = "land_resource";
      req.seg.resource_id = pay.land_resource_id;
      req.seg.first = a.effective_on;
      // ends_on is not covered itself: a contract ending on 2026-07-01 has 2026-06-30 as its last
      // night.
      req.seg.last = c.ends_on.AddDays(-1);
      store::Allocation alloc = AllocateLine(ctx, tx, scope, who, now, req);
      EmitAllocated(ctx, tx, scope, {alloc}, c.id);
    }
  } else if (vessel) {
    ChangeVesselTx(ctx, tx, scope, who, c, a.effective_on, pay.vessel_id, pay.fit_override);
  } else if (a.kind == "service_remove") {
    // No such service line means the addendum can no longer be carried out; throwing leaves the
    // caller's transaction to undo the rest.
    if (!store::DeleteServiceLine(ctx, tx, scope, c.id, pay.line_id)) {
      throw MakeTransitionError(a.status, std::string(kActionActivate));
    }
  } else if (a.kind == "billing_customer") {
    c.billing_customer_id = pay.customer_id;
  }

  const int64_t delta = a.amount_delta_cents;
  int64_t replanned = 0;
  if (delta != 0) {
    PriceAdjustment adj;
    adj.kind = vessel ? "vessel_change" : "addendum";
    adj.from = a.effective_on;
    adj.to = c.ends_on.AddDays(-1);
    adj.old_cents = c.total_cents;
    // Signed overflow is undefined in C++, so the sum is checked and refused before it is used.
    if (__builtin_add_overflow(c.total_cents, delta, &adj.new_cents)) {
      throw Error(kErrRepriceRefused);
    }
    adj.addendum_id = a.id;
    // The total has to move first, because ReplanTx builds the unbilled instalments from the
    // contract as it then stands.
    ApplyAdjustment(c, adj);
    replanned = static_cast<int64_t>(ReplanTx(ctx, tx, scope, who, c, "standard").size());
  }
  // Saves what the steps above changed in memory only, such as the vessel or billing customer,
  // also when the delta is 0.
  UpdateContractTx(ctx, tx, scope, c.version, c, now);

  std::string from = a.status;
  a.status = std::string(target);
  a.activated_at = now;
  details["from_status"] = from;
  details["status"] = a.status;
  details["kind"] = a.kind;
  details["amount_delta_cents"] = delta;
  details["replanned"] = replanned;
  SaveAddendumTx(ctx, tx, scope, who, c, a, "addendum.activate", std::move(details), "");

  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  e.change = vessel ? "vessel_changed" : "addendum";
  EmitTransition(ctx, tx, scope, e);
  if (delta != 0) RepricedTx(ctx, tx, scope, who, c, vessel ? "vessel_change" : "addendum");
  return replanned;
}

// Moves every active allocation that has a contract line and reaches `effective_on` or later to
// the new vessel. The vessel is set on `c` in memory only, so the caller must save the contract.
void Service::ChangeVesselTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const Who& who, store::Contract& c,
                             calendar::Date effective_on, std::string_view vessel_id,
                             std::string_view fit_reason) const {
  std::vector<store::Allocation> allocs = ContractAllocs(ctx, tx, scope, c.id);
  std::optional<FitOverrideInput> input;
  if (!fit_reason.empty()) input = FitOverrideInput{std::string(fit_reason)};
  std::optional<occupancy::FitOverride> fit = MakeFitOverride(who, input ? &*input : nullptr);
  std::vector<store::Allocation> created;
  for (const store::Allocation& a : allocs) {
    if (a.status != "active" || a.contract_line_id.empty()) continue;
    // A stay that ended before the change belongs to the old vessel: with a change on 2025-10-01,
    // a last night of 2025-09-30 is left as it is.
    if (a.last_night.Before(effective_on)) continue;
    created.push_back(ReallocateVesselTx(ctx, tx, scope, who, a, effective_on, vessel_id, fit));
  }
  c.vessel_id = std::string(vessel_id);
  EmitAllocated(ctx, tx, scope, created, c.id);
}

// Frees the old vessel's nights before asking for the same place for the new one; in the other
// order the two stays would claim the same berth on the same nights.
store::Allocation Service::ReallocateVesselTx(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope, const Who& who,
    const store::Allocation& a, calendar::Date effective_on, std::string_view vessel_id,
    const std::optional<occupancy::FitOverride>& fit) const {
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  calendar::Date start = a.first_night;
  // A stay already begun is cut and the new one starts on `effective_on`; one that starts on that
  // day or later is cancelled whole and keeps its first night.
  if (a.first_night.Before(effective_on)) {
    d_.occupancy->TruncateTx(ctx, tx, scope, a.id, effective_on);
    start = effective_on;
  } else {
    d_.occupancy->CancelTx(ctx, tx, scope, a.id, "cancelled");
  }
  event::OccupancyReleasedData d;
  d.allocation_ids = {a.id};
  d.resource_ids = {a.resource_id};
  d.map_id = a.map_id;
  // The event reports just the nights that were freed, not those the old vessel keeps.
  d.from = start;
  d.to = a.last_night;
  d_.outbox->Write(ctx, tx, scope, "occupancy.released", d);

  LineRequest req;
  req.line_id = a.contract_line_id;
  req.vessel_id = std::string(vessel_id);
  req.kind = a.kind;
  req.seg.resource_type = a.resource_type;
  req.seg.resource_id = a.resource_id;
  req.seg.x = a.x_cm;
  req.seg.y = a.y_cm;
  req.seg.rotation_dd = a.rotation_dd;
  req.seg.first = start;
  req.seg.last = a.last_night;
  // A hold stays a hold with its old expiry, so changing the vessel does not prolong it.
  if (a.kind == "hold") req.expires_at = a.expires_at;
  req.fit_override = fit;
  return AllocateLine(ctx, tx, scope, who, Now(), req);
}

}  // namespace vorlo::contract
