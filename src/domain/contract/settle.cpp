// The final write of every instalment settlement: by hand, from a payment of its charge, or by
// the contract import.
#include "domain/contract/settle.h"

#include "base/json.h"
#include "crypto/keyring.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/contracts.h"
#include "store/payments.h"

namespace vorlo::contract {

// Gives "vorlo.installment.settlement_ref:" followed by the id. Sealing and opening must build the
// same text, so changing the label would leave references already stored unreadable.
std::string SettlementRefContext(std::string_view installment_id) {
  std::string out = "vorlo.installment.settlement_ref:";
  out.append(installment_id);
  return out;
}

// Returns false, with no audit entry or event written, when the store does not mark the row paid;
// the caller picks the error. It works on the caller's runner and opens no transaction itself.
bool Service::SettleTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const Who& who, const store::Installment& inst, int64_t expected,
                       std::string_view source, const SettleInput& in) const {
  Time now = Now();
  std::string user_id;
  if (who.principal && who.principal->kind == "user") user_id = who.principal->user_id;
  std::string ref_enc;
  if (!in.reference.empty()) {
    // A reference is refused rather than stored in the clear; a settlement without one needs no
    // key ring.
    if (d_.keys == nullptr) {
      throw MakeSettleConflict("the settlement reference cannot be sealed: no key ring");
    }
    ref_enc = d_.keys->EncryptString(in.reference, SettlementRefContext(inst.id));
  }
  // The contract is locked before its instalment is written, the same order as in the callers that
  // settle by hand.
  store::Contract c = store::LockContract(ctx, tx, scope, inst.contract_id);
  calendar::Date on = in.settled_on ? *in.settled_on : Today(ctx, tx, scope);
  if (!store::PayInstallment(ctx, tx, scope, inst.id, source, in.method, ref_enc, on, now,
                             user_id, expected)) {
    return false;
  }
  // The diff leaves out the reference, which would otherwise stand in the audit log in the clear.
  json::Writer w;
  w.BeginObject();
  w.Key("contract_id").String(inst.contract_id);
  w.Key("seq").Int(inst.seq);
  w.Key("amount_cents").Int(inst.amount_cents);
  w.Key("from_status").String(inst.status);
  w.Key("status").String("paid");
  w.Key("source").String(source);
  w.Key("method").String(in.method);
  w.Key("settled_on").String(on.String());
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, "installment.settle", "installment", inst.id, w.Take());
  event::InstallmentChangedData d;
  d.installment_id = inst.id;
  d.contract_id = inst.contract_id;
  d.change = "settled";
  d.plan_version = inst.plan_version;
  d_.outbox->Write(ctx, tx, scope, "installment.changed", d);
  // Only a deposit or the first instalment can complete a proposal, so later ones skip both steps.
  if (inst.kind == "deposit" || inst.seq == 1) {
    CompleteProposalOnDepositTx(ctx, tx, scope, who, c.id);
  }
  if ((inst.kind == "deposit" || inst.seq == 1) && d_.successors != nullptr) {
    // The successors' call takes a store::Tx, so it is left out when the runner is not one.
    if (auto* t = dynamic_cast<store::Tx*>(&tx)) {
      d_.successors->CompleteProposalOnDepositTx(ctx, *t, scope, who, c);
    }
  }
  return true;
}

}  // namespace vorlo::contract
