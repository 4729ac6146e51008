/*
 * Gathers what is needed to judge sensor states against the harbour's bookings: devices with their
 * current state, stays, releases, vessel presence, past changes and readings. Most functions take
 * a marina scope and a list of ids, drop malformed ids first and return an empty result without a
 * query when none is left. Ids that are valid but unknown simply yield no rows. Instants are
 * converted to UTC before they are compared. The one function that writes is LockSensorSettings,
 * which may add a marina's settings row.
 */
#include "store/sensor_watch.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/sensor_rows.h"

namespace vorlo::store {

namespace {

// Shared by both reads of changes. ScanWatchChange takes the columns by position, so the two must
// be altered together.
constexpr std::string_view kWatchChangeSelect =
    "SELECT id, marina_id, device_id, resource_type, resource_id, map_id, from_cm, to_cm, "
    "from_state, to_state, at, reason, created_at FROM sensor_state_changes ";

// The stretch at positions 6 and 7 is the only optional part, absent when the change has no
// from_cm or to_cm.
SensorStateChange ScanWatchChange(const Row& r) {
  return SensorStateChange{r.Text(0),     r.Text(1),     r.Text(2),   r.Text(3), r.Text(4),
                           r.Text(5),     r.OptInt(6),   r.OptInt(7), r.Text(8), r.Text(9),
                           r.TimeAt(10),  r.Text(11),    r.TimeAt(12)};
}

// Expects the key in the first column and the text in the second. When a key comes more than once
// the last row wins, which SensorStatesBefore relies on.
std::map<std::string, std::string> WatchCodeMap(const Context& ctx, Runner& runner,
                                                const Statement& s) {
  std::map<std::string, std::string> out;
  runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(0)] = r.Text(1); });
  return out;
}

}  // namespace

// Each empty filter field means no restriction. The conditions that are set must hold together,
// for example one map and active devices only.
std::vector<SensorWatchDevice> SensorWatchDevices(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const SensorWatchFilter& filter) {
  std::vector<std::string> valid;
  if (filter.ids) {
    valid = ValidIDs(*filter.ids);
    // A list that was given but holds no valid id asks for no devices. It must not end up like an
    // absent list, which asks for all of the marina.
    if (valid.empty()) return {};
  }
  // The left join keeps devices that have no state row yet. They come back with the state unknown
  // and with no times or battery level, so callers see a new device as well.
  Statement s(
      "SELECT d.id, d.code, d.resource_type, d.resource_id, d.from_cm, d.to_cm, "
      "COALESCE(d.pedestal_socket, ''), d.map_id, d.x_cm, d.y_cm, d.active, d.created_at, "
      "COALESCE(st.physical, 'unknown'), st.physical_since, st.last_contact_at, "
      "st.last_observed_at, st.battery_pct FROM sensor_devices AS d "
      "LEFT JOIN sensor_device_states AS st ON st.device_id = d.id");
  s.Where("d.marina_id = ?", {scope.ID()});
  if (!filter.map_id.empty()) s.Where("d.map_id = ?", {filter.map_id});
  // The whole list is bound to the single placeholder as one value, which is why the text does not
  // depend on the number of ids.
  if (filter.ids) s.Where("d.id IN (?)", {internal::IDList(valid)});
  if (!filter.resource_type.empty()) s.Where("d.resource_type = ?", {filter.resource_type});
  if (filter.active_only) s.Where("d.active = ?", {true});
  s.Add(" ORDER BY d.code, d.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return SensorWatchDevice{r.Text(0),    r.Text(1),     r.Text(2),      r.Text(3),
                             r.OptInt(4),  r.OptInt(5),   r.Text(6),      r.Text(7),
                             r.Int(8),     r.Int(9),      r.Bool(10),     r.TimeAt(11),
                             r.Text(12),   r.OptTime(13), r.OptTime(14),  r.OptTime(15),
                             r.OptInt(16)};
  });
}

// Returns the active allocations on the resources that touch the nights from first to last, with
// the vessel's length and the contract behind each.
std::vector<SensorStay> SensorStays(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    const std::vector<std::string>& resource_ids,
                                    calendar::Date first, calendar::Date last) {
  std::vector<std::string> valid = ValidIDs(resource_ids);
  if (valid.empty()) return {};
  // Left joins keep an allocation without a vessel or contract: its texts come back empty and its
  // length as 0. Ids are cast to text first, so that COALESCE can pair them with an empty string.
  Statement s(
      "SELECT a.id, a.resource_type, a.resource_id, a.map_id, "
      "COALESCE(CAST(a.vessel_id AS TEXT), ''), a.kind, a.first_night, a.last_night, a.x_cm, "
      "COALESCE(v.loa_cm, 0), COALESCE(CAST(c.id AS TEXT), ''), COALESCE(c.kind, ''), "
      "COALESCE(c.term, ''), COALESCE(c.status, '') FROM allocations AS a "
      "LEFT JOIN contract_lines AS cl ON cl.id = a.contract_line_id "
      "LEFT JOIN contracts AS c ON c.id = cl.contract_id "
      "LEFT JOIN vessels AS v ON v.id = a.vessel_id");
  s.Where("a.marina_id = ?", {scope.ID()});
  s.Where("a.resource_id IN (?)", {internal::IDList(valid)});
  s.Where("a.status = ?", {"active"});
  // Two inclusive ranges overlap when each starts no later than the other ends. For nights 10 to
  // 12, a stay of nights 8 to 10 is found, as 8 <= 12 and 10 >= 10, while one that starts on night
  // 13 is not.
  s.Where("a.first_night <= ?", {last});
  s.Where("a.last_night >= ?", {first});
  // Keeps the stays of one resource together in order of arrival, so a caller can walk through
  // them in one pass.
  s.Add(" ORDER BY a.resource_id, a.first_night, a.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return SensorStay{r.Text(0),   r.Text(1),    r.Text(2),  r.Text(3),  r.Text(4),
                      r.Text(5),   r.DateAt(6),  r.DateAt(7), r.OptInt(8), r.Int(9),
                      r.Text(10),  r.Text(11),   r.Text(12), r.Text(13)};
  });
}

// Finds active releases by the same inclusive night overlap as SensorStays, so both can be asked
// for the same range.
std::vector<SensorRelease> SensorReleases(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          const std::vector<std::string>& resource_ids,
                                          calendar::Date first, calendar::Date last) {
  std::vector<std::string> valid = ValidIDs(resource_ids);
  if (valid.empty()) return {};
  // The joins start from the resold allocation, so the contract status is that of the new booking
  // and not of the one that gave up the nights. Both fields are empty while a release is not
  // resold.
  Statement s(
      "SELECT r.id, r.allocation_id, r.resource_id, r.from_night, r.to_night, "
      "COALESCE(CAST(r.resold_allocation_id AS TEXT), ''), COALESCE(c.status, ''), r.version "
      "FROM releases AS r LEFT JOIN allocations AS ra ON ra.id = r.resold_allocation_id "
      "LEFT JOIN contract_lines AS cl ON cl.id = ra.contract_line_id "
      "LEFT JOIN contracts AS c ON c.id = cl.contract_id");
  s.Where("r.marina_id = ?", {scope.ID()});
  s.Where("r.resource_id IN (?)", {internal::IDList(valid)});
  s.Where("r.status = ?", {"active"});
  s.Where("r.from_night <= ?", {last});
  s.Where("r.to_night >= ?", {first});
  s.Add(" ORDER BY r.resource_id, r.from_night, r.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return SensorRelease{r.Text(0),   r.Text(1), r.Text(2), r.DateAt(3),
                         r.DateAt(4), r.Text(5), r.Text(6), r.Int(7)};
  });
}

// A vessel without a presence row is missing from the map, so callers must look it up and not
// assume an entry.
std::map<std::string, SensorVesselPresence> SensorVesselPresences(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& vessel_ids) {
  std::vector<std::string> valid = ValidIDs(vessel_ids);
  if (valid.empty()) return {};
  // The left join keeps a vessel whose last presence is not found; only its source is then empty.
  Statement s(
      "SELECT vp.vessel_id, vp.state, vp.since, vp.last_presence_id, COALESCE(p.source, ''), "
      "vp.expected_return_on FROM vessel_presence AS vp "
      "LEFT JOIN presences AS p ON p.id = vp.last_presence_id");
  s.Where("vp.marina_id = ?", {scope.ID()});
  s.Where("vp.vessel_id IN (?)", {internal::IDList(valid)});
  std::map<std::string, SensorVesselPresence> out;
  runner.QueryEach(ctx, s, [&](const Row& r) {
    SensorVesselPresence p{r.Text(0), r.Text(1), r.TimeAt(2), r.Text(3), r.Text(4), r.DateAt(5)};
    // The key is still intact when it is read: std::move is only a cast, and the assignment that
    // empties p runs after the map has found its slot.
    out[p.vessel_id] = std::move(p);
  });
  return out;
}

// Returns each vessel's events oldest first, with the id settling events at the same instant.
std::vector<SensorPresenceEvent> SensorPresenceEvents(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& vessel_ids,
                                                      Time before) {
  std::vector<std::string> valid = ValidIDs(vessel_ids);
  if (valid.empty()) return {};
  Statement s("SELECT vessel_id, event, at FROM presences");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("vessel_id IN (?)", {internal::IDList(valid)});
  // There is no lower bound, so the result is the whole history up to that instant and grows with
  // it. An event exactly at before is left out.
  s.Where("at < ?", {UTC(before)});
  s.Add(" ORDER BY vessel_id, at, id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return SensorPresenceEvent{r.Text(0), r.Text(1), r.TimeAt(2)};
  });
}

// Gives the changes of each device in the order they took place, which lets a caller replay them
// one after another.
std::vector<SensorStateChange> SensorStateChangesOf(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope,
                                                    const std::vector<std::string>& device_ids,
                                                    Time from, Time to) {
  std::vector<std::string> valid = ValidIDs(device_ids);
  if (valid.empty()) return {};
  Statement s(kWatchChangeSelect);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("device_id IN (?)", {internal::IDList(valid)});
  // The window includes from and excludes to. A change at 11:00 belongs to the window 11:00 to
  // 12:00 and not to 10:00 to 11:00, so adjoining windows neither miss nor repeat it.
  s.Where("at >= ?", {UTC(from)});
  s.Where("at < ?", {UTC(to)});
  // Changes at the same instant follow the order in which they were recorded. SensorStatesBefore
  // breaks ties the same way, so the two agree on which came last.
  s.Add(" ORDER BY device_id, at, created_at, id");
  return internal::QueryAll(ctx, runner, s, ScanWatchChange);
}

std::vector<SensorStateChange> SensorStateChangesOnResource(const Context& ctx, Runner& runner,
                                                            const MarinaScope& scope,
                                                            std::string_view resource_id,
                                                            Time from, Time to) {
  if (!ValidID(resource_id)) return {};
  Statement s(kWatchChangeSelect);
  s.Where("marina_id = ?", {scope.ID()});
  // Compares the resource noted on the change itself, not the device's present one. Changes
  // therefore stay with the resource after a device has been moved elsewhere.
  s.Where("resource_id = ?", {resource_id});
  s.Where("at >= ?", {UTC(from)});
  s.Where("at < ?", {UTC(to)});
  s.Add(" ORDER BY at, created_at, id");
  return internal::QueryAll(ctx, runner, s, ScanWatchChange);
}

// Joins the devices that recorded a change on the resource before the instant with those assigned
// to it now. The first half finds devices since moved away, the second those without a change so
// far.
std::vector<std::string> SensorDevicesOnResource(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 std::string_view resource_id, Time before) {
  if (!ValidID(resource_id)) return {};
  return internal::QueryAll(
      ctx, runner,
      Statement("SELECT device_id FROM sensor_state_changes WHERE marina_id = ? AND "
                "resource_id = ? AND at < ? UNION SELECT id FROM sensor_devices WHERE "
                "marina_id = ? AND resource_id = ? ORDER BY 1",
                {scope.ID(), resource_id, UTC(before), scope.ID(), resource_id}),
      [](const Row& r) { return r.Text(0); });
}

// Tells which state each device was in just before the instant. A device with no earlier change is
// missing from the map, and the caller has to choose what that means.
std::map<std::string, std::string> SensorStatesBefore(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& device_ids,
                                                      Time at) {
  std::vector<std::string> valid = ValidIDs(device_ids);
  if (valid.empty()) return {};
  return WatchCodeMap(
      ctx, runner,
      Statement("SELECT c.device_id, c.to_state FROM sensor_state_changes AS c "
                "WHERE c.marina_id = ? AND c.device_id IN (?) AND c.at < ? AND c.at = "
                "(SELECT MAX(l.at) FROM sensor_state_changes AS l WHERE l.device_id = "
                "c.device_id AND l.marina_id = c.marina_id AND l.at < ?) "
                "ORDER BY c.device_id, c.created_at, c.id",
                {scope.ID(), internal::IDList(valid), UTC(at), UTC(at)}));
}

// Returns readings newest first, a page at a time if a limit is given. For the next page the
// caller passes the instant and device of the last reading it got.
std::vector<SensorReading> SensorReadingsOf(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            const std::vector<std::string>& device_ids,
                                            Time from, Time to,
                                            const std::optional<SensorReadingCursor>& after,
                                            int64_t limit) {
  std::vector<std::string> valid = ValidIDs(device_ids);
  if (valid.empty()) return {};
  Statement s(
      "SELECT device_id, observed_at, marina_id, received_at, state, distance_cm, battery_pct, "
      "rssi, origin FROM sensor_readings");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("device_id IN (?)", {internal::IDList(valid)});
  s.Where("observed_at >= ?", {UTC(from)});
  s.Where("observed_at < ?", {UTC(to)});
  // If a page ended with device B at 10:05, the next starts with device C at 10:05, if there is
  // one, and goes on with earlier instants. A reading with the cursor's own instant and device
  // counts as delivered.
  if (after) {
    // Strictly after the cursor: readings of other devices at the cursor's instant stay in.
    s.Where("(observed_at < ? OR (observed_at = ? AND device_id > ?))",
            {UTC(after->observed_at), UTC(after->observed_at), after->device_id});
  }
  // The cursor condition depends on exactly this order, time falling and device rising. Changing
  // one without the other would skip or repeat readings between pages.
  s.Add(" ORDER BY observed_at DESC, device_id");
  // A limit of zero or less means no limit, so the whole window is returned.
  if (limit > 0) s.Add(" LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return SensorReading{r.Text(0),   r.TimeAt(1),  r.Text(2),   r.TimeAt(3), r.Text(4),
                         r.OptInt(5), r.OptInt(6),  r.OptInt(7), r.Text(8)};
  });
}

// Accepts ids of berths, dynamic areas and pedestals mixed in one list, so callers need not sort
// them by type. Other ids get no entry.
std::map<std::string, std::string> SensorResourceCodesOf(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope,
                                                         const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  // Built once and bound three times, as each part of the union has placeholders of its own.
  Value list = internal::IDList(valid);
  return WatchCodeMap(
      ctx, runner,
      Statement("SELECT id, code FROM berths WHERE marina_id = ? AND id IN (?) UNION ALL "
                "SELECT id, code FROM dynamic_areas WHERE marina_id = ? AND id IN (?) UNION ALL "
                "SELECT id, code FROM pedestals WHERE marina_id = ? AND id IN (?)",
                {scope.ID(), list, scope.ID(), list, scope.ID(), list}));
}

// Does not filter on active, so devices that were switched off can still be named in older
// records.
std::map<std::string, std::string> SensorDeviceCodes(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  return WatchCodeMap(ctx, runner,
                      Statement("SELECT id, code FROM sensor_devices WHERE marina_id = ? AND "
                                "id IN (?)",
                                {scope.ID(), internal::IDList(valid)}));
}

// Water maps rank 0 and others 1, so another kind is chosen only if the marina has no water map.
// Within a rank sort_order decides, then the id. A marina without maps makes QueryOne throw
// kErrNotFound.
std::string FirstWaterMap(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  return internal::QueryOne(
      ctx, runner,
      Statement("SELECT id FROM maps WHERE marina_id = ? ORDER BY CASE WHEN kind = 'water' "
                "THEN 0 ELSE 1 END, sort_order, id LIMIT 1",
                {scope.ID()}),
      [](const Row& r) { return r.Text(0); });
}

// Takes no scope because it tells a caller which marinas to visit. Each marina comes once however
// many active devices it has, and archived ones are left out.
std::vector<std::string> MarinasWithActiveSensors(const Context& ctx, Runner& runner) {
  return internal::QueryAll(
      ctx, runner,
      Statement("SELECT DISTINCT d.marina_id FROM sensor_devices AS d JOIN marinas AS m ON "
                "m.id = d.marina_id WHERE d.active = ? AND m.archived_at IS NULL "
                "ORDER BY d.marina_id",
                {true}),
      [](const Row& r) { return r.Text(0); });
}

// Lists the active berths served by each pedestal. An empty socket means that the berth names
// none, and one pedestal can bring several berths.
std::vector<SensorPedestalBerth> SensorPedestalBerths(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& pedestal_ids) {
  std::vector<std::string> valid = ValidIDs(pedestal_ids);
  if (valid.empty()) return {};
  return internal::QueryAll(
      ctx, runner,
      Statement("SELECT pedestal_id, COALESCE(pedestal_socket, ''), id FROM berths "
                "WHERE marina_id = ? AND pedestal_id IN (?) AND active = ? "
                "ORDER BY pedestal_id, id",
                {scope.ID(), internal::IDList(valid), true}),
      [](const Row& r) { return SensorPedestalBerth{r.Text(0), r.Text(1), r.Text(2)}; });
}

// Makes sure that the settings row exists and then reads it under a lock. A Postgres row lock
// lasts until the transaction ends, so the caller has to run this and its own changes in one
// transaction.
SensorSettings LockSensorSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  Time now) {
  SensorSettings defaults = DefaultSensorSettings(scope.ID());
  // The defaults are about to become a stored row, so they get the first version and real times.
  defaults.version = 1;
  defaults.created_at = defaults.updated_at = UTC(now);
  Statement ins = Insert("sensor_settings", internal::kSensorSettingsColumns,
                         internal::SensorSettingsValues(defaults));
  // Leaves existing settings as they are, also when another caller has just added the row. FOR
  // UPDATE locks only rows that exist, so without this insert a marina on its defaults would have
  // nothing to lock.
  ins.Add(" ON CONFLICT (marina_id) DO NOTHING");
  runner.Exec(ctx, ins);
  Statement s = Select(internal::kSensorSettingsColumns, "sensor_settings");
  s.Where("marina_id = ?", {scope.ID()});
  // Only Postgres is sent the locking clause; on another database the plain read is used.
  if (IsPostgres(runner)) s.Add(" FOR UPDATE");
  // Reads the row back instead of returning the defaults, because the insert may have given way to
  // a row with other values.
  return internal::QueryOne(ctx, runner, s, internal::ScanSensorSettings);
}

}  // namespace vorlo::store
