#include "http/view/sensor_watch.h"

namespace vorlo::http::view {

namespace {

std::optional<std::string> WatchNonEmpty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

api::SensorAlertRefs SensorAlertRefs(const sensor::reconcile::Refs& r) {
  api::SensorAlertRefs out;
  out.allocation_id = WatchNonEmpty(r.allocation_id);
  out.contract_id = WatchNonEmpty(r.contract_id);
  out.vessel_id = WatchNonEmpty(r.vessel_id);
  out.release_id = WatchNonEmpty(r.release_id);
  out.presence_id = WatchNonEmpty(r.presence_id);
  out.resold = r.resold;
  if (r.proposed_from) out.proposed_from = r.proposed_from->String();
  if (r.proposed_to) out.proposed_to = r.proposed_to->String();
  out.physical_since = r.physical_since;
  return out;
}

api::SensorAlert SensorAlertJSON(const sensor::watch::AlertView& v) {
  const store::SensorAlert& a = v.alert;
  api::SensorAlert out;
  out.id = a.id;
  out.kind = api::SensorAlertKind(a.kind);
  out.status = api::SensorAlertStatus(a.status);
  out.device_id = a.device_id;
  out.device_code = v.device_code;
  out.resource_type = api::SensorResourceType(a.resource_type);
  out.resource_id = a.resource_id;
  out.resource_code = v.resource_code;
  out.map_id = a.map_id;
  out.refs = SensorAlertRefs(v.ParsedRefs());
  out.opened_at = a.opened_at;
  out.cleared_at = a.cleared_at;
  out.decided_at = a.decided_at;
  out.decided_by_user_id = WatchNonEmpty(a.decided_by_user_id);
  out.outcome_ref = WatchNonEmpty(a.outcome_ref);
  out.note = WatchNonEmpty(a.note);
  for (const std::string& action : v.allowed_actions) {
    out.allowed_actions.push_back(api::SensorAlertAction(action));
  }
  out.version = a.version;
  return out;
}

}  // namespace vorlo::http::view
