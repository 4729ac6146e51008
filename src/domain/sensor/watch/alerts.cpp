// The office's view of the alerts: the list, one alert, and the actions each offers.
#include <map>

#include "domain/auth/errors.h"
#include "domain/sensor/watch/service.h"
#include "store/db/errors.h"
#include "store/sensor_alerts.h"

namespace vorlo::sensor::watch {

namespace {

// "store: not found" as the caller sees it.
Error AlertNotFound(const Error& e) {
  // Only the store's not-found is translated; any other error comes back as it was. The result is
  // returned rather than thrown, so a caller has to write throw AlertNotFound(e).
  if (errors::Is(e, store::kErrNotFound)) return Error(auth::kErrNotFound);
  return e;
}

}  // namespace

// Judges the alert alone: the action must be listed for the alert's kind, and revoke_release must
// also pass a test on the alert's refs. Whether the person may do it is left to CanAct, so a
// caller needs both answers, as Views does.
bool ActionAllowed(const store::SensorAlert& a, std::string_view action) {
  const auto& actions = AlertActions(a.kind);
  if (std::find(actions.begin(), actions.end(), action) == actions.end()) return false;
  if (action != "revoke_release") return true;
  reconcile::Refs refs = ParseRefs(a.refs);
  // resold is optional and is tested before it is read; an unset value refuses the action. With
  // resold false and a release ID the revoke is offered; with resold true, or with an empty
  // release ID, it is not.
  return refs.resold && !*refs.resold && !refs.release_id.empty();
}

// Looks only at the action and the permissions held at the scope's organisation and marina, never
// at the alert. An action without a branch here is denied, so one added to AlertActions stays out
// of allowed_actions until it gets a permission here too.
bool CanAct(const auth::Principal& p, const store::MarinaScope& scope, std::string_view action) {
  auto can = [&](auth::Permission perm) { return p.Can(scope.OrgID(), scope.ID(), perm); };
  if (action == "dismiss" || action == "confirm_arrival") return can(auth::Permission::kPresenceWrite);
  if (action == "confirm_release" || action == "revoke_release") {
    return can(auth::Permission::kOccupancyMove);
  }
  if (action == "create_task") {
    return can(auth::Permission::kMaintenanceManage) || can(auth::Permission::kMaintenanceReport);
  }
  return false;
}

// Returns a reference into static storage, so callers may keep it without copying; an unknown kind
// gets the shared empty list. The order written here is the order in which Views offers the
// actions.
const std::vector<std::string>& AlertActions(std::string_view kind) {
  static const std::map<std::string, std::vector<std::string>, std::less<>> kActions = {
      {"unexpected_occupied", {"dismiss"}},
      {"transit_arrival", {"confirm_arrival", "dismiss"}},
      {"return_detected", {"confirm_arrival", "dismiss"}},
      {"release_proposal", {"confirm_release", "dismiss"}},
      {"early_return", {"revoke_release", "dismiss"}},
      {"device_silent", {"create_task", "dismiss"}},
      {"battery_low", {"create_task", "dismiss"}},
  };
  static const std::vector<std::string> kNone;
  auto it = kActions.find(kind);
  return it == kActions.end() ? kNone : it->second;
}

reconcile::Refs AlertView::ParsedRefs() const { return ParseRefs(alert.refs); }

// The permission check runs first because the existence check needs the scope it yields. An empty
// table skips the second check, which suits lists; otherwise a missing row reaches the caller as
// auth::kErrNotFound.
store::MarinaScope Service::Authorize(const Context& ctx, const auth::Principal& p,
                                      std::string_view marina_id, auth::Permission perm,
                                      std::string_view table, std::string_view id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, perm);
  if (!table.empty()) {
    try {
      store::SensorExists(ctx, *d_.db, scope, table, id);
    } catch (const Error& e) {
      throw AlertNotFound(e);
    }
  }
  return scope;
}

// Takes the alerts by value and moves each into its view, keeping their order. A null p gives
// views without actions.
std::vector<AlertView> Service::Views(const Context& ctx, store::Runner& runner,
                                      const store::MarinaScope& scope, const auth::Principal* p,
                                      std::vector<store::SensorAlert> alerts) const {
  std::vector<AlertView> out;
  if (alerts.empty()) return out;
  std::vector<std::string> devices;
  std::vector<std::string> resources;
  for (const auto& a : alerts) {
    devices.push_back(a.device_id);
    resources.push_back(a.resource_id);
  }
  // Codes are fetched for the whole list in two calls, not one per alert. An ID missing from the
  // result leaves its code field at its default.
  std::map<std::string, std::string> device_codes =
      store::SensorDeviceCodes(ctx, runner, scope, devices);
  std::map<std::string, std::string> resource_codes =
      store::SensorResourceCodesOf(ctx, runner, scope, resources);
  out.reserve(alerts.size());
  for (auto& a : alerts) {
    AlertView v;
    if (auto it = device_codes.find(a.device_id); it != device_codes.end()) {
      v.device_code = it->second;
    }
    if (auto it = resource_codes.find(a.resource_id); it != resource_codes.end()) {
      v.resource_code = it->second;
    }
    if (a.status == "open" && p != nullptr) {
      for (const std::string& action : AlertActions(a.kind)) {
        if (ActionAllowed(a, action) && CanAct(*p, scope, action)) {
          v.allowed_actions.push_back(action);
        }
      }
    }
    // This has to stay last in the loop: the lookups and action tests above still read a, which is
    // emptied by the move.
    v.alert = std::move(a);
    out.push_back(std::move(v));
  }
  return out;
}

store::Page<AlertView> Service::ListAlerts(const Context& ctx, const auth::Principal& p,
                                           std::string_view marina_id, std::string_view cursor,
                                           int64_t limit, const AlertFilter& filter) const {
  store::MarinaScope scope = Authorize(ctx, p, marina_id, auth::Permission::kMapView);
  store::SensorAlertFilter f;
  // An empty status means "open", and "all" is passed to the store as an empty string; other
  // values go through unchanged.
  f.status = filter.status.empty() ? "open" : filter.status == "all" ? "" : filter.status;
  f.kind = filter.kind;
  f.map_id = filter.map_id;
  f.device_id = filter.device_id;
  f.cursor = std::string(cursor);
  store::Page<store::SensorAlert> page = store::ListSensorAlerts(ctx, *d_.db, scope, limit, f);
  store::Page<AlertView> out;
  out.items = Views(ctx, *d_.db, scope, &p, std::move(page.items));
  out.next_cursor = std::move(page.next_cursor);
  return out;
}

AlertView Service::GetAlert(const Context& ctx, const auth::Principal& p,
                            std::string_view marina_id, std::string_view alert_id) const {
  store::MarinaScope scope =
      Authorize(ctx, p, marina_id, auth::Permission::kMapView, "sensor_alerts", alert_id);
  store::SensorAlert a;
  // The existence check and this read share no transaction, so the row can be gone by now; that
  // case is translated to the same not-found.
  try {
    a = store::GetSensorAlert(ctx, *d_.db, scope, alert_id);
  } catch (const Error& e) {
    throw AlertNotFound(e);
  }
  // Views returns one view per alert, so element 0 exists.
  return Views(ctx, *d_.db, scope, &p, {std::move(a)}).at(0);
}

}  // namespace vorlo::sensor::watch
