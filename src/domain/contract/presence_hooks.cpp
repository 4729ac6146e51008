#include "domain/contract/presence_hooks.h"

#include "domain/contract/service.h"

namespace vorlo::contract {

void PresenceHooks::OnArrivalTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const auth::Principal* p,
                                std::string_view contract_id) const {
  svc_.OnArrivalTx(ctx, tx, scope, p, contract_id);
}

void PresenceHooks::OnDepartureTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const auth::Principal* p,
                                  std::string_view contract_id, calendar::Date night) const {
  svc_.OnDepartureTx(ctx, tx, scope, p, contract_id, night);
}

}  // namespace vorlo::contract
