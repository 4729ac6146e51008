/*
 * Builds the work-order service and supplies the helpers its operations share: the current instant
 * and local day, the read check, audit and event writing, yard settings and catalogue prices.
 * Helpers that take a runner do their database work through it, so inside a caller's transaction
 * they read and write as part of it. Optional collaborators used here are null when absent and are
 * tested before use.
 */
#include "domain/workorder/service.h"

#include <nlohmann/json.hpp>

#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/docs/service.h"
#include "domain/event/outbox.h"
#include "domain/yardquote/service.h"
#include "store/deadlines.h"
#include "store/price_lists.h"
#include "store/work_order_billing.h"

namespace vorlo::workorder {

Service::Service(Deps deps) : d_(std::move(deps)) {}

std::shared_ptr<const docs::DataSource> NewWorkOrderSource(const Service* svc);

std::unique_ptr<Service> NewService(Deps deps) {
  auto svc = std::make_unique<Service>(std::move(deps));
  // Registered once the service sits on the heap, since the source takes its address, which stays
  // the same when the unique_ptr is returned.
  if (svc->d_.docs != nullptr) svc->d_.docs->RegisterDataSource(NewWorkOrderSource(svc.get()));
  return svc;
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

std::shared_ptr<const calendar::Location> Service::Location(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope) const {
  try {
    return calendar::LoadLocation(store::MarinaTimezone(ctx, r, scope));
  } catch (const Error&) {
    // A zone that cannot be read or loaded counts as UTC.
    return calendar::LoadLocation("UTC");
  }
}

calendar::Date Service::Today(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope) const {
  auto loc = Location(ctx, r, scope);
  // The local shared pointer keeps the zone alive while In uses the bare one. Near midnight the
  // day differs from the UTC one: 23:30 UTC is already the next day at UTC+1.
  return calendar::In(Now(), loc.get());
}

store::MarinaScope Service::ReadScope(const Context& ctx, const Principal& p,
                                      std::string_view marina_id) const {
  return p.AuthorizeAny(ctx, *d_.db, marina_id,
                        {auth::Permission::kYardRead, auth::Permission::kYardManage})
      .first;
}

void Service::Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view action,
                    std::string_view entity_type, std::string_view entity_id,
                    std::string diff) const {
  d_.audit->Write(ctx, r,
                  audit::InMarina(scope, actor, action, entity_type, entity_id, std::move(diff)));
}

void Service::Emit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   std::string_view type, const event::Payload& data) const {
  if (d_.outbox == nullptr) return;
  d_.outbox->Write(ctx, r, scope, type, data);
}

store::YardSettings Service::Settings(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope) const {
  // The first source present wins, and the defaults at the end are returned without being stored.
  if (d_.quotes != nullptr) return d_.quotes->SettingsTx(ctx, r, scope);
  if (auto row = store::WorkOrderYardSettings(ctx, r, scope)) return *row;
  store::YardSettings s;
  s.marina_id = scope.ID();
  s.deposit_bp = 3000;
  s.advance_on_accept = true;
  // In basis points: 2000 adds 20 %, so a cost of 100.00 becomes 120.00.
  s.external_markup_bp = 2000;
  s.external_item_id.clear();
  s.fixed_includes_external = false;
  s.workers_issue_materials = false;
  return s;
}

std::pair<money::Cents, bool> Service::CatalogPrice(const Context& ctx, store::Runner& r,
                                                    const store::MarinaScope& scope,
                                                    std::string_view item_id,
                                                    calendar::Date day) const {
  std::optional<int64_t> price = store::BaseRulePrice(ctx, r, scope, item_id, day);
  // A missing price gives 0 and false, which tells it apart from an item priced at 0.
  return {money::Cents(price.value_or(0)), price.has_value()};
}

}  // namespace vorlo::workorder
