// The contract service as the owner of contract instalments: a change of an instalment's charge
// reaches the instalment through it.
#include "domain/contract/service.h"
#include "domain/payment/service.h"

namespace vorlo::payment {

namespace {

class ContractInstallments final : public InstallmentOwner {
 public:
  explicit ContractInstallments(const contract::Service* svc) : svc_(svc) {}
  void ApplyChargeSettlementTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const auth::Principal* p,
                               std::string_view installment_id, std::string_view charge_status,
                               const SettlementPayment& payment) override {
    contract::SettlementPayment pay;
    pay.payment_id = payment.payment_id;
    pay.method = payment.method;
    pay.received_on = payment.received_on;
    pay.reference = payment.reference;
    svc_->ApplyChargeSettlementTx(ctx, tx, scope, p, installment_id, charge_status, pay);
  }

 private:
  const contract::Service* svc_;
};

}  // namespace

std::unique_ptr<InstallmentOwner> NewContractInstallmentOwner(const contract::Service* svc) {
  return std::make_unique<ContractInstallments>(svc);
}

}  // namespace vorlo::payment
