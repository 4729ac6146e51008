// The ledger as the contract subsystem's billing hooks: the seam where contract instalments,
// transits, repricing and closing turn into charges. The origin billing fills the bodies in.
#include "domain/charge/service.h"
#include "domain/contract/service.h"
#include "domain/rights/service.h"

namespace vorlo::charge {
namespace {

// The anonymous namespace hides this class, so other code reaches it through the
// contract::BillingHooks pointer that ContractHooks() returns. The override keywords make the
// build fail if a signature drifts from the interface.
class PendingContractHooks final : public contract::BillingHooks {
 public:
  void OnContractClosedTx(const Context&, store::Runner&, const store::MarinaScope&,
                          const audit::Actor&, const store::Contract&,
                          std::string_view) override {
    throw Error(kErrNotImplemented);
  }
  void OnContractRepricedTx(const Context&, store::Runner&, const store::MarinaScope&,
                            const audit::Actor&, const store::Contract&,
                            std::string_view) override {
    throw Error(kErrNotImplemented);
  }
  void OnInstallmentIssuedTx(const Context&, store::Runner&, const store::MarinaScope&,
                             const audit::Actor&, const store::Contract&,
                             const store::Installment&) override {
    throw Error(kErrNotImplemented);
  }
  void OnTransitConfirmedTx(const Context&, store::Runner&, const store::MarinaScope&,
                            const audit::Actor&, const store::Contract&) override {
    throw Error(kErrNotImplemented);
  }
};

class PendingRightsHooks final : public rights::BillingHooks {
 public:
  void OnHolderInstallmentIssuedTx(const Context&, store::Runner&, const store::MarinaScope&,
                                   const audit::Actor&, const store::HolderInstallment&) override {
    throw Error(kErrNotImplemented);
  }
};

}  // namespace

// The object is a function-local static, built on the first call and kept until the program exits,
// so the pointer is not the caller's to delete. Service instances share this one object: a field
// added to the class would be shared between them and between threads.
rights::BillingHooks* Service::RightsHooks() const {
  static PendingRightsHooks hooks;  // stateless
  return &hooks;
}

// Works as RightsHooks() does: a shared static, not owned by the caller, whose first construction
// is thread-safe under the language rules.
contract::BillingHooks* Service::ContractHooks() const {
  static PendingContractHooks hooks;  // stateless
  return &hooks;
}

}  // namespace vorlo::charge
