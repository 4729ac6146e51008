// Settling instalments by hand, one or many at once, and keeping an instalment in step with
// the payment status of its charge.
#include <algorithm>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/installments.h"
#include "store/payments.h"

namespace vorlo::contract {
namespace {

// Counted in code points after trimming, not in bytes, so an accented letter uses up one of the
// 200.
constexpr int64_t kMaxSettleReference = 200;

// The statuses a settlement by hand may start from. A partially paid instalment passes here but
// still needs a charge to settle through; SettleOneTx refuses it otherwise.
bool Settlable(std::string_view status) {
  return status == "issued" || status == "scheduled" || status == "partially_paid";
}

// Turns the store's not-found error into the one of the auth layer, so callers see a single kind
// for a missing instalment; other errors pass unchanged.
store::Installment ReadInstallment(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, std::string_view id) {
  try {
    return store::GetInstallment(ctx, tx, scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

// A null principal gives a Who without one, and SettleTx then records no user id.
Who SettleWho(const auth::Principal* p) {
  Who who;
  if (p != nullptr) who.principal = *p;
  return who;
}

}  // namespace

// Folds the payment methods into those of kSettleMethods: "wallet" becomes "card_pos" and
// "sepa_debit" becomes "bank_transfer". An unknown name becomes "other", so the result is always
// one of the listed methods.
std::string_view SettlementMethodOf(std::string_view m) {
  if (m == "cash" || m == "cheque" || m == "card_pos" || m == "bank_transfer") return m;
  if (m == "wallet" || m == "card_online") return "card_pos";
  if (m == "sepa_debit") return "bank_transfer";
  return "other";
}

// Normalises the input in place as well as checking it: afterwards the reference is trimmed and
// the date is set. Problems are collected and thrown together, in the order method, reference,
// date.
void Service::CheckSettle(const Context& ctx, const store::MarinaScope& scope,
                          SettleInput& in) const {
  auth::ValidationError v;
  if (std::find(std::begin(kSettleMethods), std::end(kSettleMethods), in.method) ==
      std::end(kSettleMethods)) {
    v.Add("method", "invalid");
  }
  in.reference = std::string(TrimSpace(in.reference));
  if (CountRunes(in.reference) > kMaxSettleReference) v.Add("reference", "too_long");
  calendar::Date today = Today(ctx, *d_.db, scope);
  if (!in.settled_on) {
    // Fixing the date here gives every instalment of a bulk request the same day, even if midnight
    // passes while it runs.
    in.settled_on = today;
  } else if (today < *in.settled_on) {
    v.Add("settled_on", "in_future");
  }
  v.ThrowIfAny();
}

// Takes the locks in ascending id order, so two requests over the same contracts cannot each hold
// a lock the other waits for. With ids {c2, c1, c2} it locks c1, then c2, once each.
void Service::LockContractsSorted(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope,
                                  std::vector<std::string> ids) const {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (const std::string& id : ids) LockContract(ctx, tx, scope, 0, id, "");
}

// Returns true when the instalment was settled through its charge, and false when there is no
// settler or no charge, leaving the caller to settle it directly. `inst` is an in-out parameter:
// after issuing it holds the row as reread.
bool Service::SettleViaPaymentTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const Who& who,
                                 store::Installment& inst, const SettleInput& in) const {
  if (settler_ == nullptr) return false;
  // A scheduled instalment is issued first so that it can have a charge; the reread picks up the
  // charge id and the new status.
  if (inst.status == "scheduled" && d_.billing != nullptr) {
    if (!IssueOneTx(ctx, tx, scope, who, inst)) throw Error(kErrVersionMismatch);
    inst = store::GetInstallment(ctx, tx, scope, inst.id);
  }
  if (inst.charge_id.empty()) return false;
  SettleCharge charge{.method = in.method,
                      .reference = in.reference,
                      .received_on = in.settled_on.value_or(calendar::Date{})};
  settler_->SettleChargeTx(ctx, tx, scope, who.principal ? &*who.principal : nullptr,
                           inst.charge_id, charge);
  // The settler works on the charge, not on the instalment, so the result is read back. Throwing
  // here keeps a charge from being settled while its instalment stays unpaid.
  if (store::GetInstallment(ctx, tx, scope, inst.id).status != "paid") {
    throw MakeSettleConflict("the instalment is not paid after its charge was settled");
  }
  return true;
}

// Tries the charge first and writes the settlement directly only when that path does not apply.
// `inst` is taken by value because the first step may replace it.
void Service::SettleOneTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const Who& who, store::Installment inst, int64_t expected,
                          const SettleInput& in) const {
  if (SettleViaPaymentTx(ctx, tx, scope, who, inst, in)) return;
  // Without a charge, a direct write would record the full amount as settled by hand although part
  // of it was already paid.
  if (inst.status == "partially_paid") throw MakeTransitionError(inst.status, "settle");
  if (!SettleTx(ctx, tx, scope, who, inst, expected, "manual", in)) {
    throw Error(kErrVersionMismatch);
  }
}

InstallmentRow Service::SettleInstallment(const Context& ctx, const auth::Principal* p,
                                          std::string_view marina_id,
                                          std::string_view installment_id, int64_t expected,
                                          SettleInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kPaymentsCollect);
  CheckSettle(ctx, scope, in);
  Who who = SettleWho(p);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // The first read only tells which contract to lock. Status and version are checked on the
    // second read, since another request may have changed the row before the lock was held.
    store::Installment first = ReadInstallment(cx, tx, scope, installment_id);
    LockContract(cx, tx, scope, 0, first.contract_id, "");
    store::Installment inst = ReadInstallment(cx, tx, scope, installment_id);
    if (!Settlable(inst.status)) throw MakeTransitionError(inst.status, "settle");
    if (expected != 0 && expected != inst.version) throw Error(kErrVersionMismatch);
    SettleOneTx(cx, tx, scope, who, inst, expected, in);
  });
  // Read after the transaction, so the returned row carries the new status and version.
  store::Installment after = ReadInstallment(ctx, *d_.db, scope, installment_id);
  return InstallmentRows(ctx, *d_.db, scope, p, {after}, Today(ctx, *d_.db, scope)).front();
}

// Settles all items in one transaction or none; the first item that fails ends the request with an
// error naming its id. Returns the number settled.
int64_t Service::SettleInstallments(const Context& ctx, const auth::Principal* p,
                                    std::string_view marina_id,
                                    const std::vector<SettleItem>& items, SettleInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kPaymentsCollect);
  {
    auth::ValidationError v;
    if (items.empty()) v.Add("ids", "required");
    if (static_cast<int64_t>(items.size()) > kMaxInstallmentIDs) v.Add("ids", "too_many");
    // Thrown before the search for duplicates, so an oversized list is refused without going
    // through its ids.
    v.ThrowIfAny();
    std::set<std::string> seen;
    for (const SettleItem& it : items) {
      if (!seen.insert(it.id).second) {
        v.Add("items", "duplicate");
        break;
      }
    }
    v.ThrowIfAny();
  }
  CheckSettle(ctx, scope, in);
  Who who = SettleWho(p);
  int64_t settled = 0;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // Reset inside the body, so that a second run of it would not add to the count of the first.
    settled = 0;
    std::vector<std::string> ids;
    for (const SettleItem& it : items) ids.push_back(it.id);
    std::map<std::string, store::Installment> found;
    std::vector<std::string> contracts;
    for (store::Installment& i : store::InstallmentsByIDs(cx, tx, scope, ids)) {
      // The contract id is copied before the row is moved into the map.
      contracts.push_back(i.contract_id);
      found.emplace(i.id, std::move(i));
    }
    LockContractsSorted(cx, tx, scope, contracts);
    for (const SettleItem& it : items) {
      if (!found.contains(it.id)) throw MakeSettleError(it.id);
      // The rows in `found` were read before the locks and serve only to tell which ids exist;
      // status and version come from this fresh read.
      store::Installment inst = store::GetInstallment(cx, tx, scope, it.id);
      if (!Settlable(inst.status)) throw MakeSettleError(it.id);
      if (it.version != 0 && it.version != inst.version) throw MakeSettleError(it.id);
      try {
        SettleOneTx(cx, tx, scope, who, inst, it.version, in);
      } catch (const Error& e) {
        // These two errors do not say which item they concern, so they are replaced by one that
        // carries the id. Others keep their own type.
        if (errors::Is(e, kErrVersionMismatch) || errors::Is(e, kErrSettleConflict)) {
          throw MakeSettleError(it.id);
        }
        throw;
      }
      ++settled;
    }
  });
  return settled;
}

// Moves an instalment back to `target`, or forward to partially paid, to match its charge. The
// payment's id goes into the audit diff, its reference does not.
void Service::UnsettleTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const Who& who, const store::Installment& inst,
                         std::string_view target, const SettlementPayment& pay) const {
  // A repeated report changes nothing and leaves no audit entry or event.
  if (inst.status == target) return;
  if (!store::FollowInstallment(ctx, tx, scope, inst.id,
                                {"issued", "scheduled", "partially_paid", "paid"}, target,
                                Now())) {
    throw MakeSettleConflict("the instalment's settlement cannot be undone in its status");
  }
  // Leaving "paid" or returning to "issued" counts as undoing: paid to partially_paid is
  // "installment.unsettle", while issued to partially_paid is "installment.partially_paid".
  std::string_view action = inst.status == "paid" || target == "issued"
                                ? "installment.unsettle"
                                : "installment.partially_paid";
  json::Writer w;
  w.BeginObject();
  w.Key("contract_id").String(inst.contract_id);
  w.Key("seq").Int(inst.seq);
  w.Key("from_status").String(inst.status);
  w.Key("status").String(target);
  w.Key("payment_id").String(pay.payment_id);
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, action, "installment", inst.id, w.Take());
  event::InstallmentChangedData d;
  d.installment_id = inst.id;
  d.contract_id = inst.contract_id;
  d.change = "updated";
  d.plan_version = inst.plan_version;
  d_.outbox->Write(ctx, tx, scope, "installment.changed", d);
}

// Follows a status reported for the charge, inside the caller's transaction. A status other than
// open, partially_paid or paid matches no branch and changes nothing. As in SettleInstallment, the
// row is read again once its contract is locked.
void Service::ApplyChargeSettlementTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, const auth::Principal* p,
                                      std::string_view installment_id,
                                      std::string_view charge_status,
                                      const SettlementPayment& pay) const {
  store::Installment first = ReadInstallment(ctx, tx, scope, installment_id);
  LockContract(ctx, tx, scope, 0, first.contract_id, "");
  store::Installment inst = ReadInstallment(ctx, tx, scope, installment_id);
  // A cancelled instalment stays cancelled whatever happens to its charge.
  if (inst.status == "cancelled") return;
  Who who = SettleWho(p);
  if (charge_status == "open") {
    UnsettleTx(ctx, tx, scope, who, inst, "issued", pay);
  } else if (charge_status == "partially_paid") {
    UnsettleTx(ctx, tx, scope, who, inst, "partially_paid", pay);
  } else if (charge_status == "paid") {
    // An instalment already paid keeps the source, method and date it was settled with.
    if (inst.status == "paid") return;
    SettleInput in;
    in.method = std::string(SettlementMethodOf(pay.method));
    in.reference = pay.reference;
    in.settled_on = pay.received_on.IsZero() ? Today(ctx, tx, scope) : pay.received_on;
    // Expected version 0 compares none, because the report comes with no version of the
    // instalment.
    if (!SettleTx(ctx, tx, scope, who, inst, 0, "payment", in)) {
      throw MakeSettleConflict("the instalment cannot be settled in its status");
    }
  }
}

}  // namespace vorlo::contract
