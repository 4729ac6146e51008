// Settling holder instalments by hand, one or many at once, and keeping an instalment in step
// with the payment status of its charge.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "crypto/keyring.h"
#include "domain/auth/errors.h"
#include "domain/rights/service.h"
#include "store/db/errors.h"
#include "store/payments.h"

namespace vorlo::rights {
namespace {

// Measured in bytes, not characters, on the trimmed text: 200 bytes pass and 201 are refused, so
// accented letters in UTF-8 use the limit up faster.
constexpr size_t kMaxHolderSettleReference = 200;
constexpr size_t kMaxHolderSettleItems = 500;

// Statuses a settlement by hand may start from. "partially_paid" is let through here, but
// SettleOneTx still refuses it when the instalment cannot be settled through its charge. "paid"
// and "cancelled" fail here.
bool HolderSettlable(std::string_view status) {
  return status == "scheduled" || status == "issued" || status == "partially_paid";
}

}  // namespace

// Maps a payment's method onto the methods an instalment records: "wallet" becomes "card_pos",
// "sepa_debit" becomes "bank_transfer", and an unknown or empty method becomes "other". A method
// passed through unchanged is returned as a view of the argument, so the caller must copy it
// before the argument's text goes away.
std::string_view HolderSettlementMethodOf(std::string_view m) {
  if (m == "cash" || m == "card_pos" || m == "cheque" || m == "bank_transfer" || m == "other") {
    return m;
  }
  if (m == "wallet" || m == "card_online") return "card_pos";
  if (m == "sepa_debit") return "bank_transfer";
  return "other";
}

// Builds the context string that ties an encrypted reference to its instalment. Decrypting needs
// exactly the same string, so changing the prefix would make references already stored unreadable.
std::string HolderRefContext(std::string_view installment_id) {
  std::string out = "holder-installment-ref:";
  out.append(installment_id);
  return out;
}

// Validates and also normalises the input in place: the reference is trimmed and a missing date
// becomes today. Problems are collected and thrown together at the end, so a caller sees every
// wrong field at once, in the order method, reference, date.
void Service::CheckSettle(const Context& ctx, const store::MarinaScope& scope,
                          SettleInput& in) const {
  auth::ValidationError v;
  if (std::find(std::begin(kHolderSettleMethods), std::end(kHolderSettleMethods), in.Method) ==
      std::end(kHolderSettleMethods)) {
    v.Add("method", "invalid");
  }
  // Trimming comes before the length check, so surrounding blanks do not count, and a reference of
  // blanks only ends up empty and is later not stored.
  in.Reference = std::string(TrimSpace(in.Reference));
  if (in.Reference.size() > kMaxHolderSettleReference) v.Add("reference", "too_long");
  calendar::Date today = Today(ctx, *d_.db, scope);
  if (in.SettledOn.IsZero()) {
    // Today itself is allowed: with today 2025-06-15, a date of 2025-06-16 is refused.
    in.SettledOn = today;
  } else if (today < in.SettledOn) {
    v.Add("settled_on", "in_future");
  }
  v.ThrowIfAny();
}

// Marks the instalment paid and records the change, all within the caller's transaction. Both
// routes end here: source is "manual" from SettleOneTx and "payment" from ApplyChargeSettlementTx.
// It does not check the status itself, so callers must have done so; expected is the version
// handed to the row update.
void Service::SettleTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const Principal* p, store::HolderInstallment inst, int64_t expected,
                       std::string_view source, const SettleInput& in) const {
  LockHolderRights(ctx, tx, scope, {inst});
  const Time now = Now();
  // Kept before the status is overwritten, since the change record below reports both.
  const std::string from_status = inst.status;
  inst.status = "paid";
  inst.settlement_source = std::string(source);
  inst.settlement_method = in.Method;
  inst.settled_on = in.SettledOn.IsZero() ? Today(ctx, tx, scope) : in.SettledOn;
  inst.settled_at = now;
  inst.settled_by_user_id = UserOf(p);
  inst.updated_at = now;
  if (!in.Reference.empty()) {
    // The key ring is needed only when there is a reference; without one, settling works with no
    // keys configured.
    if (d_.keys == nullptr) throw Error("rights: no key ring for the settlement reference");
    inst.settlement_ref_enc = d_.keys->EncryptString(in.Reference, HolderRefContext(inst.id));
  }
  store::SettleHolderInstallmentRow(ctx, tx, scope, inst, expected);
  // The reference is left out of this data, so its plain text does not reach the change record.
  nlohmann::ordered_json data;
  data["source_type"] = inst.source_type;
  data["amount_cents"] = inst.amount_cents;
  data["from_status"] = from_status;
  data["status"] = "paid";
  data["source"] = std::string(source);
  data["method"] = in.Method;
  data["settled_on"] = inst.settled_on.String();
  auto ev = std::make_shared<event::RightsChangedData>();
  ev->entity = "holder_installment";
  ev->entity_id = inst.id;
  ev->change = "settled";
  Change ch{"holder_installment.settle", "holder_installment", inst.id, json::Encode(data), {}};
  ch.Events.emplace_back("rights.changed", std::move(ev));
  Write(ctx, tx, scope, auth::ActorOf(p), ch);
}

// Settles through the charge when there is one and a settler is set. False means nothing was done
// and the caller must settle the row directly; true means the row is already paid.
bool Service::SettleViaPaymentTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const Principal* p,
                                 const store::HolderInstallment& inst,
                                 const SettleInput& in) const {
  if (settler_ == nullptr || inst.charge_id.empty()) return false;
  SettleCharge charge{in.Method, in.Reference, in.SettledOn};
  settler_->SettleHolderChargeTx(ctx, tx, scope, p, inst.charge_id, charge);
  // The settler is expected to report back through ApplyChargeSettlementTx in this same
  // transaction. The row is read again to confirm it, because inst still holds the state from
  // before the call.
  if (store::GetHolderInstallment(ctx, tx, scope, inst.id).status != "paid") {
    throw Error(store::kErrConflict);
  }
  return true;
}

// Prefers the payment route and falls back to the direct one. The payment route does not use
// expected, so callers compare versions before calling.
void Service::SettleOneTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const Principal* p, const store::HolderInstallment& inst,
                          int64_t expected, const SettleInput& in) const {
  if (SettleViaPaymentTx(ctx, tx, scope, p, inst, in)) return;
  if (inst.status == "partially_paid") throw Error(kErrInvalidTransition);
  SettleTx(ctx, tx, scope, p, inst, expected, "manual", in);
}

// An expected version of 0 skips the version check. The view returned is read in a separate
// transaction after the settlement has finished.
HolderInstallment Service::SettleHolderInstallment(const Context& ctx, const Principal& p,
                                                   std::string_view marina_id,
                                                   std::string_view id, int64_t expected,
                                                   SettleInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kPaymentsCollect);
  CheckSettle(ctx, scope, in);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The first read only tells which rights to lock. The second, made under the lock, is the one
    // the version and status checks rely on.
    store::HolderInstallment first = store::GetHolderInstallment(c, tx, scope, id);
    LockHolderRights(c, tx, scope, {first});
    store::HolderInstallment inst = store::GetHolderInstallment(c, tx, scope, id);
    if (expected != 0 && expected != inst.version) throw Error(kErrVersionMismatch);
    if (!HolderSettlable(inst.status)) throw Error(kErrInvalidTransition);
    SettleOneTx(c, tx, scope, &p, inst, inst.version, in);
  });
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::HolderInstallment row = store::GetHolderInstallment(c, tx, scope, id);
    return HolderViews(c, tx, scope, &p, {row}, Today(c, tx, scope)).front();
  });
}

// Settles all items or none, with one input shared by them. Count and duplicates are checked
// before the input, so a list with a repeated id reports "duplicate" even if the method is wrong
// too.
int64_t Service::SettleHolderInstallments(const Context& ctx, const Principal& p,
                                          std::string_view marina_id,
                                          const std::vector<SettleItem>& items,
                                          SettleInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kPaymentsCollect);
  if (items.empty() || items.size() > kMaxHolderSettleItems) {
    throw auth::MakeValidationError("items", "count");
  }
  std::set<std::string> seen;
  for (const SettleItem& it : items) {
    if (!seen.insert(it.ID).second) throw auth::MakeValidationError("items", "duplicate");
  }
  CheckSettle(ctx, scope, in);
  int64_t settled = 0;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Reset inside the body so that running it again would not add to an earlier count.
    settled = 0;
    std::vector<store::HolderInstallment> rows;
    // All rows are read first so that their rights are locked in one call, before any item is
    // settled.
    for (const SettleItem& it : items) rows.push_back(store::GetHolderInstallment(c, tx, scope, it.ID));
    LockHolderRights(c, tx, scope, rows);
    for (const SettleItem& it : items) {
      store::HolderInstallment inst = store::GetHolderInstallment(c, tx, scope, it.ID);
      // Version 0 accepts whatever version is current. A mismatch or an unsuitable status is
      // reported as a conflict here, where the single form tells the two apart.
      int64_t version = it.Version == 0 ? inst.version : it.Version;
      if (version != inst.version || !HolderSettlable(inst.status)) {
        throw Error(store::kErrConflict);
      }
      try {
        SettleOneTx(c, tx, scope, &p, inst, version, in);
      } catch (const Error& e) {
        // Refusals from deeper down are turned into the same conflict; other errors, such as a
        // missing row, pass through unchanged.
        if (errors::Is(e, kErrInvalidTransition) || errors::Is(e, store::kErrVersionMismatch)) {
          throw Error(store::kErrConflict);
        }
        throw;
      }
      ++settled;
    }
  });
  return settled;
}

// Moves an instalment to "issued" or "partially_paid" to follow its charge. Being there already is
// a no-op that records nothing, so repeated reports leave no extra entries.
void Service::UnsettleTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const Principal* p, const store::HolderInstallment& inst,
                         std::string_view target, const SettlementPayment& pay) const {
  if (inst.status == target) return;
  // The update applies only from the listed statuses; if it does not take effect, the conflict
  // error abandons the change before anything is recorded.
  if (!store::FollowHolderInstallment(ctx, tx, scope, inst.id,
                                      {"issued", "scheduled", "partially_paid", "paid"}, target,
                                      Now())) {
    throw Error(store::kErrConflict);
  }
  // Leaving "paid" or returning to "issued" counts as an unsettle. So "paid" to "partially_paid"
  // is an unsettle, while "issued" to "partially_paid" is logged as a partial payment.
  std::string action = inst.status == "paid" || target == "issued"
                           ? "holder_installment.unsettle"
                           : "holder_installment.partially_paid";
  nlohmann::ordered_json data;
  data["source_type"] = inst.source_type;
  data["from_status"] = inst.status;
  data["status"] = std::string(target);
  data["payment_id"] = pay.PaymentID;
  auto ev = std::make_shared<event::RightsChangedData>();
  ev->entity = "holder_installment";
  ev->entity_id = inst.id;
  ev->change = "updated";
  Change ch{action, "holder_installment", inst.id, json::Encode(data), {}};
  ch.Events.emplace_back("rights.changed", std::move(ev));
  Write(ctx, tx, scope, auth::ActorOf(p), ch);
}

// Entry point for the payment side, called inside its transaction. Cancelled instalments stay as
// they are, and a charge status other than the three handled below changes nothing.
void Service::ApplyChargeSettlementTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, const Principal* p,
                                      std::string_view installment_id,
                                      std::string_view charge_status,
                                      const SettlementPayment& pay) const {
  store::HolderInstallment first = store::GetHolderInstallment(ctx, tx, scope, installment_id);
  LockHolderRights(ctx, tx, scope, {first});
  store::HolderInstallment inst = store::GetHolderInstallment(ctx, tx, scope, installment_id);
  if (inst.status == "cancelled") return;
  if (charge_status == "paid") {
    // An instalment already paid keeps its recorded source, method and date, so a repeated report
    // does not overwrite them.
    if (inst.status == "paid") return;
    SettleInput in;
    in.Method = std::string(HolderSettlementMethodOf(pay.Method));
    in.Reference = pay.Reference;
    // CheckSettle does not run on this route, so the missing date is filled in here.
    in.SettledOn = pay.ReceivedOn.IsZero() ? Today(ctx, tx, scope) : pay.ReceivedOn;
    SettleTx(ctx, tx, scope, p, inst, inst.version, "payment", in);
  } else if (charge_status == "open") {
    UnsettleTx(ctx, tx, scope, p, inst, "issued", pay);
  } else if (charge_status == "partially_paid") {
    UnsettleTx(ctx, tx, scope, p, inst, "partially_paid", pay);
  }
}

}  // namespace vorlo::rights
