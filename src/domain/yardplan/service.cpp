/*
 * Frame shared by the yard planning operations: the clock, the marina's day, the read check, audit
 * entries, change events and the date range of the planner views. A read operation starts with
 * Read, which checks the permission and yields the scope that later store calls need. A write
 * passes its open transaction to audit and Changed, so that the entry and the event are kept or
 * dropped together with the rows. The service only reads its dependencies after construction.
 */
#include "domain/yardplan/service.h"

#include <algorithm>

#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/db/errors.h"
#include "store/deadlines.h"

namespace vorlo::yardplan {

Service::Service(Deps deps) : d_(std::move(deps)) {}

std::unique_ptr<Service> NewService(Deps deps) {
  return std::make_unique<Service>(std::move(deps));
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

calendar::Date Service::Today(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope) const {
  std::shared_ptr<const calendar::Location> loc;
  try {
    loc = calendar::LoadLocation(store::MarinaTimezone(ctx, r, scope));
  } catch (const Error&) {
    // A zone that cannot be read or loaded counts as UTC.
    loc = calendar::LoadLocation("UTC");
  }
  // The raw pointer is valid here because loc holds the location until the function returns.
  return calendar::In(Now(), loc.get());
}

store::MarinaScope Service::Read(const Context& ctx, const Principal& p,
                                 std::string_view marina_id) const {
  return p.AuthorizeAny(ctx, *d_.db, marina_id,
                        {auth::Permission::kYardRead, auth::Permission::kYardManage})
      .first;
}

Error VersionErr(const Error& err) {
  if (errors::Is(err, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  if (errors::Is(err, store::kErrNotFound)) return Error(auth::kErrNotFound);
  return err;
}

void Service::audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view action,
                    std::string_view entity_type, std::string_view entity_id,
                    std::string diff) const {
  d_.audit->Write(ctx, r,
                  audit::InMarina(scope, actor, action, entity_type, entity_id, std::move(diff)));
}

void Service::Changed(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      std::string_view entity, std::string_view entity_id,
                      const std::vector<calendar::Date>& dates) const {
  // Without an outbox the write goes on and simply announces nothing.
  if (d_.outbox == nullptr) return;
  event::YardPlanChangedData data;
  data.entity = std::string(entity);
  data.entity_id = std::string(entity_id);
  for (const calendar::Date& d : dates) {
    // Zero dates are skipped; a list with no dates left still produces an event.
    if (!d.IsZero()) data.dates.push_back(d.String());
  }
  // std::unique drops only adjacent repeats, so the sort has to come first.
  std::sort(data.dates.begin(), data.dates.end());
  data.dates.erase(std::unique(data.dates.begin(), data.dates.end()), data.dates.end());
  d_.outbox->Write(ctx, r, scope, "yard_plan.changed", data);
}

std::pair<DateRange, std::optional<auth::ValidationError>> RangeOrWeek(calendar::Date today,
                                                                       calendar::Date from,
                                                                       calendar::Date to) {
  if (from.IsZero() && to.IsZero()) {
    // ISO weekdays run from 1 to 7, so a Thursday (4) goes back 3 days to Monday, and a Monday
    // goes back 0.
    from = today.AddDays(-(today.ISOWeekday() - 1));
    to = from.AddDays(6);
    return {DateRange{from, to}, std::nullopt};
  }
  if (from.IsZero()) from = to.AddDays(-6);
  if (to.IsZero()) to = from.AddDays(6);
  auth::ValidationError v;
  if (to.Before(from)) {
    v.Add("to", "before_from");
  } else if (from.DaysUntil(to) + 1 > 93) {
    // Both ends count: a difference of 92 days is a range of 93 and passes, 93 is refused.
    v.Add("to", "range_too_long");
  }
  if (v.Empty()) return {DateRange{from, to}, std::nullopt};
  // The range is filled in even when it is refused, so callers must look at the error first.
  return {DateRange{from, to}, std::move(v)};
}

}  // namespace vorlo::yardplan
