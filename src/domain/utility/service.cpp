// The frame of the utilities service: time in the marina's zone, authorisation over several
// permissions, error mapping, audit entries and the change event.
#include "domain/utility/service.h"

#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/db/errors.h"
#include "store/deadlines.h"

namespace vorlo::utility {

// Returns the error instead of throwing it, so a catch block writes "throw VersionErr(e)". Errors
// matching neither store code are not translated.
Error VersionErr(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  if (errors::Is(e, store::kErrNotFound)) return Error(auth::kErrNotFound);
  return e;
}

// The pointers in Deps are not owned: what they point to must outlive the service.
Service::Service(Deps deps) : d_(std::move(deps)) {}

std::unique_ptr<Service> NewService(Deps deps) {
  return std::make_unique<Service>(std::move(deps));
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

std::shared_ptr<const calendar::Location> Service::Location(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope) const {
  try {
    return calendar::LoadLocation(store::MarinaTimezone(ctx, r, scope));
  } catch (const Error&) {
    // With this fallback, days begin at midnight UTC instead of local midnight. A failure to load
    // UTC itself is not caught and reaches the caller.
    return calendar::LoadLocation("UTC");
  }
}

calendar::Date Service::Today(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope) const {
  // The local shared pointer keeps the zone alive while In works with the raw one. At 22:30 UTC on
  // 30 June, a zone two hours ahead already gives 1 July.
  auto zone = Location(ctx, r, scope);
  return calendar::In(Now(), zone.get());
}

store::MarinaScope Service::AuthorizeAny(const Context& ctx, const Principal& p,
                                         std::string_view marina,
                                         const std::vector<auth::Permission>& perms) const {
  return p.AuthorizeAny(ctx, *d_.db, marina, perms).first;
}

void Service::Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view action, std::string_view entity,
                    std::string_view entity_id, std::string diff) const {
  // Without a writer the operation goes on unaudited. Otherwise the entry is written through the
  // caller's runner, so one passed a transaction belongs to that transaction.
  if (d_.audit == nullptr) return;
  d_.audit->Write(ctx, r,
                  audit::InMarina(scope, actor, action, entity, entity_id, std::move(diff)));
}

void Service::Changed(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      std::string_view entity, std::string_view entity_id,
                      std::string_view meter_id, std::string_view status) const {
  if (d_.outbox == nullptr) return;
  // Readings and consumptions share one event type, so entity is what tells consumers which kind
  // of row entity_id names.
  event::MeterReadingRecordedData data;
  data.entity = entity;
  data.entity_id = entity_id;
  data.meter_id = meter_id;
  data.status = status;
  d_.outbox->Write(ctx, r, scope, "meter.reading_recorded", data);
}

std::optional<int64_t> Service::Threshold(const Context& ctx, store::Runner& r,
                                          const store::MarinaScope& scope,
                                          const store::UtilityMeter& meter) const {
  if (meter.daily_threshold_milli) return meter.daily_threshold_milli;
  // Hours and cycles meters have no default in the settings, so without a threshold of their own
  // they get none, and the settings are not read.
  if (meter.kind != "power" && meter.kind != "water") return std::nullopt;
  const store::UtilitySettings s = store::GetUtilitySettings(ctx, r, scope, Now());
  // Only power and water get this far, so "not power" means water here. A further kind with a
  // default needs a change both here and in the test above.
  return meter.kind == "power" ? s.power_daily_threshold_milli : s.water_daily_threshold_milli;
}

}  // namespace vorlo::utility
