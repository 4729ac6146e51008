/*
 * Stores a marina's utility settings, meters and meter readings, and tells which readings charged
 * consumptions already rest on. Every query is limited to the marina of the scope passed in.
 * Structs and rows are converted by position, so column lists, scan functions and value lists have
 * to agree in order. Updates succeed only against the expected version, and the caller's struct
 * gets the new version afterwards. Lists page by id and fetch one row more than the page holds.
 */
#include "store/utility_meters.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/utility_rows.h"

namespace vorlo::store {
namespace internal {

// The indexes follow kUtilityMeterColumns, and UtilityMeterValues lists its values in the same
// order. A new column has to be added at the same place in all three, or fields are silently read
// from the wrong column.
UtilityMeter ScanUtilityMeter(const Row& r) {
  UtilityMeter m;
  m.id = r.Text(0);
  m.marina_id = r.Text(1);
  m.code = r.Text(2);
  m.kind = r.Text(3);
  m.unit = r.Text(4);
  m.pedestal_id = r.Text(5);
  m.socket_code = r.Text(6);
  m.serial = r.Text(7);
  m.resource_type = r.Text(8);
  m.resource_id = r.Text(9);
  m.equipment_id = r.Text(10);
  m.item_id = r.Text(11);
  m.multiplier_milli = r.Int(12);
  // Read as optional so that a meter without a rollover point or threshold of its own stays
  // distinct from one where the value is 0.
  m.rollover_milli = r.OptInt(13);
  m.daily_threshold_milli = r.OptInt(14);
  m.active = r.Bool(15);
  m.version = r.Int(16);
  m.created_at = r.TimeAt(17);
  m.updated_at = r.TimeAt(18);
  return m;
}

// Tied by position to kMeterReadingColumns and MeterReadingValues in the same way as the meter
// scan.
MeterReading ScanMeterReading(const Row& r) {
  MeterReading m;
  m.id = r.Text(0);
  m.marina_id = r.Text(1);
  m.meter_id = r.Text(2);
  m.read_at = r.TimeAt(3);
  m.read_on = r.DateAt(4);
  m.value_milli = r.Int(5);
  m.kind = r.Text(6);
  m.source = r.Text(7);
  m.photo_file_id = r.Text(8);
  m.user_id = r.Text(9);
  m.note = r.Text(10);
  m.status = r.Text(11);
  m.anomaly_codes = r.JsonAt(12);
  m.client_ref = r.Text(13);
  m.void_reason = r.Text(14);
  m.version = r.Int(15);
  m.created_at = r.TimeAt(16);
  m.updated_at = r.TimeAt(17);
  return m;
}

// Stores an unset value as an empty list, so that the column holds a list in either case.
Value JSONListValue(const JSON& j) { return j.empty() ? Value("[]") : Value(j); }

}  // namespace internal

namespace {

using internal::kMeterReadingColumns;
using internal::kUtilityMeterColumns;

// Positions 0 to 8 are the indexes used in ScanUtilitySettings and the order of
// UtilitySettingsValues.
constexpr std::string_view kUtilitySettingsColumns[] = {
    "marina_id",
    "power_item_id",
    "water_item_id",
    "mode",
    "power_daily_threshold_milli",
    "water_daily_threshold_milli",
    "version",
    "created_at",
    "updated_at"};

// The columns an update sets, in the order of the values given in UpdateUtilitySettings. The
// version is missing because the statement raises it itself, and created_at because it keeps its
// first value.
constexpr std::string_view kUtilitySettingsEditable[] = {
    "power_item_id", "water_item_id", "mode", "power_daily_threshold_milli",
    "water_daily_threshold_milli", "updated_at"};

// Kind and unit are left out, so a change to them in the struct is not written by
// UpdateUtilityMeter.
constexpr std::string_view kUtilityMeterEditable[] = {
    "code",        "pedestal_id",      "socket_code",     "serial",
    "resource_type", "resource_id",    "equipment_id",    "item_id",
    "multiplier_milli", "rollover_milli", "daily_threshold_milli", "active",
    "updated_at"};

// The meter, the instant and the measured value are left out: an update can change how a reading
// is judged, its void reason and its photo, but not what was read.
constexpr std::string_view kMeterReadingEditable[] = {"status", "anomaly_codes", "void_reason",
                                                      "photo_file_id", "updated_at"};

UtilitySettings ScanUtilitySettings(const Row& r) {
  UtilitySettings s;
  s.marina_id = r.Text(0);
  s.power_item_id = r.Text(1);
  s.water_item_id = r.Text(2);
  s.mode = r.Text(3);
  s.power_daily_threshold_milli = r.OptInt(4);
  s.water_daily_threshold_milli = r.OptInt(5);
  s.version = r.Int(6);
  s.created_at = r.TimeAt(7);
  s.updated_at = r.TimeAt(8);
  return s;
}

// Item ids left empty are written as NULL, while the thresholds are passed on as optional values.
std::vector<Value> UtilitySettingsValues(const UtilitySettings& s) {
  return {s.marina_id,
          Value::OrNull(s.power_item_id),
          Value::OrNull(s.water_item_id),
          s.mode,
          s.power_daily_threshold_milli,
          s.water_daily_threshold_milli,
          s.version,
          UTC(s.created_at),
          UTC(s.updated_at)};
}

std::vector<Value> UtilityMeterValues(const UtilityMeter& m) {
  return {m.id,
          m.marina_id,
          m.code,
          m.kind,
          m.unit,
          Value::OrNull(m.pedestal_id),
          Value::OrNull(m.socket_code),
          Value::OrNull(m.serial),
          Value::OrNull(m.resource_type),
          Value::OrNull(m.resource_id),
          Value::OrNull(m.equipment_id),
          Value::OrNull(m.item_id),
          m.multiplier_milli,
          m.rollover_milli,
          m.daily_threshold_milli,
          m.active,
          m.version,
          UTC(m.created_at),
          UTC(m.updated_at)};
}

// Follows kMeterReadingColumns. The anomaly codes go through JSONListValue, so a reading without
// codes is stored with an empty list.
std::vector<Value> MeterReadingValues(const MeterReading& m) {
  return {m.id,
          m.marina_id,
          m.meter_id,
          UTC(m.read_at),
          m.read_on,
          m.value_milli,
          m.kind,
          m.source,
          Value::OrNull(m.photo_file_id),
          Value::OrNull(m.user_id),
          Value::OrNull(m.note),
          m.status,
          internal::JSONListValue(m.anomaly_codes),
          Value::OrNull(m.client_ref),
          Value::OrNull(m.void_reason),
          m.version,
          UTC(m.created_at),
          UTC(m.updated_at)};
}

// Shared by GetUtilityMeter and LockUtilityMeter, which differ only in the lock flag. A malformed
// id cannot name a meter and is reported as not found without a query.
UtilityMeter UtilityMeterRow(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id, bool lock) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kUtilityMeterColumns, "utility_meters");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // SQLite has no FOR UPDATE clause, so the row lock is asked for on PostgreSQL only. It lasts
  // until the surrounding transaction ends.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, internal::ScanUtilityMeter);
}

// The search text as a LIKE pattern: trimmed, lower-cased, its wildcards removed (they are
// never meant as wildcards here) and wrapped in "%"; empty when nothing is left to search.
std::string MeterSearchPattern(std::string_view q) {
  // Narrows [b, e) from both ends until it meets text. For example, " AB_1 " is trimmed to "AB_1",
  // loses the underscore and becomes "%ab1%". The casts to unsigned char are needed because the
  // character functions are undefined for negative values, which bytes outside ASCII can have.
  size_t b = 0, e = q.size();
  while (b < e && std::isspace(static_cast<unsigned char>(q[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(q[e - 1]))) --e;
  // Blank input gives an empty pattern, which ListUtilityMeters takes as no search at all.
  if (b == e) return {};
  std::string out = "%";
  for (char c : q.substr(b, e - b)) {
    if (c == '%' || c == '_') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  out += "%";
  return out;
}

}  // namespace

namespace internal {

// Runs a versioned update and explains a failure. No changed row means either that the row is
// missing or that its version has moved on. The reread is there to throw in the first case, so if
// it returns, the row exists under another version and the mismatch is raised.
void ExpectVersioned(const Context& ctx, Runner& runner, const Statement& update,
                     int64_t expected_version, int64_t& version,
                     const std::function<void()>& reread) {
  if (runner.Exec(ctx, update).rows_affected == 0) {
    reread();
    throw Error(kErrVersionMismatch);
  }
  // Set only once the update has gone through, so after an error the caller still holds the
  // version it had.
  version = expected_version + 1;
}

}  // namespace internal

// The fields not set here keep the defaults of the struct. Nothing is stored.
UtilitySettings DefaultUtilitySettings(std::string_view marina_id, Time now) {
  UtilitySettings s;
  s.marina_id = std::string(marina_id);
  s.created_at = s.updated_at = UTC(now);
  return s;
}

// A marina that has no settings row gets the defaults without one being written. Their version
// equals that of the row UpdateUtilitySettings would insert, so a caller can pass it back as the
// expected version for the first update.
UtilitySettings GetUtilitySettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   Time now) {
  Statement s = Select(kUtilitySettingsColumns, "utility_settings");
  s.Where("marina_id = ?", {scope.ID()});
  auto row = runner.QueryRow(ctx, s);
  if (!row) return DefaultUtilitySettings(scope.ID(), now);
  return ScanUtilitySettings(*row);
}

void UpdateUtilitySettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           UtilitySettings& settings, int64_t expected_version, Time now) {
  // Makes sure there is a row to update, starting from the defaults and not from the caller's
  // settings. The new values arrive through the update below and so pass the version check even
  // the first time.
  Statement ins = Insert("utility_settings", kUtilitySettingsColumns,
                         UtilitySettingsValues(DefaultUtilitySettings(scope.ID(), now)));
  // An existing row stays as it is. If two callers both start from the defaults, the first update
  // raises the version, and the second then matches no row and gets the mismatch.
  ins.Add(" ON CONFLICT DO NOTHING");
  runner.Exec(ctx, ins);
  settings.marina_id = scope.ID();
  settings.updated_at = UTC(now);
  Statement u = Update("utility_settings", kUtilitySettingsEditable,
                       {Value::OrNull(settings.power_item_id),
                        Value::OrNull(settings.water_item_id), settings.mode,
                        settings.power_daily_threshold_milli,
                        settings.water_daily_threshold_milli, settings.updated_at});
  // Raised in the statement itself, in the same step as the check on the old version, so two
  // writers cannot both succeed from one version.
  u.Add(", version = version + 1");
  u.Where("marina_id = ?", {scope.ID()});
  u.Where("version = ?", {expected_version});
  // No reread is needed here: the insert above guarantees the row, so only the version can have
  // failed to match.
  if (runner.Exec(ctx, u).rows_affected == 0) throw Error(kErrVersionMismatch);
  settings.version = expected_version + 1;
}

UtilityMeter GetUtilityMeter(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  return UtilityMeterRow(ctx, runner, scope, id, false);
}

// Has to be called inside a transaction that also does the work to be protected, since on
// PostgreSQL the lock ends with it. A second caller for the same meter waits until then.
UtilityMeter LockUtilityMeter(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id) {
  return UtilityMeterRow(ctx, runner, scope, id, true);
}

// Completes the caller's struct while storing it: the marina comes from the scope, whatever the
// struct held, and the times are converted to UTC.
void InsertUtilityMeter(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        UtilityMeter& meter) {
  meter.marina_id = scope.ID();
  // Zero means not yet stored and becomes 1; a version the caller has set is kept.
  if (meter.version == 0) meter.version = 1;
  meter.created_at = UTC(meter.created_at);
  meter.updated_at = UTC(meter.updated_at);
  runner.Exec(ctx, Insert("utility_meters", kUtilityMeterColumns, UtilityMeterValues(meter)));
}

void UpdateUtilityMeter(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        UtilityMeter& meter, int64_t expected_version, Time now) {
  if (!ValidID(meter.id)) throw Error(kErrNotFound);
  // Changes the caller's struct before the statement runs, so the new time remains there even if
  // the update fails.
  meter.updated_at = UTC(now);
  // The values must match kUtilityMeterEditable place by place. Optional text left empty is
  // written as NULL, which clears the column.
  Statement u = Update(
      "utility_meters", kUtilityMeterEditable,
      {meter.code, Value::OrNull(meter.pedestal_id), Value::OrNull(meter.socket_code),
       Value::OrNull(meter.serial), Value::OrNull(meter.resource_type),
       Value::OrNull(meter.resource_id), Value::OrNull(meter.equipment_id),
       Value::OrNull(meter.item_id), meter.multiplier_milli, meter.rollover_milli,
       meter.daily_threshold_milli, meter.active, meter.updated_at});
  u.Add(", version = version + 1");
  u.Where("marina_id = ?", {scope.ID()});
  u.Where("id = ?", {meter.id});
  u.Where("version = ?", {expected_version});
  internal::ExpectVersioned(ctx, runner, u, expected_version, meter.version,
                            [&] { GetUtilityMeter(ctx, runner, scope, meter.id); });
}

// Pages through the meters by ascending id. Filters left empty do not restrict the result, and
// those given must hold together.
Page<UtilityMeter> ListUtilityMeters(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, const UtilityMeterFilter& filter,
                                     int64_t limit) {
  std::string after = DecodeCursor(filter.cursor);
  int n = ClampLimit(limit);
  // A malformed id can match no meter, so the answer is an empty page and not an error.
  if ((!filter.pedestal_id.empty() && !ValidID(filter.pedestal_id)) ||
      (!filter.resource_id.empty() && !ValidID(filter.resource_id))) {
    return {};
  }
  Statement s = Select(kUtilityMeterColumns, "utility_meters");
  s.Where("marina_id = ?", {scope.ID()});
  if (!filter.kinds.empty()) s.Where("kind IN (?)", {internal::IDList(filter.kinds)});
  if (!filter.pedestal_id.empty()) s.Where("pedestal_id = ?", {filter.pedestal_id});
  if (!filter.resource_id.empty()) s.Where("resource_id = ?", {filter.resource_id});
  // An unset filter returns active and inactive meters alike, while an explicit false returns only
  // the inactive ones.
  if (filter.active) s.Where("active = ?", {*filter.active});
  std::string pattern = MeterSearchPattern(filter.q);
  if (!pattern.empty()) {
    // The columns are lower-cased to match the pattern. Serial and socket code may be NULL, and
    // COALESCE turns that into plain text that simply does not match.
    s.Where(
        "(lower(code) LIKE ? OR lower(COALESCE(serial, '')) LIKE ? OR "
        "lower(COALESCE(socket_code, '')) LIKE ?)",
        {pattern, pattern, pattern});
  }
  if (!after.empty()) s.Where("id > ?", {after});
  // The extra row shows whether another page follows: with a page size of 2 and three matching
  // meters, three rows are fetched and two belong on the page.
  s.Add(" ORDER BY id LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, internal::ScanUtilityMeter), n,
                &UtilityMeter::id);
}

MeterReading GetMeterReading(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kMeterReadingColumns, "meter_readings");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, internal::ScanMeterReading);
}

// Returns true when the reading was stored and false when it was there already. In the second case
// the struct still holds the caller's own id and values, not those of the stored row.
bool InsertMeterReadingIfAbsent(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                MeterReading& reading) {
  reading.marina_id = scope.ID();
  if (reading.version == 0) reading.version = 1;
  if (reading.anomaly_codes.empty()) reading.anomaly_codes = JSON("[]");
  // Brought to UTC before the insert, because the instant takes part in deciding whether the
  // reading exists.
  reading.read_at = UTC(reading.read_at);
  reading.created_at = UTC(reading.created_at);
  reading.updated_at = UTC(reading.updated_at);
  // No conflict target: a clash on the id, the meter's instant or the client reference all
  // mean the reading is already there.
  Statement s = Insert("meter_readings", kMeterReadingColumns, MeterReadingValues(reading));
  s.Add(" ON CONFLICT DO NOTHING");
  return runner.Exec(ctx, s).rows_affected == 1;
}

// The reference is the client's own text, so it is compared as given, without the id check used
// elsewhere. It finds the stored reading after a repeated submission.
MeterReading MeterReadingByClientRef(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, std::string_view client_ref) {
  Statement s = Select(kMeterReadingColumns, "meter_readings");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("client_ref = ?", {client_ref});
  return internal::QueryOne(ctx, runner, s, internal::ScanMeterReading);
}

void UpdateMeterReading(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        MeterReading& reading, int64_t expected_version, Time now) {
  if (!ValidID(reading.id)) throw Error(kErrNotFound);
  reading.updated_at = UTC(now);
  // The value list below takes the codes directly, without JSONListValue, so an unset value has to
  // become an empty list here.
  if (reading.anomaly_codes.empty()) reading.anomaly_codes = JSON("[]");
  Statement u = Update("meter_readings", kMeterReadingEditable,
                       {reading.status, reading.anomaly_codes, Value::OrNull(reading.void_reason),
                        Value::OrNull(reading.photo_file_id), reading.updated_at});
  u.Add(", version = version + 1");
  u.Where("marina_id = ?", {scope.ID()});
  u.Where("id = ?", {reading.id});
  u.Where("version = ?", {expected_version});
  // The reread looks the reading up within the same marina, so one that belongs to another marina
  // is treated as missing.
  internal::ExpectVersioned(ctx, runner, u, expected_version, reading.version,
                            [&] { GetMeterReading(ctx, runner, scope, reading.id); });
}

// Goes from the highest id down, unlike the meter list, so the cursor condition asks for smaller
// ids. The comparison and the sort direction have to change together, or pages would repeat or
// skip rows.
Page<MeterReading> ListMeterReadings(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, const MeterReadingFilter& filter,
                                     int64_t limit) {
  std::string after = DecodeCursor(filter.cursor);
  int n = ClampLimit(limit);
  if (!filter.meter_id.empty() && !ValidID(filter.meter_id)) return {};
  Statement s = Select(kMeterReadingColumns, "meter_readings");
  s.Where("marina_id = ?", {scope.ID()});
  if (!filter.meter_id.empty()) s.Where("meter_id = ?", {filter.meter_id});
  if (!filter.status.empty()) s.Where("status = ?", {filter.status});
  // Both days are included, and a zero date leaves its end of the range open.
  if (!filter.from.IsZero()) s.Where("read_on >= ?", {filter.from});
  if (!filter.to.IsZero()) s.Where("read_on <= ?", {filter.to});
  if (!after.empty()) s.Where("id < ?", {after});
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, internal::ScanMeterReading), n,
                &MeterReading::id);
}

// The readings of one meter that are not void, oldest first by instant; the id settles equal
// instants, so the order is stable. A malformed meter id gives an empty list.
std::vector<MeterReading> MeterReadingsOf(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view meter_id) {
  if (!ValidID(meter_id)) return {};
  Statement s = Select(kMeterReadingColumns, "meter_readings");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("meter_id = ?", {meter_id});
  s.Where("status <> 'void'");
  s.Add(" ORDER BY read_at, id");
  return internal::QueryAll(ctx, runner, s, internal::ScanMeterReading);
}

// Answers for many meters with one query. A meter that has no reading, or only void ones, is
// absent from the map, so callers must check for the key.
std::map<std::string, MeterReading> LastMeterReadings(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& meter_ids) {
  std::map<std::string, MeterReading> out;
  if (meter_ids.empty()) return out;
  Statement s = Select(kMeterReadingColumns, "meter_readings AS meter_reading");
  s.Where("meter_reading.marina_id = ?", {scope.ID()});
  s.Where("meter_reading.meter_id IN (?)", {internal::IDList(meter_ids)});
  s.Where("meter_reading.status <> 'void'");
  // The inner query finds each meter's latest instant among readings that are not void. With a
  // good reading at 10:00 and a void one at 11:00 it gives 10:00. Without its own status condition
  // it would give 11:00, the outer condition would reject that row, and the meter would drop out
  // of the result.
  s.Where(
      "meter_reading.read_at = (SELECT MAX(r2.read_at) FROM meter_readings AS r2 WHERE "
      "r2.marina_id = meter_reading.marina_id AND r2.meter_id = meter_reading.meter_id AND "
      "r2.status <> 'void')");
  runner.QueryEach(ctx, s, [&](const Row& r) {
    MeterReading m = internal::ScanMeterReading(r);
    // Copied out first, because the reading that holds it is moved into the map in the same call.
    std::string key = m.meter_id;
    out.insert_or_assign(std::move(key), std::move(m));
  });
  return out;
}

// The latest instant up to which the meter has been charged, or the zero time when nothing is
// charged or the id is malformed.
Time LastChargedReadAt(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view meter_id) {
  if (!ValidID(meter_id)) return Time{};
  // Only the closing reading of a charged consumption counts. With spans from day 0 to 10 and 10
  // to 20, charging the first gives day 10 and charging both gives day 20.
  auto row = runner.QueryRow(
      ctx,
      "SELECT read_at FROM meter_readings WHERE marina_id = ? AND id IN (SELECT to_reading_id "
      "FROM utility_consumptions WHERE marina_id = ? AND meter_id = ? AND status = 'charged') "
      "ORDER BY read_at DESC LIMIT 1",
      {scope.ID(), scope.ID(), meter_id});
  return row ? row->TimeAt(0) : Time{};
}

// Looks at both ends of a consumption, since a reading in the middle closes one span and opens the
// next. It is true as soon as either of the two is charged.
bool ReadingCharged(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view reading_id) {
  if (!ValidID(reading_id)) return false;
  auto row = runner.QueryRow(
      ctx,
      "SELECT COUNT(*) FROM utility_consumptions WHERE marina_id = ? AND status = 'charged' "
      "AND (from_reading_id = ? OR to_reading_id = ?)",
      {scope.ID(), reading_id, reading_id});
  return row && row->Int(0) > 0;
}

}  // namespace vorlo::store
