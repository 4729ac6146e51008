// The sensor watch views: alerts with their refs, the sensor map and histories as API records. Only ids and enumerations;
// never the vessel's or customer's data. Pure conversions; safe on any thread.
#pragma once

#include "domain/sensor/watch/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::SensorAlertRefs SensorAlertRefs(const sensor::reconcile::Refs& r);
api::SensorAlert SensorAlertJSON(const sensor::watch::AlertView& v);
api::SensorMap SensorMapJSON(const sensor::watch::SensorMap& m);
api::SensorHistory SensorHistoryJSON(const sensor::watch::SensorHistory& h);

}  // namespace vorlo::http::view
