// Holder instalments into charges: one line priced from the item the marina keeps for the
// instalment's kind (or the transfer's takeover item), and the ledger as the billing hooks of
// the contract subsystem and of the berth-rights register.
#include <fmt/format.h>

#include "domain/charge/service.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/rights/service.h"
#include "store/db/errors.h"
#include "store/right_transfers.h"

namespace vorlo::charge {
namespace {

namespace plan = pricing::chargeplan;

// Passes contract events on to the ledger. The caller's transaction is handed through unchanged,
// so charges made in response are committed or rolled back together with the contract change that
// caused them.
class LedgerContractHooks final : public contract::BillingHooks {
 public:
  explicit LedgerContractHooks(const Service& s) : s_(s) {}
  void OnContractClosedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const audit::Actor& actor, const store::Contract& c,
                          std::string_view change) override {
    s_.OnContractClosedTx(ctx, tx, scope, actor, c, change);
  }
  void OnContractRepricedTx(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope, const audit::Actor& actor,
                            const store::Contract& c, std::string_view reason) override {
    s_.OnContractRepricedTx(ctx, tx, scope, actor, c, reason);
  }
  void OnInstallmentIssuedTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const audit::Actor& actor,
                             const store::Contract& c, const store::Installment& i) override {
    s_.OnInstallmentIssuedTx(ctx, tx, scope, actor, c, i);
  }
  void OnTransitConfirmedTx(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope, const audit::Actor& actor,
                            const store::Contract& c) override {
    s_.OnTransitConfirmedTx(ctx, tx, scope, actor, c);
  }

 private:
  // A plain reference without ownership: the service holds this object and must outlive its use.
  const Service& s_;
};

// The counterpart for the berth-rights register, with a single event and the same handing through
// of the transaction.
class LedgerRightsHooks final : public rights::BillingHooks {
 public:
  explicit LedgerRightsHooks(const Service& s) : s_(s) {}
  void OnHolderInstallmentIssuedTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const audit::Actor& actor,
                                   const store::HolderInstallment& inst) override {
    s_.OnHolderInstallmentIssuedTx(ctx, tx, scope, actor, inst);
  }

 private:
  const Service& s_;
};

// Lists the source types that may be priced through OriginLine. HolderChargeTx treats another type
// like a missing item, so the instalment is reported as not billed instead of failing. A new
// source type must be added here before it can be charged.
bool HolderOriginKey(std::string_view source_type) {
  return source_type == "management_fee" || source_type == "common_advance" ||
         source_type == "common_balance" || source_type == "transfer_fee";
}

}  // namespace

// Creates both hook objects on first use, once even if several threads ask together. The service
// keeps ownership, so the returned pointer must not be deleted or used after the service is gone.
contract::BillingHooks* Service::ContractHooks() const {
  std::call_once(hooks_once_, [this] {
    contract_hooks_ = std::make_shared<LedgerContractHooks>(*this);
    rights_hooks_ = std::make_shared<LedgerRightsHooks>(*this);
  });
  return contract_hooks_.get();
}

rights::BillingHooks* Service::RightsHooks() const {
  // Called for its effect only: it makes sure that the rights hooks exist before they are
  // returned.
  ContractHooks();
  return rights_hooks_.get();
}

// Finds or creates the charge of one holder instalment. The result is empty when nothing is
// billed; otherwise its flag is true for a charge made here and false for one that already
// existed. The event at the end is written only for a new charge.
Service::InstalmentCharge Service::HolderChargeTx(const Context& ctx, store::Runner& tx,
                                                  const store::MarinaScope& scope,
                                                  const audit::Actor& actor,
                                                  const store::HolderInstallment& inst,
                                                  calendar::Date issued_on) const {
  if (inst.amount_cents == 0 || !inst.charge_id.empty()) return {};
  // A charge for this instalment may exist although the instalment does not point to it. Linking
  // the two again avoids billing the holder twice.
  if (store::Charge live = PrimaryOf(ctx, tx, scope, "holder_installment", inst.id);
      !live.id.empty()) {
    store::SetHolderInstallmentCharge(ctx, tx, scope, inst.id, live.id, Now());
    return {std::move(live), false};
  }
  // Fees cover the whole calendar year of issue: an instalment issued on 5 March 2025 gets 1
  // January to 31 December 2025. A transfer fee is a single event, so its period shrinks to the
  // day of issue.
  int year = inst.issue_on.Year();
  calendar::Date from = calendar::Date::FromCivil(year, 1, 1);
  calendar::Date to = calendar::Date::FromCivil(year, 12, 31);
  std::string takeover;
  if (inst.source_type == "transfer_fee") {
    from = to = inst.issue_on;
    try {
      takeover = store::GetRightTransfer(ctx, tx, scope, inst.source_id).takeover_item_id;
    } catch (const Error&) {
      // The kept item prices the fee when the transfer cannot be read.
    }
  }
  plan::Line line;
  try {
    // The takeover item of the transfer goes first. Without one, a transfer fee is priced like the
    // other types, from the item kept for its kind.
    if (!takeover.empty()) {
      line = LineOfItem(ctx, tx, scope, takeover, inst.amount_cents, from, to);
    } else {
      if (!HolderOriginKey(inst.source_type)) throw Error(kErrBillingItemMissing);
      line = OriginLine(ctx, tx, scope, inst.source_type, inst.amount_cents, from, to);
    }
  } catch (const Error& e) {
    // Only a missing billing item is tolerated: it is recorded and the instalment stays uncharged,
    // while the caller's transaction goes on. Other errors are passed up.
    if (!errors::Is(e, kErrBillingItemMissing)) throw;
    NotBilledTx(ctx, tx, scope, e, inst.id, "", "charge: holder instalment not charged",
                {{"holder_installment_id", inst.id}});
    return {};
  }
  // The remainder equals the full gross and VAT of the line, so nothing counts as billed before
  // and the instalment is charged whole.
  std::vector<plan::Part> parts = plan::All({plan::Remainder{line, line.gross, line.vat}});
  CreateInput in;
  in.origin_type = "holder_installment";
  in.origin_id = inst.id;
  in.customer_id = inst.customer_id;
  in.right_id = inst.right_id;
  in.issued_on = issued_on;
  in.due_on = inst.due_on;
  in.description = Describe(ctx, tx, scope, "holder_" + inst.source_type, "", inst.seq);
  for (const plan::Part& p : parts) in.lines.push_back(LineOfPart(p));
  if (in.lines.empty()) return {};
  DescribeLines(ctx, tx, scope, in.lines, in.description);
  Created made = CreateTx(ctx, tx, scope, actor, std::move(in));
  if (made.Empty()) return {};
  // The update reports failure when the instalment could not take the charge. Throwing then lets
  // the transaction undo the charge just created, so no second one remains.
  if (!store::SetHolderInstallmentCharge(ctx, tx, scope, inst.id, made.charge.id, Now())) {
    throw Error(fmt::format("charge: holder instalment {} already charged", inst.id));
  }
  event::InstallmentChargedData ev;
  ev.installment_id = inst.id;
  ev.holder = true;
  ev.right_id = inst.right_id;
  ev.charge_id = made.charge.id;
  d_.outbox->Write(ctx, tx, scope, "installment.charged", ev);
  return {std::move(made.charge), true};
}

// Charges an issued instalment and then asks for its payment, all in the caller's transaction.
void Service::OnHolderInstallmentIssuedTx(const Context& ctx, store::Runner& tx,
                                          const store::MarinaScope& scope,
                                          const audit::Actor& actor,
                                          const store::HolderInstallment& issued) const {
  // The row is read again within the transaction because HolderChargeTx decides by its charge id
  // and amount, and the copy passed in may be out of date.
  store::HolderInstallment inst = store::GetHolderInstallment(ctx, tx, scope, issued.id);
  InstalmentCharge got = HolderChargeTx(ctx, tx, scope, actor, inst, {});
  // Nothing is requested when no charge came out, or when its total is zero or negative, as there
  // is nothing to collect.
  if (got.charge.id.empty() || got.charge.total_cents <= 0) return;
  // The key is built from the instalment id alone, so a repeated event for the same instalment
  // carries the same key.
  RequestPaymentTx(ctx, tx, scope, actor, got.charge,
                   "holder_installment:" + inst.id + ":issued");
}

}  // namespace vorlo::charge
