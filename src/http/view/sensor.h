// The sensor views: devices, gateways, sources and settings as API records. Never a key hash,
// a sealed verifier or a secret configuration value. Pure conversions; safe on any thread.
#pragma once

#include <vector>

#include "domain/sensor/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::SensorDevice SensorDevice(const sensor::DeviceView& v);
api::SensorGateway SensorGateway(const sensor::GatewayView& v);
api::SensorSource SensorSource(const sensor::SourceView& v);
api::SensorSourceDriver SensorSourceDriver(const sensor::DriverInfo& d);
api::SensorSettings SensorSettings(const sensor::Settings& s);
api::SensorSourcePollResult SensorPollResult(const sensor::PollResult& r);

}  // namespace vorlo::http::view
