/*
 * Holds the service's wiring and the small helpers its operations share: collaborators set after
 * construction, cancel hooks by origin type, the marina's local date, audit entries and a charge's
 * residual. Helpers that touch the database take the caller's runner, so they read and write
 * within its transaction when it has one. Dates start from the injected clock and pass through the
 * marina's zone.
 */
#include "domain/charge/service.h"

#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "store/db/errors.h"
#include "store/deadlines.h"

namespace vorlo::charge {

Service::Service(Deps deps) : d_(std::move(deps)) {}

void Service::SetPaymentRequester(std::shared_ptr<PaymentRequester> requester) {
  requester_ = std::move(requester);
}

void Service::SetCreditGranter(std::shared_ptr<CreditGranter> granter) {
  credits_ = std::move(granter);
}

void Service::SetCancelHook(std::string_view origin_type, CancelHook hook) {
  // Registering an origin type again replaces its earlier hook.
  on_cancel_.insert_or_assign(std::string(origin_type), std::move(hook));
}

void Service::SetExporters(std::vector<std::shared_ptr<ext::ChargeExporter>> exporters) {
  d_.exporters = std::move(exporters);
}

CancelHook Service::CancelHookOf(std::string_view origin_type) const {
  auto it = on_cancel_.find(origin_type);
  // An origin type without a hook yields a default-constructed one, so callers must allow for
  // that.
  return it == on_cancel_.end() ? CancelHook() : it->second;
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

std::shared_ptr<const calendar::Location> Service::Location(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope) const {
  std::string name;
  try {
    name = store::MarinaTimezone(ctx, r, scope);
  } catch (const Error& err) {
    // Only a missing marina is tolerated here; other store errors still propagate.
    if (!errors::Is(err, store::kErrNotFound)) throw;
  }
  try {
    return calendar::LoadLocation(name);
  } catch (const Error&) {
    return nullptr;  // UTC
  }
}

calendar::Date Service::TodayTx(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope) const {
  return DateOfTx(ctx, r, scope, Now());
}

calendar::Date Service::DateOfTx(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope, Time t) const {
  // The calendar day depends on the zone: 23:30 UTC on 4 March is already 5 March at UTC+1. The
  // shared pointer is held in a local so the location outlives the call that uses it.
  auto zone = Location(ctx, r, scope);
  return calendar::In(t, zone.get());
}

void Service::Write(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view action,
                    std::string_view entity_type, std::string_view entity_id,
                    std::string values) const {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = actor;
  e.action = action;
  e.entity_type = entity_type;
  e.entity_id = entity_id;
  e.diff = std::move(values);
  // Written through the caller's runner, so inside a transaction the entry is rolled back along
  // with the change it describes.
  d_.audit->Write(ctx, r, e);
}

int64_t Service::ResidualTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                            std::string_view charge_id) const {
  // Reads the charge anew through the given runner, so changes made earlier in the same
  // transaction count towards the residual.
  store::Charge c = Mapped([&] { return store::GetCharge(ctx, tx, scope, charge_id); });
  return c.ResidualCents();
}

}  // namespace vorlo::charge
