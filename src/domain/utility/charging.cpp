// The charging side of utilities: the charge ledger's cancel hook.
#include <nlohmann/json.hpp>

#include "domain/audit/actor.h"
#include "domain/utility/service.h"

namespace vorlo::utility {

void Service::OnChargeCancelledTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const audit::Actor& actor,
                                  const store::Charge& charge) const {
  const std::vector<std::string> reopened =
      store::ReopenConsumptionsOfCharge(ctx, tx, scope, charge.id, Now());
  if (reopened.empty()) return;
  Audit(ctx, tx, scope, actor, "utility.charge_cancelled", "charge", charge.id,
        nlohmann::ordered_json{{"billing_id", charge.origin_id},
                               {"consumptions", reopened.size()}}
            .dump());
  Changed(ctx, tx, scope, "billing", charge.origin_id, "", "pending");
}

}  // namespace vorlo::utility
