// The sensor watch views: alerts with their refs as API records. Only ids and enumerations;
// never the vessel's or customer's data. Pure conversions; safe on any thread.
#pragma once

#include "domain/sensor/watch/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::SensorAlertRefs SensorAlertRefs(const sensor::reconcile::Refs& r);
api::SensorAlert SensorAlertJSON(const sensor::watch::AlertView& v);

}  // namespace vorlo::http::view
