// The payment step of a transit paid before it is confirmed, and the suspension of a contract
// for arrears; both run inside the caller's transaction.
#include "base/json.h"
#include "base/timetext.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/transit_table.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/service.h"
#include "store/collections.h"
#include "store/contracts.h"

namespace vorlo::contract {
namespace {

Who PayWho(const auth::Principal* p) {
  Who who;
  // A null principal is allowed and leaves an empty Who, for steps that no signed-in person takes.
  if (p != nullptr) who.principal = *p;
  return who;
}

bool AlreadyConfirmed(std::string_view status) {
  // The states at or beyond confirmation. Cancelled and expired are left out, so a payment for
  // such a transit goes on to ConfirmTx and is not taken for a repeat.
  return status == kTransitConfirmed || status == kTransitArrived || status == "departed";
}

}  // namespace

std::vector<std::string> Service::LiveHolds(const Context& ctx, store::Runner& tx,
                                            const store::MarinaScope& scope,
                                            std::string_view contract_id, Time now) const {
  std::vector<std::string> ids;
  for (const store::Allocation& a : ContractAllocs(ctx, tx, scope, contract_id)) {
    // An active status is not enough, since a lapsed hold can keep it until it is swept. An unset
    // expires_at means the hold has no end, and one that ends exactly at now counts as lapsed.
    if (a.kind == "hold" && a.status == "active" && (a.expires_at == Time{} || a.expires_at > now)) {
      ids.push_back(a.id);
    }
  }
  return ids;
}

store::Contract Service::ConfirmTransitPaidTx(const Context& ctx, store::Runner& tx,
                                              const store::MarinaScope& scope,
                                              const auth::Principal* p,
                                              std::string_view contract_id,
                                              std::string_view source) const {
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  // Checked before the contract is locked, so an unknown source is an error even when the transit
  // is already confirmed.
  if (source != "manual" && source != "provider" && source != "channel") {
    throw Error("contract: unknown confirmation source");
  }
  // The 0 asks for no version check: a payment reported from outside has no version to compare.
  store::Contract c = LockContract(ctx, tx, scope, 0, contract_id, "transit");
  // Makes a repeated payment notice harmless: the second call returns the contract as it is and
  // does not reach ConfirmTx.
  if (AlreadyConfirmed(c.status)) return c;
  ConfirmTx(ctx, tx, scope, PayWho(p), c, source, "", false);
  // Read again so that the caller gets the row as ConfirmTx stored it, not the copy locked before.
  return store::GetContract(ctx, tx, scope, contract_id);
}

// The same steps as ConfirmTransitPaidTx with the source fixed to "channel". It takes a whole Who,
// so the caller can name an actor that is not a principal.
store::Contract Service::ConfirmChannelPaidTx(const Context& ctx, store::Runner& tx,
                                              const store::MarinaScope& scope, const Who& who,
                                              std::string_view contract_id) const {
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  store::Contract c = LockContract(ctx, tx, scope, 0, contract_id, "transit");
  if (AlreadyConfirmed(c.status)) return c;
  ConfirmTx(ctx, tx, scope, who, c, "channel", "", false);
  return store::GetContract(ctx, tx, scope, contract_id);
}

store::Contract Service::RequestTransitPaymentTx(const Context& ctx, store::Runner& tx,
                                                 const store::MarinaScope& scope,
                                                 const auth::Principal* p,
                                                 std::string_view contract_id, int64_t expected,
                                                 Time hold_until) const {
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  store::Contract c = LockContract(ctx, tx, scope, expected, contract_id, "transit");
  // Throws when the current status does not allow the step, before anything is written. The row
  // found also supplies the next status and drives the event at the end.
  const Transition& row = FindTransitTransition(c.status, kActionRequestPayment);
  Time now = Now();
  std::vector<std::string> holds = LiveHolds(ctx, tx, scope, c.id, now);
  // Payment must not be requested for a berth that is no longer held, so a lapsed hold stops the
  // step here.
  if (holds.empty()) throw Error(occupancy::kErrHoldExpired);
  hold_until = store::UTC(hold_until);
  // Converts the holds to holds again, just to move their end. A time that is not after now leaves
  // them with the end they had.
  if (hold_until > now) d_.occupancy->ConvertTx(ctx, tx, scope, now, holds, "hold", hold_until);
  // Kept before the status is overwritten, because the audit entry records both.
  std::string from = c.status;
  c.status = std::string(row.to);
  UpdateContractTx(ctx, tx, scope, c.version, c, now);
  json::Writer w;
  w.BeginObject();
  w.Key("from_status").String(from);
  w.Key("status").String(c.status);
  w.Key("hold_until").String(CivilSeconds(hold_until) + "Z");
  w.Key("holds").BeginArray();
  for (const std::string& id : holds) w.String(id);
  w.EndArray();
  w.EndObject();
  WriteAudit(ctx, tx, scope, PayWho(p), "transit.request_payment", "transit", c.id, w.Take());
  // The event carries pointers to the local contract and its row, so it is filled after the update
  // and sent before this function returns.
  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  e.change = "pending_payment";
  EmitTransition(ctx, tx, scope, e);
  return c;
}

store::Contract Service::RevertTransitPaymentTx(const Context& ctx, store::Runner& tx,
                                                const store::MarinaScope& scope,
                                                const auth::Principal* p,
                                                std::string_view contract_id) const {
  store::Contract c = LockContract(ctx, tx, scope, 0, contract_id, "transit");
  const Transition& row = FindTransitTransition(c.status, kActionPaymentExpired);
  Time now = Now();
  // Going back to held makes sense only while the berth is still held. The holds keep the end they
  // have; nothing here extends them.
  if (LiveHolds(ctx, tx, scope, c.id, now).empty()) throw Error(occupancy::kErrHoldExpired);
  std::string from = c.status;
  c.status = std::string(row.to);
  UpdateContractTx(ctx, tx, scope, c.version, c, now);
  json::Writer w;
  w.BeginObject();
  w.Key("from_status").String(from);
  w.Key("status").String(c.status);
  w.EndObject();
  WriteAudit(ctx, tx, scope, PayWho(p), "transit.payment_expired", "transit", c.id, w.Take());
  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  e.change = "held";
  EmitTransition(ctx, tx, scope, e);
  return c;
}

store::Contract Service::SuspendForArrearsTx(const Context& ctx, store::Runner& tx,
                                             const store::MarinaScope& scope,
                                             std::string_view contract_id,
                                             const ArrearsCheck& check) const {
  store::Contract c = LockContract(ctx, tx, scope, 0, contract_id, "mooring");
  // Locks the overdue items while summing them, so the amount cannot change between this check and
  // the suspension.
  int64_t overdue =
      store::LockOverdueOfContract(ctx, tx, scope, c.id, check.cutoff, check.today);
  // The test for zero matters when the minimum is 0, since 0 < 0 is false and a contract without
  // debt would pass. With a minimum of 5000, an overdue sum of 4999 is refused and 5000 goes on.
  if (overdue <= 0 || overdue < check.min_amount_cents) throw Error(kErrNotInArrears);
  // The exclusion is looked up for whoever is billed; the contract's own customer counts only when
  // no separate billing customer is set.
  const std::string& customer =
      c.billing_customer_id.empty() ? c.customer_id : c.billing_customer_id;
  if (store::CustomerDunningExcluded(ctx, tx, scope, customer, check.today)) {
    // The same error as for too small a debt, so a caller cannot tell the two cases apart.
    throw Error(kErrNotInArrears);
  }
  const Transition& row = FindContractTransition(c.status, kActionSuspend);
  Time now = Now();
  std::string from = c.status;
  c.status = std::string(row.to);
  c.suspended_at = now;
  c.suspend_reason = "arrears";
  UpdateContractTx(ctx, tx, scope, c.version, c, now);
  json::Writer w;
  w.BeginObject();
  w.Key("from_status").String(from);
  w.Key("status").String(c.status);
  w.Key("reason").String("arrears");
  w.EndObject();
  Who arrears;
  // No person takes this step, so the audit entry names the arrears process as a system actor
  // instead of a principal.
  arrears.actor = audit::Actor{.type = "system", .id = "system:payments.arrears"};
  WriteAudit(ctx, tx, scope, arrears, "contract.suspend", "contract", c.id, w.Take());
  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  e.change = "suspended";
  EmitTransition(ctx, tx, scope, e);
  return c;
}

}  // namespace vorlo::contract
