// The sensor alerts step: the presence effect of the sensor settings switched on, a boat
// expected today staged on a free watched berth, the sensor watch's own demonstration alerts,
// and the offline and silence thresholds raised to a day so that the demo's readings, which
// stop when the seeding ends, do not turn every sensor offline within the hour.
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "domain/contract/service.h"
#include "domain/sensor/service.h"
#include "domain/sensor/watch/service.h"
#include "store/customers.h"
#include "store/db/db.h"
#include "store/deadlines.h"
#include "store/sensor_alerts.h"
#include "store/sensor_watch.h"

namespace vorlo::demo {
namespace {

// Writes the settings read as `read` back at their version with `change` applied.
void seedSensorSettings(const Context& ctx, sensor::Service& svc, const auth::Principal& p,
                        std::string_view m, const store::SensorSettings& read,
                        const std::function<void(store::SensorSettings&)>& change) {
  store::SensorSettings next = read;
  change(next);
  svc.PutSettings(ctx, p, m, read.version, next);
}

// Stages a confirmed transit arriving today on the first free watched berth that takes it,
// unless a confirmed transit arrives today or arrived yesterday on a watched berth. A failed
// creation moves on to the next berth; none succeeding is no error.
void seedSensorArrival(const Context& ctx, app::App& a, const auth::Principal& p,
                       std::string_view m) {
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), m);
  std::vector<store::SensorWatchDevice> watched = store::SensorWatchDevices(
      ctx, a.db(), scope, store::SensorWatchFilter{.resource_type = "berth", .active_only = true});
  if (watched.empty()) return;
  std::shared_ptr<const calendar::Location> loc =
      calendar::LoadLocation(store::MarinaTimezone(ctx, a.db(), scope));
  const calendar::Date today = calendar::In(a.clock().Now(), loc.get());
  std::vector<std::string> berths;
  for (const store::SensorWatchDevice& d : watched) berths.push_back(d.resource_id);
  std::set<std::string> busy;
  for (const store::SensorStay& s :
       store::SensorStays(ctx, a.db(), scope, berths, today.AddDays(-1), today.AddDays(2))) {
    if (s.contract_kind == "transit" && s.contract_status == "confirmed" &&
        (s.first_night == today || s.first_night == today.AddDays(-1))) {
      return;
    }
    busy.insert(s.resource_id);
  }
  const std::string customer = store::FirstCustomerID(ctx, a.db(), scope);
  if (customer.empty()) return;
  for (const store::SensorWatchDevice& d : watched) {
    if (busy.count(d.resource_id) > 0) continue;
    contract::TransitInput in;
    in.new_vessel = contract::NewVesselInput{
        .name = "Ospite sensore", .loa_cm = 800, .beam_cm = 280, .hull_type = "monohull_sail"};
    in.customer_id = customer;
    in.arrival = today;
    in.departure = today.AddDays(2);
    in.placements = {contract::Segment{.resource_type = "berth",
                                       .resource_id = d.resource_id,
                                       .first = today,
                                       .last = today.AddDays(1)}};
    in.confirm = contract::ManualConfirmation{.reference = "demo", .pay_at_departure = false};
    try {
      a.components().contracts->CreateTransit(ctx, &p, m, std::move(in));
      return;
    } catch (const Error&) {
      // This berth does not take the guest (too small, closed, …): the next one may.
    }
  }
}

}  // namespace

void seedSensorAlerts(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.sensor_watch || !c.sensors || r.marina_id.empty()) return;
  const std::string& m = r.marina_id;
  if (!store::ListSensorAlerts(ctx, a.db(), seedDoneScope(r), 1, {}).items.empty()) return;
  if (!c.sensor_watch->Seedable(ctx, p, m)) return;
  const store::SensorSettings first = c.sensors->GetSettings(ctx, p, m).row;
  if (!first.presence_effect_enabled) {
    seedSensorSettings(ctx, *c.sensors, p, m, first,
                       [](store::SensorSettings& s) { s.presence_effect_enabled = true; });
  }
  seedSensorArrival(ctx, a, p, m);
  c.sensor_watch->SeedDemo(ctx, p, m);
  seedSensorSettings(ctx, *c.sensors, p, m, c.sensors->GetSettings(ctx, p, m).row,
                     [](store::SensorSettings& s) {
    s.offline_after_minutes = 1440;
    s.silent_alert_minutes = std::max<int64_t>(s.silent_alert_minutes, 1440);
  });
}

}  // namespace vorlo::demo
