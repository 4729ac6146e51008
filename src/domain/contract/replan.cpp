// Replanning: the scheduled instalments of a contract give way to a new plan of what is left
// of its total, by the payment clause or as the single discounted early payment.
#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/contract/policy.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/db/errors.h"
#include "store/installments.h"

namespace vorlo::contract {

// Splits the contract's total into what is fixed and what can be planned again. With a total of
// 120000, one paid row of 40000 and two scheduled rows of 40000, fixed is 40000, two rows are
// cancelled and 80000 is planned anew. It runs in the caller's transaction and does not save c
// itself, so the caller must store the contract afterwards.
std::vector<store::Installment> Service::ReplanTx(const Context& ctx, store::Runner& tx,
                                                  const store::MarinaScope& scope, const Who& who,
                                                  store::Contract& c,
                                                  std::string_view choice) const {
  int64_t scheduled = 0;
  int64_t fixed = 0;
  for (const store::Installment& i :
       store::InstallmentsOfContracts(ctx, tx, scope, true, {c.id})) {
    if (i.status == "scheduled") {
      // Any listed row that is not scheduled counts with its full amount, whether or not it has
      // been paid.
      ++scheduled;
    } else if (__builtin_add_overflow(fixed, i.amount_cents, &fixed)) {
      throw Error(kErrRepriceRefused);
    }
  }
  int64_t next = c.installment_plan_version + 1;
  std::vector<std::string> cancelled;
  try {
    cancelled = store::CancelInstallments(ctx, tx, scope, next, c.id, {"scheduled"}, Now());
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    throw;
  }
  // The fixed sum rests on the rows read above. If the number cancelled differs from the number
  // counted, a row changed in between and the sum can't be relied on, so the replan is given up.
  if (static_cast<int64_t>(cancelled.size()) != scheduled) throw Error(kErrVersionMismatch);
  int64_t rest = 0;
  // A rest of 0 is accepted, but a total below the fixed amount is refused, because the fixed rows
  // can't be taken back.
  if (__builtin_sub_overflow(c.total_cents, fixed, &rest) || rest < 0) {
    throw Error(kErrRepriceRefused);
  }
  store::ContractSettings settings = SettingsTx(ctx, tx, scope);
  std::vector<store::Installment> rows = PlanTx(ctx, tx, scope, c, settings, rest, choice);
  json::Writer w;
  w.BeginObject();
  w.Key("plan_version").Int(c.installment_plan_version);
  w.Key("cancelled").BeginArray();
  for (const std::string& id : cancelled) w.String(id);
  w.EndArray();
  w.Key("fixed_cents").Int(fixed);
  w.Key("rest_cents").Int(rest);
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, "installment.replan", "contract", c.id, w.Take());
  event::InstallmentChangedData d;
  d.contract_id = c.id;
  d.change = "replanned";
  d.plan_version = c.installment_plan_version;
  d_.outbox->Write(ctx, tx, scope, "installment.changed", d);
  return rows;
}

// Changes the contract in one transaction and reads the returned view after the commit.
PlanView Service::ReplanInstallments(const Context& ctx, const auth::Principal* p,
                                     std::string_view marina_id, std::string_view contract_id,
                                     int64_t expected, const ReplanInput& in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  Who who;
  if (p != nullptr) who.principal = *p;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Contract c = LockContract(cx, tx, scope, expected, contract_id, "mooring");
    {
      // The input is checked after the contract is locked, so a stale version is reported ahead of
      // a bad plan. Both input checks run before the throw and can be reported together.
      auth::ValidationError v;
      if (in.plan != "standard" && in.plan != "early_payment") v.Add("plan", "invalid");
      if (in.payment) ValidatePayment(v, &*in.payment);
      v.ThrowIfAny();
    }
    const Transition& row = FindContractTransition(c.status, kActionUpdate);
    bool early = in.plan == "early_payment";
    if (early && HasEarlyPayment(c)) throw MakeTransitionError(c.status, std::string(kActionUpdate));
    // Only the payment part of the contract's policy is replaced, and this happens before ReplanTx
    // so that the new plan is built from it. Without a payment in the input the stored terms stay
    // in force.
    if (in.payment) {
      Policy policy = DecodePolicy(c.policy.bytes());
      policy.payment = *in.payment;
      policy.version = kPolicyVersion;
      c.policy = store::JSON(EncodePolicy(policy));
    }
    ReplanTx(cx, tx, scope, who, c, in.plan);
    // The save follows ReplanTx because that call works on c in memory. The event and the
    // repricing come last, so they see the contract as saved.
    UpdateContractTx(cx, tx, scope, c.version, c, Now());
    TransitionEmit e;
    e.row = &row;
    e.contract = &c;
    e.change = "replanned";
    EmitTransition(cx, tx, scope, e);
    RepricedTx(cx, tx, scope, who, c, early ? "early_payment" : "replan");
  });
  return ContractInstallments(ctx, p, marina_id, contract_id);
}

}  // namespace vorlo::contract
