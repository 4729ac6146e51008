// Utility metering: the meters of a marina, their cumulative readings and the marina's utility
// settings (tables utility_meters, meter_readings and utility_settings).
//
// Conventions: an id from outside that is not a well-formed UUID answers kErrNotFound without a
// statement (in a list filter: an empty page); a text field marked "empty = NULL" is written as
// NULL when empty and reads back empty; every instant written passes through UTC(). Versioned
// updates set the record's version to expected + 1, or fail with kErrNotFound when the row is
// gone and kErrVersionMismatch when it moved on. Database errors (unique, foreign key, check)
// come back unchanged for the caller to classify.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct UtilityMeter {
  std::string id;
  std::string marina_id;
  std::string code;
  std::string kind;  // power, water, hours, cycles
  std::string unit;  // kwh, m3, h, cycle: fixed by the kind
  std::string pedestal_id;    // empty = NULL
  std::string socket_code;    // empty = NULL
  std::string serial;         // empty = NULL
  std::string resource_type;  // empty = NULL; berth, dynamic_area, land_resource
  std::string resource_id;    // empty = NULL exactly when resource_type is
  std::string equipment_id;   // empty = NULL
  std::string item_id;        // empty = NULL
  int64_t multiplier_milli = 1000;
  std::optional<int64_t> rollover_milli;
  std::optional<int64_t> daily_threshold_milli;
  bool active = true;
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const UtilityMeter&) const = default;
};

struct UtilitySettings {
  std::string marina_id;
  std::string power_item_id;  // empty = NULL
  std::string water_item_id;  // empty = NULL
  std::string mode = "with_installment";  // with_installment, monthly
  std::optional<int64_t> power_daily_threshold_milli;
  std::optional<int64_t> water_daily_threshold_milli;
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const UtilitySettings&) const = default;
};

struct MeterReading {
  std::string id;
  std::string marina_id;
  std::string meter_id;
  Time read_at{};
  calendar::Date read_on;
  int64_t value_milli = 0;
  std::string kind = "regular";  // regular, initial, replacement_old, replacement_new
  std::string source = "staff";  // staff, import, sensor
  std::string photo_file_id;     // empty = NULL
  std::string user_id;           // empty = NULL
  std::string note;              // empty = NULL
  std::string status = "valid";  // valid, anomaly, confirmed, void
  JSON anomaly_codes;            // a JSON array; "[]" when written empty
  std::string client_ref;        // empty = NULL
  std::string void_reason;       // empty = NULL
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const MeterReading&) const = default;
};

struct UtilityMeterFilter {
  std::vector<std::string> kinds;  // empty = all
  std::string pedestal_id;
  std::string resource_id;
  std::optional<bool> active;
  std::string q;  // search over code, serial and socket code
  std::string cursor;
};

struct MeterReadingFilter {
  std::string meter_id;
  std::string status;
  calendar::Date from;  // inclusive bounds on read_on; zero = open
  calendar::Date to;
  std::string cursor;
};

// The settings of a marina that never saved any: mode with_installment, version 1, no items
// and no thresholds, created and updated at `now`.
UtilitySettings DefaultUtilitySettings(std::string_view marina_id, Time now);

UtilitySettings GetUtilitySettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   Time now);
// Creates the default row when the marina has none, then updates it against the expected
// version (a marina that never saved reads version 1).
void UpdateUtilitySettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           UtilitySettings& settings, int64_t expected_version, Time now);

UtilityMeter GetUtilityMeter(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
// As GetUtilityMeter, held FOR UPDATE on PostgreSQL until the transaction ends: the readings
// and consumptions of one meter are written by one transaction at a time.
UtilityMeter LockUtilityMeter(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id);
void InsertUtilityMeter(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        UtilityMeter& meter);
// Kind and unit never change.
void UpdateUtilityMeter(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        UtilityMeter& meter, int64_t expected_version, Time now);
// By ascending id.
Page<UtilityMeter> ListUtilityMeters(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, const UtilityMeterFilter& filter,
                                     int64_t limit);

MeterReading GetMeterReading(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
// False, without error, when the id, the meter's instant or the marina's client reference is
// already taken; other failures (checks, foreign keys) throw.
bool InsertMeterReadingIfAbsent(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                MeterReading& reading);
MeterReading MeterReadingByClientRef(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, std::string_view client_ref);
// Writes status, anomaly codes, void reason and photo; value and instant never change.
void UpdateMeterReading(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        MeterReading& reading, int64_t expected_version, Time now);
// Newest recorded first (by descending id).
Page<MeterReading> ListMeterReadings(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, const MeterReadingFilter& filter,
                                     int64_t limit);
// The readings of the meter that are not void, by read_at then id.
std::vector<MeterReading> MeterReadingsOf(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view meter_id);
// The newest non-void reading of each meter, in one statement; meters without one are absent.
std::map<std::string, MeterReading> LastMeterReadings(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& meter_ids);
// The instant of the newest reading that closes a charged consumption of the meter; the zero
// instant when none does.
Time LastChargedReadAt(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view meter_id);
// Whether a charged consumption opens or closes at the reading.
bool ReadingCharged(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view reading_id);

}  // namespace vorlo::store
