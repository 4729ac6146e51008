// Column lists, scanners and small write helpers shared by the utility and maintenance store
// files. Not part of the store's public surface.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/context.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/db/value.h"
#include "store/utility_meters.h"

namespace vorlo::store::internal {

inline constexpr std::string_view kUtilityMeterColumns[] = {
    "id",          "marina_id",        "code",           "kind",
    "unit",        "pedestal_id",      "socket_code",    "serial",
    "resource_type", "resource_id",    "equipment_id",   "item_id",
    "multiplier_milli", "rollover_milli", "daily_threshold_milli", "active",
    "version",     "created_at",       "updated_at"};

inline constexpr std::string_view kMeterReadingColumns[] = {
    "id",        "marina_id",  "meter_id",      "read_at",     "read_on",  "value_milli",
    "kind",      "source",     "photo_file_id", "user_id",     "note",     "status",
    "anomaly_codes", "client_ref", "void_reason", "version",   "created_at", "updated_at"};

UtilityMeter ScanUtilityMeter(const Row& r);
MeterReading ScanMeterReading(const Row& r);

// A NOT NULL JSON list column's value: "[]" for the empty document.
Value JSONListValue(const JSON& j);

// Runs a versioned UPDATE (its WHERE already names the expected version). When it changed a
// row, `version` becomes expected + 1; otherwise `reread` runs (and throws kErrNotFound for a
// row that is gone) and the result is kErrVersionMismatch.
void ExpectVersioned(const Context& ctx, Runner& runner, const Statement& update,
                     int64_t expected_version, int64_t& version,
                     const std::function<void()>& reread);

}  // namespace vorlo::store::internal
