// The contract side of an online booking's approval by the marina office: the request (before
// or after the card payment was authorised), the approval itself, and the hold extension that
// keeps the berth while the office decides.
#include "base/json.h"
#include "base/timetext.h"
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
#include "store/online_bookings.h"

namespace vorlo::contract {

namespace {

// Takes an online transit through the office's decision, inside the caller's transaction. Each
// public operation locks the contract, and all of them use ExtendOnlineHoldsTx to secure the berth
// before contract or booking row is written. ApprovalTx serves both kinds of request, which differ
// only in their action. ApproveTx moves the status on, while MarkApprovedTx leaves it and records
// the decision in the booking's approved_at alone. Audit and events come after the rows they
// describe.
std::string Instant(Time t) { return CivilSeconds(t) + "Z"; }

// Turns the store's not-found into the domain's own, so a missing booking row ends the operation;
// compare OnlineInquiryTx, which tolerates it.
store::OnlineBooking BookingOf(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, std::string_view contract_id) {
  try {
    return store::OnlineBookingByContract(ctx, tx, scope, contract_id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

// Empty when there is no principal or it is not of the user kind, for instance an API key.
std::string ApproverOf(const Who& who) {
  if (who.principal && who.principal->kind == auth::kKindUser) return who.principal->user_id;
  return "";
}

}  // namespace

bool ValidApprovalReason(std::string_view reason) {
  for (std::string_view ok : {"loa", "group", "always", "no_provider"}) {
    if (reason == ok) return true;
  }
  return false;
}

// Works in two passes: holds still running are prolonged in place, lapsed ones are closed and
// their nights allocated anew. At 11:00 with hold_until 18:00, a hold running to 12:00 is
// converted to end at 18:00, while one that ended at 10:00 is set to expired and, as a lapsed
// chain end, taken again until 18:00.
void Service::ExtendOnlineHoldsTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const store::Contract& c,
                                  Time hold_until) const {
  hold_until = store::UTC(hold_until);
  const Time now = Now();
  // A time equal to now counts as past, so a new hold can never be born expired.
  if (!(hold_until > now)) throw Error(occupancy::kErrHoldExpired);
  std::vector<store::Allocation> allocs = ContractAllocs(ctx, tx, scope, c.id);
  std::vector<std::string> live;
  for (store::Allocation& a : allocs) {
    if (a.status != "active") continue;
    // Something active that is no longer a hold must not be turned back into one, so the whole
    // call fails.
    if (a.kind != "hold") throw Error(occupancy::kErrAllocationNotActive);
    if (a.expires_at > now) {
      live.push_back(a.id);
    } else {
      d_.occupancy->CancelTx(ctx, tx, scope, a.id, "expired");
      // LapsedChainEnds below reads this vector and not the table, so the local copy has to show
      // the new status too.
      a.status = "expired";
    }
  }
  if (!live.empty()) d_.occupancy->ConvertTx(ctx, tx, scope, now, live, "hold", hold_until);

  Who system;
  std::vector<store::Allocation> retaken;
  // The vector still carries the rows skipped above as not active, so holds that lapsed before
  // this call are considered as well.
  for (const store::Allocation& end : LapsedChainEnds(allocs)) {
    LineRequest req;
    req.line_id = end.contract_line_id;
    req.vessel_id = c.vessel_id;
    req.kind = "hold";
    req.seg.resource_type = end.resource_type;
    req.seg.resource_id = end.resource_id;
    req.seg.x = end.x_cm;
    req.seg.y = end.y_cm;
    req.seg.rotation_dd = end.rotation_dd;
    req.seg.first = end.first_night;
    req.seg.last = end.last_night;
    req.expires_at = hold_until;
    req.moved = end.id;
    try {
      retaken.push_back(AllocateLine(ctx, tx, scope, system, now, req));
    } catch (const Error& err) {
      // Someone else has the nights by now. For the caller that means the same as a hold that ran
      // out, so both give one error.
      if (errors::As<occupancy::ConflictError>(err) != nullptr) {
        throw Error(occupancy::kErrHoldExpired);
      }
      throw;
    }
  }
  // With nothing prolonged and nothing retaken no berth is kept, and the approval must not go
  // ahead.
  if (live.empty() && retaken.empty()) throw Error(occupancy::kErrHoldExpired);
  EmitAllocated(ctx, tx, scope, retaken, c.id);
}

// A row may list several event types. The approval request has a payload of its own; each other
// type goes through EmitTransition with a copy of the row cut down to that single type, so no
// event is sent twice or in the wrong shape.
void Service::EmitOnline(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const Transition& row, const store::Contract& c,
                         std::string_view change, std::string_view reason) const {
  for (std::string_view type : row.events) {
    if (type == "transit.approval_requested") {
      event::TransitApprovalData d;
      d.contract_id = c.id;
      d.reason = std::string(reason);
      d_.outbox->Write(ctx, tx, scope, type, d);
      continue;
    }
    Transition one{row.from, row.action, row.to, {type}};
    TransitionEmit e;
    e.row = &one;
    e.contract = &c;
    e.change = std::string(change);
    EmitTransition(ctx, tx, scope, e);
  }
}

store::Contract Service::RequestApprovalTx(const Context& ctx, store::Runner& tx,
                                           const store::MarinaScope& scope,
                                           ApprovalRequest in) const {
  // The request is a copy, so whatever action the caller filled in is overwritten.
  in.action = std::string(kActionRequestApproval);
  return ApprovalTx(ctx, tx, scope, in);
}

store::Contract Service::PaymentAuthorizedTx(const Context& ctx, store::Runner& tx,
                                             const store::MarinaScope& scope,
                                             ApprovalRequest in) const {
  in.action = std::string(kActionPaymentAuthorized);
  return ApprovalTx(ctx, tx, scope, in);
}

store::Contract Service::ApprovalTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope,
                                    const ApprovalRequest& in) const {
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  if (!ValidApprovalReason(in.reason)) throw Error("contract: invalid approval reason");
  // Zero stands where ApproveTx passes the caller's expected version: a request carries none.
  store::Contract c = LockContract(ctx, tx, scope, 0, in.contract_id, "transit");
  if (c.channel != "online" && c.channel != "external") {
    throw MakeTransitionError(c.status, in.action);
  }
  const Transition& row = FindTransitTransition(c.status, in.action);
  store::OnlineBooking b = BookingOf(ctx, tx, scope, c.id);
  const Time deadline = store::UTC(in.deadline);
  // The holds outlast the deadline by the grace, so the berth is still held at the moment the
  // deadline falls.
  ExtendOnlineHoldsTx(ctx, tx, scope, c, deadline + kApprovalHoldGrace);

  // Kept before the status is overwritten, since the audit entry needs both values.
  const std::string from = c.status;
  const Time now = Now();
  c.status = std::string(row.to);
  UpdateContractTx(ctx, tx, scope, c.version, c, now);
  b.approval_reason = in.reason;
  b.approval_deadline = deadline;
  store::UpdateOnlineBooking(ctx, tx, scope, b, now);

  json::Writer w;
  w.BeginObject();
  w.Key("from_status").String(from);
  w.Key("status").String(c.status);
  w.Key("reason").String(in.reason);
  w.Key("deadline").String(Instant(b.approval_deadline));
  w.EndObject();
  AuditWho(ctx, tx, scope, in.who, "transit." + in.action, c.id, w.Take());
  EmitOnline(ctx, tx, scope, row, c, "awaiting_approval", in.reason);
  // Runs last, so the hook finds the new status and the booking's deadline already written in this
  // transaction. An exception from it reaches the caller.
  if (OnlineHooks* hooks = Hooks()) hooks->OnOnlineApprovalRequestedTx(ctx, tx, scope, c, in.reason);
  return c;
}

store::Contract Service::ApproveTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const Who& who,
                                   std::string_view contract_id, int64_t expected,
                                   Time hold_until) const {
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  store::Contract c = LockContract(ctx, tx, scope, expected, contract_id, "transit");
  // Transition and booking row are both looked up before any hold is touched, so a wrong status or
  // a missing booking leaves the allocations alone.
  const Transition& row = FindTransitTransition(c.status, kActionApprove);
  store::OnlineBooking b = BookingOf(ctx, tx, scope, c.id);
  hold_until = store::UTC(hold_until);
  // No grace is added here: the holds end exactly at the time given.
  ExtendOnlineHoldsTx(ctx, tx, scope, c, hold_until);

  const std::string from = c.status;
  const Time now = Now();
  c.status = std::string(row.to);
  UpdateContractTx(ctx, tx, scope, c.version, c, now);
  b.approved_at = now;
  b.approved_by_user_id = ApproverOf(who);
  store::UpdateOnlineBooking(ctx, tx, scope, b, now);

  json::Writer w;
  w.BeginObject();
  w.Key("from_status").String(from);
  w.Key("status").String(c.status);
  w.Key("hold_until").String(Instant(hold_until));
  w.EndObject();
  AuditWho(ctx, tx, scope, who, "transit.approve", c.id, w.Take());
  EmitOnline(ctx, tx, scope, row, c, "pending_payment", "");
  return c;
}

// Approves a transit whose status stays awaiting approval. Only approved_at shows the decision
// afterwards, and it also makes RejectTx refuse to expire the booking.
store::Contract Service::MarkApprovedTx(const Context& ctx, store::Runner& tx,
                                        const store::MarinaScope& scope, const Who& who,
                                        std::string_view contract_id, int64_t expected,
                                        Time hold_until) const {
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  store::Contract c = LockContract(ctx, tx, scope, expected, contract_id, "transit");
  if (c.status != kTransitAwaitingApproval) {
    throw MakeTransitionError(c.status, std::string(kActionApprove));
  }
  store::OnlineBooking b = BookingOf(ctx, tx, scope, c.id);
  // The status cannot reveal an earlier approval, so a second one is caught by the timestamp.
  if (b.approved_at != Time{}) {
    throw MakeTransitionError(std::string(kTransitAwaitingApproval), std::string(kActionApprove));
  }
  hold_until = store::UTC(hold_until);
  ExtendOnlineHoldsTx(ctx, tx, scope, c, hold_until);

  const Time now = Now();
  b.approved_at = now;
  b.approved_by_user_id = ApproverOf(who);
  store::UpdateOnlineBooking(ctx, tx, scope, b, now);
  // No contract field changed, yet the row is saved with its version and the new time, so the
  // approval also passes through the contract's version check.
  UpdateContractTx(ctx, tx, scope, c.version, c, now);

  json::Writer w;
  w.BeginObject();
  w.Key("status").String(c.status);
  w.Key("authorized").Bool(true);
  w.Key("hold_until").String(Instant(hold_until));
  w.EndObject();
  AuditWho(ctx, tx, scope, who, "transit.approve", c.id, w.Take());
  // There is no transition row to emit from, so the change event is written directly.
  event::TransitChangedData d;
  d.contract_id = c.id;
  d.change = "updated";
  d_.outbox->Write(ctx, tx, scope, "transit.changed", d);
  return c;
}

// Touches allocations only: contract, booking row and audit log are not written here.
void Service::ExtendHoldTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           std::string_view contract_id, Time hold_until) const {
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  store::Contract c = LockContract(ctx, tx, scope, 0, contract_id, "transit");
  ExtendOnlineHoldsTx(ctx, tx, scope, c, hold_until);
}

}  // namespace vorlo::contract
