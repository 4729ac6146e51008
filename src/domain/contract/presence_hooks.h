// The contract service as the presence register's contract hooks: an arrival or departure
// recorded for a contract moves its transit inside the recording's transaction, and a vessel
// found without a booking gets its held walk-in transit.
#pragma once

#include <memory>

#include "domain/presence/service.h"

namespace vorlo::contract {

class Service;
struct Detail;

class PresenceHooks final : public presence::ContractHooks {
 public:
  explicit PresenceHooks(const Service& svc) : svc_(svc) {}
  void OnArrivalTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   const auth::Principal* p, std::string_view contract_id) const override;
  void OnDepartureTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     const auth::Principal* p, std::string_view contract_id,
                     calendar::Date night) const override;
  void UnexpectedTransit(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                         const presence::WalkIn& in,
                         const presence::WalkInRecorder& record) const override;
  std::shared_ptr<const Detail> ContractDetail(const Context& ctx, const auth::Principal& p,
                                               std::string_view marina_id,
                                               std::string_view contract_id) const override;

 private:
  const Service& svc_;
};

}  // namespace vorlo::contract
