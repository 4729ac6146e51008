// The early ends of an online transit: the office's rejection, the lapse of the approval
// deadline and the cancellation by the customer, the booking flow or the channel. Each gives
// back the transit's nights and quota, tells billing and records the inquiry's outcome.
#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/transit_table.h"
#include "store/db/errors.h"
#include "store/online_bookings.h"

namespace vorlo::contract {

// Ends an online transit before its stay. Both entry points lock the contract, check its status,
// pick the transition row and hand over to EndOnlineTx, which frees active allocations and quota,
// saves the contract, then audits and emits. It changes the caller's contract in place, so
// anything that depends on the former status must be read beforehand. RejectTx also notes the
// refusal on the booking row. The inquiry is settled last.
void Service::EndOnlineTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const Who& who, store::Contract& c, const Transition& row,
                          std::string_view reason, Time now) const {
  std::vector<store::Allocation> active;
  for (store::Allocation& a : ContractAllocs(ctx, tx, scope, c.id)) {
    // Rows that already expired or were cancelled keep their status and stay out of the audit
    // list.
    if (a.status == "active") active.push_back(std::move(a));
  }
  CancelAllocs(ctx, tx, scope, active, "cancelled", "cancel");
  ReleaseQuotaTx(ctx, tx, scope, c);

  const std::string from = c.status;
  c.status = std::string(row.to);
  // Filled for a rejection or a lapse as well; the action in the audit entry tells them apart.
  c.cancelled_at = now;
  c.cancel_reason = std::string(reason);
  UpdateContractTx(ctx, tx, scope, c.version, c, now);

  json::Writer w;
  w.BeginObject();
  w.Key("from_status").String(from);
  w.Key("status").String(c.status);
  w.Key("allocation_ids").BeginArray();
  for (const store::Allocation& a : active) w.String(a.id);
  w.EndArray();
  w.Key("reason").String(reason);
  w.EndObject();
  AuditWho(ctx, tx, scope, who, "transit." + std::string(row.action), c.id, w.Take());
  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  EmitTransition(ctx, tx, scope, e);
  // Called last, when the contract is already stored with its final status.
  ClosedTx(ctx, tx, scope, who, c, "cancelled");
}

store::Contract Service::RejectTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, Rejection in) const {
  // A wrong action is a mistake in the calling code, hence a plain error and not a validation one.
  if (in.action != kActionReject && in.action != kActionExpire) {
    throw Error("contract: reject needs reject or expire");
  }
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  in.reason = std::string(TrimSpace(in.reason));
  if (CountRunes(in.reason) > kMaxRejectReason) {
    throw auth::MakeValidationError("reason", "too_long");
  }
  store::Contract c = LockContract(ctx, tx, scope, in.expected, in.contract_id, "transit");
  if (c.status != kTransitAwaitingApproval) throw MakeTransitionError(c.status, in.action);

  // Gives nullopt for a missing booking row, so such a transit can still be ended. It is called
  // again after EndOnlineTx to update the row as it then stands.
  auto booking = [&]() -> std::optional<store::OnlineBooking> {
    try {
      return store::OnlineBookingByContract(ctx, tx, scope, c.id);
    } catch (const Error& err) {
      if (errors::Is(err, store::kErrNotFound)) return std::nullopt;
      throw;
    }
  };
  if (in.action == kActionExpire) {
    std::optional<store::OnlineBooking> b = booking();
    // MarkApprovedTx leaves the status at awaiting approval, so only approved_at shows that the
    // deadline no longer counts. An explicit reject is still allowed.
    if (b && b->approved_at != Time{}) throw MakeTransitionError(c.status, in.action);
  }
  const Transition& row = FindTransitTransition(c.status, in.action);
  const Time now = Now();
  EndOnlineTx(ctx, tx, scope, in.who, c, row, in.reason, now);

  if (std::optional<store::OnlineBooking> b = booking()) {
    b->rejected_at = now;
    // The booking always gets some reason: an empty one becomes "rejected" here, while the
    // contract keeps it empty.
    b->reject_reason = in.reason.empty() ? "rejected" : in.reason;
    store::UpdateOnlineBooking(ctx, tx, scope, *b, now);
  }
  OnlineInquiryTx(ctx, tx, scope, c, "declined_other");
  return c;
}

store::Contract Service::CancelOnlineTransitTx(const Context& ctx, store::Runner& tx,
                                               const store::MarinaScope& scope, const Who& who,
                                               std::string_view contract_id, int64_t expected,
                                               std::string reason) const {
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  reason = std::string(TrimSpace(reason));
  store::Contract c = LockContract(ctx, tx, scope, expected, contract_id, "transit");
  const bool cancellable = c.status == kTransitHeld || c.status == kTransitConfirmed ||
                           c.status == kTransitPendingPayment ||
                           c.status == kTransitAwaitingApproval;
  if (!cancellable || (c.channel != "online" && c.channel != "external")) {
    throw MakeTransitionError(c.status, std::string(kActionCancel));
  }
  const Transition& row = FindTransitTransition(c.status, kActionCancel);
  // Read now, because EndOnlineTx overwrites the status in c.
  const bool was_confirmed = c.status == kTransitConfirmed;
  EndOnlineTx(ctx, tx, scope, who, c, row, reason, Now());
  // A transit that had been confirmed leaves its inquiry's outcome untouched.
  if (!was_confirmed) OnlineInquiryTx(ctx, tx, scope, c, "lost");
  return c;
}

}  // namespace vorlo::contract
