/*
 * Helpers that the register's operations share: the current time and the marina's local day, the
 * recording of a change, and customers' display names. Today passes the clock's instant through
 * the zone that Location finds. Write uses the caller's runner for both the audit entry and the
 * outbox events, so they stand or fall with the caller's transaction.
 */
#include "domain/rights/service.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/deadlines.h"

namespace vorlo::rights {

Service::Service(Deps deps) : d_(std::move(deps)) {}

void Service::SetBilling(BillingHooks* billing) { billing_ = billing; }

void Service::SetChargeSettler(std::shared_ptr<ChargeSettler> settler) {
  settler_ = std::move(settler);
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

std::shared_ptr<const calendar::Location> Service::Location(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope) const {
  std::string name;
  try {
    name = store::MarinaTimezone(ctx, r, scope);
  } catch (const Error& err) {
    // A marina that is not found leaves the name empty and the load below decides; any other store
    // error reaches the caller.
    if (!errors::Is(err, store::kErrNotFound)) throw;
  }
  try {
    return calendar::LoadLocation(name);
  } catch (const Error&) {
    return nullptr;  // UTC
  }
}

calendar::Date Service::Today(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope) const {
  auto zone = Location(ctx, r, scope);
  // The zone matters near midnight: at 23:30 UTC, a marina two hours ahead is already on the next
  // day.
  return calendar::In(Now(), zone.get());
}

void Service::Write(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const audit::Actor& actor, const Change& change) const {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = actor;
  e.action = change.Action;
  e.entity_type = change.EntityType;
  e.entity_id = change.EntityID;
  e.diff = change.Data.empty() ? "{}" : change.Data;
  d_.audit->Write(ctx, r, e);
  for (const auto& [type, payload] : change.Events) {
    try {
      d_.outbox->Write(ctx, r, &scope, type, payload.get());
    } catch (const Error& err) {
      // The first failure stops the loop with the audit entry already written, so the caller must
      // roll back.
      throw errors::Wrap(fmt::format("{} event", type), err);
    }
  }
}

std::shared_ptr<const event::Payload> RightsChanged(std::string_view entity, std::string_view id,
                                                    std::string_view change) {
  auto d = std::make_shared<event::RightsChangedData>();
  d->entity = std::string(entity);
  d->entity_id = std::string(id);
  d->change = std::string(change);
  return d;
}

std::string DisplayName(const store::Customer& c) {
  // Tested before the kind, so an anonymised company yields no name either.
  if (!IsZero(c.anonymized_at)) return "";
  if (c.kind == "company") return c.company_name;
  return std::string(TrimSpace(c.last_name + " " + c.first_name));
}

std::map<std::string, std::string> Service::Names(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope, bool allowed,
    const std::vector<std::string>& customer_ids) const {
  std::map<std::string, std::string> out;
  if (!allowed || customer_ids.empty()) return out;
  for (const store::Customer& c : store::CustomersByIDs(ctx, r, scope, customer_ids)) {
    // Ids the store does not return get no entry, while an anonymised customer gets an empty one.
    out[c.id] = DisplayName(c);
  }
  return out;
}

}  // namespace vorlo::rights
