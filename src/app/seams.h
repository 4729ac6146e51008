// The small adapters through which the payments ledger reaches the owners of instalments and
// the berth-rights register reaches the payments ledger: each translates one record into the
// other side's own.
#pragma once

#include <string>
#include <string_view>

#include "domain/charge/service.h"

#include "domain/collect/service.h"
#include "domain/contract/service.h"
#include "domain/payment/service.h"
#include "domain/rental/fleet/service.h"
#include "domain/rights/service.h"

namespace vorlo::app {

// The contract service hearing of a change of an instalment charge's status.
class ContractInstallmentOwner final : public payment::InstallmentOwner {
 public:
  explicit ContractInstallmentOwner(const contract::Service& s) : s_(s) {}
  void ApplyChargeSettlementTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const auth::Principal* p,
                               std::string_view installment_id, std::string_view charge_status,
                               const payment::SettlementPayment& pay) override {
    contract::SettlementPayment c{pay.payment_id, pay.method, pay.received_on, pay.reference};
    s_.ApplyChargeSettlementTx(ctx, tx, scope, p, installment_id, charge_status, c);
  }

 private:
  const contract::Service& s_;
};

// The berth-rights register hearing of a change of a holder-instalment charge's status.
class RightsInstallmentOwner final : public payment::InstallmentOwner {
 public:
  explicit RightsInstallmentOwner(const rights::Service& s) : s_(s) {}
  void ApplyChargeSettlementTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const auth::Principal* p,
                               std::string_view installment_id, std::string_view charge_status,
                               const payment::SettlementPayment& pay) override {
    rights::SettlementPayment r{pay.payment_id, pay.method, pay.received_on, pay.reference};
    s_.ApplyChargeSettlementTx(ctx, tx, scope, p, installment_id, charge_status, r);
  }

 private:
  const rights::Service& s_;
};

// The payments ledger settling the charge of a holder instalment for the register.
class RightsChargeSettler final : public rights::ChargeSettler {
 public:
  explicit RightsChargeSettler(payment::Service& s) : s_(s) {}
  std::string SettleHolderChargeTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const auth::Principal* p,
                                   std::string_view charge_id,
                                   const rights::SettleCharge& s) override {
    contract::SettleCharge c{.method = s.Method, .reference = s.Reference,
                             .received_on = s.ReceivedOn};
    return s_.SettleHolderChargeTx(ctx, tx, scope, p, charge_id, c);
  }

 private:
  payment::Service& s_;
};

// The collection service raising the payment request of a freshly issued charge for the charge
// ledger, and sending provider refunds for the payments ledger.
class CollectPaymentRequester final : public charge::PaymentRequester {
 public:
  explicit CollectPaymentRequester(const collect::Service& s) : s_(s) {}
  void RequestForChargeTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const audit::Actor& actor, const store::Charge& charge,
                          std::string_view key) override {
    s_.RequestForChargeTx(ctx, tx, scope, actor, charge, key);
  }

 private:
  const collect::Service& s_;
};

class CollectRefunder final : public payment::ProviderRefunder {
 public:
  explicit CollectRefunder(const collect::Service& s) : s_(s) {}
  bool RefundSupported(const Context& ctx, const store::MarinaScope& scope,
                       std::string_view provider_code) override {
    return s_.RefundSupported(ctx, scope, provider_code);
  }
  void SendRefund(const Context& ctx, const store::MarinaScope& scope,
                  std::string_view refund_id) override {
    s_.SendRefund(ctx, scope, refund_id);
  }

 private:
  const collect::Service& s_;
};

// The collection service closing the payment requests that a payment has settled.
class CollectRequestCloser final : public payment::RequestCloser {
 public:
  explicit CollectRequestCloser(const collect::Service& s) : s_(s) {}
  void CloseSettledRequestsTx(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const audit::Actor& actor,
                              const std::vector<std::string>& charge_ids) override {
    s_.MarkRequestsPaidTx(ctx, tx, scope, actor, charge_ids);
  }

 private:
  const collect::Service& s_;
};

// The contract service suspending a contract in arrears for the reminder run's arrears step.
class ContractArrearsSuspender final : public collect::ArrearsSuspender {
 public:
  explicit ContractArrearsSuspender(const contract::Service& s) : s_(s) {}
  void SuspendForArrearsTx(const Context& ctx, store::Runner& tx,
                           const store::MarinaScope& scope, std::string_view contract_id,
                           calendar::Date cutoff, calendar::Date today,
                           int64_t min_amount_cents) const override {
    s_.SuspendForArrearsTx(ctx, tx, scope, contract_id,
                           contract::ArrearsCheck{cutoff, today, min_amount_cents});
  }

 private:
  const contract::Service& s_;
};

// The rental fleet's question whether deposits can be pre-authorised on a card, answered by
// the collection service's enabled providers.
class CollectPreauthChecker final : public rental::fleet::PreauthChecker {
 public:
  explicit CollectPreauthChecker(const collect::Service& c) : c_(c) {}
  bool PreauthAvailable(const Context& ctx, store::Runner& r,
                        const store::MarinaScope& scope) const override {
    return c_.PreauthAvailable(ctx, r, scope);
  }

 private:
  const collect::Service& c_;
};

}  // namespace vorlo::app
