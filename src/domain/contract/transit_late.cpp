// Whether an online transit that expired can still be honoured when its payment arrives late:
// every night of its last berths must be free of anything but lapsed holds.
#include "domain/auth/errors.h"
#include "domain/contract/service.h"
#include "store/occupancy_rows.h"

namespace vorlo::contract {

bool Service::LateRecoverableTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope,
                                std::string_view contract_id) const {
  store::Contract c = LockContract(ctx, tx, scope, 0, contract_id, "transit");
  if (c.status != "expired" || c.channel != "online") return false;
  return LateRecoverable(ctx, tx, scope, c);
}

bool Service::LateRecoverable(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const store::Contract& c) const {
  std::vector<store::Allocation> ends = LapsedChainEnds(ContractAllocs(ctx, tx, scope, c.id));
  if (ends.empty()) return false;
  const Time now = Now();
  for (const store::Allocation& end : ends) {
    if (end.resource_type != "berth") return false;
    store::OwnerQuery q;
    q.resource_type = end.resource_type;
    q.resource_id = end.resource_id;
    q.from = end.first_night;
    q.to = end.last_night;
    for (const store::OccOwner& o : store::OccupancyOwners(ctx, tx, scope, q)) {
      if (o.kind != "hold" || o.expires_at == Time{} || !(o.expires_at < now)) return false;
    }
  }
  return true;
}

}  // namespace vorlo::contract
