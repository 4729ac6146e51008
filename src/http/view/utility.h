// The utility views: meters, readings, consumptions, the charging run and the settings as API
// records. Pure conversions; safe on any thread.
#pragma once

#include "domain/utility/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::UtilityMeter UtilityMeter(const utility::MeterView& v);
api::MeterReading MeterReading(const utility::ReadingView& v);
api::UtilityConsumption UtilityConsumption(const utility::ConsumptionView& v);
api::UtilityChargeRunResult UtilityChargeRunResult(const utility::RunResult& r);
api::UtilitySettings UtilitySettings(const store::UtilitySettings& s);

}  // namespace vorlo::http::view
