/*
 * Turns device records into rows and back, and answers the questions asked when a device is
 * placed, counted or identified. Both directions rely on internal::kSensorDeviceColumns: values
 * are bound and rows are scanned in that order, so the list, SensorDeviceValues and
 * ScanSensorDevice have to change together. Statements go through the Runner the caller passes in,
 * and no state is kept between calls. Reads are bound to the marina of the scope, except the
 * lookup by key id, which takes no scope. Functions that filter on an id check its form first and
 * answer a malformed one as "no match" or kErrNotFound instead of letting the database refuse it.
 */
#include "store/sensor_devices.h"

#include <nlohmann/json.hpp>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/sensor_rows.h"

namespace vorlo::store {
namespace {

// Values per IN list. SensorDevicesByColumn runs one statement for each chunk, so 1001 values take
// three: 500, 500 and 1.
constexpr size_t kSensorDeviceChunk = 500;
// Matched as plain text against database error messages in SensorUniqueIsResource, so it has to
// stay equal to the name of the index in the schema.
constexpr std::string_view kSensorResourceIndex = "sensor_devices_resource_uidx";

// The device columns an update rewrites: all but id, marina_id, version and created_at.
std::vector<std::string_view> SensorDeviceEditableColumns() {
  std::vector<std::string_view> out;
  for (std::string_view c : internal::kSensorDeviceColumns) {
    // UpdateSensorDevice appends its own "version = version + 1", so listing version here would
    // assign that column twice in one UPDATE.
    if (c == "id" || c == "marina_id" || c == "version" || c == "created_at") continue;
    out.push_back(c);
  }
  return out;
}

// Pairs by position with SensorDeviceEditableColumns. The two skip conditions must stay identical,
// or values would be bound to the wrong columns.
std::vector<Value> SensorDeviceEditableValues(const SensorDevice& d) {
  std::vector<Value> all = internal::SensorDeviceValues(d);
  std::vector<Value> out;
  size_t i = 0;
  for (std::string_view c : internal::kSensorDeviceColumns) {
    if (!(c == "id" || c == "marina_id" || c == "version" || c == "created_at")) {
      out.push_back(all[i]);
    }
    // Advances for skipped columns too, because `all` holds a value for each column. Counting only
    // the kept ones would shift every value after the first skipped column.
    ++i;
  }
  return out;
}

// Devices of the marina whose `column` (a fixed name) is in the values, chunk by chunk.
// With `with_state`, also collects the ids of the devices that have a state row.
std::map<std::string, SensorDevice> SensorDevicesByColumn(const Context& ctx, Runner& runner,
                                                          const MarinaScope& scope,
                                                          std::string_view column,
                                                          const std::vector<std::string>& values,
                                                          std::set<std::string>* with_state = nullptr) {
  std::map<std::string, SensorDevice> out;
  // Position of the extra s.device_id in the joined select: the device columns take 0 to N-1, so
  // the appended one is at N.
  const size_t at = std::size(internal::kSensorDeviceColumns);
  for (const auto& chunk : internal::SensorChunks(values, kSensorDeviceChunk)) {
    // The LEFT JOIN keeps devices without a state row and gives them a NULL device_id, which is
    // what the IsNull test below reads. Both forms use the alias d, so the same conditions fit
    // either.
    Statement s = with_state ? Statement("SELECT " + ColumnList(internal::kSensorDeviceColumns, "d") +
                                         ", s.device_id FROM sensor_devices d LEFT JOIN "
                                         "sensor_device_states s ON s.device_id = d.id")
                             : Select(internal::kSensorDeviceColumns, "sensor_devices d");
    s.Where("d.marina_id = ?", {scope.ID()});
    // The column name becomes part of the statement text, so callers pass only the literals "id"
    // and "external_id"; the values themselves are bound.
    s.Where("d." + std::string(column) + " IN (?)", {internal::IDList(chunk)});
    runner.QueryEach(ctx, s, [&](const Row& r) {
      SensorDevice d = internal::ScanSensorDevice(r);
      if (with_state && !r.IsNull(at)) with_state->insert(d.id);
      // Copied out before d is moved into the map. Any column other than "id" is keyed by
      // external_id, so a third lookup column would need its own case here.
      std::string key = column == "id" ? d.id : d.external_id;
      // A value repeated across two chunks returns its device twice; the second read replaces the
      // first, and the map keeps one entry.
      out.insert_or_assign(std::move(key), std::move(d));
    });
  }
  return out;
}

// The parsed document, or a discarded value when the text is not JSON.
nlohmann::json ParseSensorJSON(const std::string& text) {
  // The last argument turns exceptions off. A discarded value is neither an object nor an array,
  // so both readers below fall through to an empty result.
  return nlohmann::json::parse(text, nullptr, false);
}

// Reads the polyline from a geometry document. A shape without a "points" array, such as a
// rectangle, gives an empty list, the same as text that does not parse. For example
// {"points":[{"x":5},{"x":2,"y":7.9}]} gives (5,0) and (2,7): an absent or non-numeric coordinate
// reads as 0 and a fraction is cut off.
std::vector<SensorPoint> StructurePoints(const std::string& geometry) {
  std::vector<SensorPoint> out;
  nlohmann::json doc = ParseSensorJSON(geometry);
  if (!doc.is_object() || !doc.contains("points") || !doc["points"].is_array()) return out;
  for (const auto& p : doc["points"]) {
    // Returns an empty list, not the points read so far: one entry that is not an object discards
    // the whole polyline, so no caller sees a shortened one.
    if (!p.is_object()) return {};
    auto coord = [&](const char* k) -> int64_t {
      auto it = p.find(k);
      return it != p.end() && it->is_number() ? it->get<int64_t>() : 0;
    };
    out.push_back({coord("x"), coord("y")});
  }
  return out;
}

// Unlike StructurePoints, this skips a bad entry and keeps the rest: [{"code":"A"},{"code":2},"B"]
// gives just "A". Order and duplicates stay as stored.
std::vector<std::string> SocketCodes(const std::string& sockets) {
  std::vector<std::string> out;
  nlohmann::json doc = ParseSensorJSON(sockets);
  if (!doc.is_array()) return out;
  for (const auto& s : doc) {
    if (!s.is_object()) continue;
    auto it = s.find("code");
    if (it != s.end() && it->is_string()) out.push_back(it->get<std::string>());
  }
  return out;
}

}  // namespace

std::vector<SensorDevice> ListSensorDevicesOf(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, std::string_view map_id,
                                              std::string_view resource_type,
                                              std::string_view resource_id,
                                              std::optional<bool> active) {
  // A malformed id filter matches no device.
  if ((!map_id.empty() && !ValidID(map_id)) || (!resource_id.empty() && !ValidID(resource_id))) {
    return {};
  }
  Statement s = Select(internal::kSensorDeviceColumns, "sensor_devices");
  s.Where("marina_id = ?", {scope.ID()});
  // An empty text means "no filter", so these arguments cannot ask for devices whose column is
  // empty.
  if (!map_id.empty()) s.Where("map_id = ?", {map_id});
  if (!resource_type.empty()) s.Where("resource_type = ?", {resource_type});
  if (!resource_id.empty()) s.Where("resource_id = ?", {resource_id});
  // Three cases: unset lists active and inactive devices alike, true only the active ones, false
  // only the inactive ones.
  if (active) s.Where("active = ?", {*active});
  s.Add(" ORDER BY code, id");
  return internal::QueryAll(ctx, runner, s, internal::ScanSensorDevice);
}

int64_t CountSensorDevices(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  // COUNT(*) without GROUP BY returns one row even for a marina with no devices, so the result is
  // dereferenced without a test.
  return runner.QueryRow(ctx, "SELECT COUNT(*) FROM sensor_devices WHERE marina_id = ?",
                         {scope.ID()})
      ->Int(0);
}

void InsertSensorDevice(const Context& ctx, Runner& runner, SensorDevice& device) {
  // Normalised in the caller's record and not in a copy, so after the call the record holds the
  // very times that were bound.
  device.created_at = UTC(device.created_at);
  device.updated_at = UTC(device.updated_at);
  runner.Exec(ctx, Insert("sensor_devices", internal::kSensorDeviceColumns,
                          internal::SensorDeviceValues(device)));
}

// Optimistic write: the row changes only while its version still equals expected_version. With
// version 2 stored, a caller that still expects 1 updates nothing and gets kErrVersionMismatch.
void UpdateSensorDevice(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        SensorDevice& device, int64_t expected_version) {
  if (!ValidID(device.id)) throw Error(kErrNotFound);
  device.updated_at = UTC(device.updated_at);
  std::vector<std::string_view> columns = SensorDeviceEditableColumns();
  Statement s = Update("sensor_devices", columns, SensorDeviceEditableValues(device));
  // Continues the SET list that Update began, so it has to be added before the first Where.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {device.id});
  s.Where("version = ?", {expected_version});
  if (runner.Exec(ctx, s).rows_affected == 0) {
    // Zero rows means either no such device in this marina or a different version. This read
    // throws kErrNotFound in the first case, so the line after it is reached only when the device
    // exists; its result is not needed.
    GetSensorDevice(ctx, runner, scope, device.id);
    throw Error(kErrVersionMismatch);
  }
  device.version = expected_version + 1;
}

// Tells a taken resource apart from the other unique violations, such as a repeated code. It
// searches the message of a DBError found in `err` first, then the text of `err` itself.
bool SensorUniqueIsResource(const Error& err) {
  // Both engines name the index in their message: PostgreSQL's "violates unique constraint"
  // and SQLite's "UNIQUE constraint failed: index ..." for an expression index.
  if (const DBError* db = errors::As<DBError>(err)) {
    if (db->message.find(kSensorResourceIndex) != std::string::npos) return true;
  }
  return std::string_view(err.what()).find(kSensorResourceIndex) != std::string_view::npos;
}

SensorDevice SensorDeviceByKeyID(const Context& ctx, Runner& runner, std::string_view key_id) {
  if (key_id.empty()) throw Error(kErrNotFound);
  Statement s = Select(internal::kSensorDeviceColumns, "sensor_devices");
  // After a key rotation both the new and the old id find the device. Neither prev_valid_until nor
  // active is tested here, so the caller has to see which key matched and judge both.
  s.Where("(key_id = ? OR prev_key_id = ?)", {key_id, key_id});
  s.Add(" LIMIT 1");
  return internal::QueryOne(ctx, runner, s, internal::ScanSensorDevice);
}

std::map<std::string, SensorDevice> SensorDevicesByExternalIDs(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& external_ids) {
  return SensorDevicesByColumn(ctx, runner, scope, "external_id", external_ids);
}

std::map<std::string, SensorDevice> SensorDevicesByExternalIDs(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& external_ids, std::set<std::string>& with_state) {
  // Passing the set selects the joined statement. Ids are only added, so entries from an earlier
  // call remain unless the caller clears them.
  return SensorDevicesByColumn(ctx, runner, scope, "external_id", external_ids, &with_state);
}

std::map<std::string, SensorDevice> SensorDevicesByIDs(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& ids) {
  // A malformed id would make PostgreSQL refuse the whole uuid list.
  return SensorDevicesByColumn(ctx, runner, scope, "id", ValidIDs(ids));
}

std::vector<SensorSegment> ActiveSensorSegments(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                std::string_view area_id) {
  if (!ValidID(area_id)) return {};
  // Segments come back as stored, not merged: devices covering 0 to 500 and 400 to 600 give two
  // overlapping entries in that order.
  Statement s(
      "SELECT id, from_cm, to_cm FROM sensor_devices WHERE marina_id = ? AND resource_type = "
      "'dynamic_area' AND resource_id = ? AND active = ? ORDER BY from_cm",
      {scope.ID(), area_id, true});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return SensorSegment{r.Text(0), r.Int(1), r.Int(2)};
  });
}

// Each type fills only its own fields and leaves the others at their defaults. An unknown type, a
// malformed id and a row absent from this marina all end in kErrNotFound. An inactive berth or
// area is still returned, with `active` false, for the caller to decide.
SensorResource LoadSensorResource(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view resource_type, std::string_view resource_id) {
  if (!ValidID(resource_id)) throw Error(kErrNotFound);
  SensorResource res;
  res.type = std::string(resource_type);
  if (resource_type == "berth") {
    auto row = runner.QueryRow(
        ctx,
        "SELECT id, map_id, code, active, anchor_x_cm, anchor_y_cm FROM berths "
        "WHERE marina_id = ? AND id = ?",
        {scope.ID(), resource_id});
    if (!row) throw Error(kErrNotFound);
    res.id = row->Text(0);
    res.map_id = row->Text(1);
    res.code = row->Text(2);
    res.active = row->Bool(3);
    res.x_cm = row->Int(4);
    res.y_cm = row->Int(5);
    return res;
  }
  if (resource_type == "dynamic_area") {
    auto row = runner.QueryRow(
        ctx,
        "SELECT id, map_id, code, active, kind, from_cm, to_cm, structure_id FROM dynamic_areas "
        "WHERE marina_id = ? AND id = ?",
        {scope.ID(), resource_id});
    if (!row) throw Error(kErrNotFound);
    res.id = row->Text(0);
    res.map_id = row->Text(1);
    res.code = row->Text(2);
    res.active = row->Bool(3);
    res.area_kind = row->Text(4);
    std::optional<int64_t> from = row->OptInt(5), to = row->OptInt(6);
    // The extent is taken only as a pair. An area with from_cm 100 and a NULL to_cm keeps 0 and 0
    // instead of a half-known range.
    if (from && to) {
      res.from_cm = *from;
      res.to_cm = *to;
    }
    std::string structure_id = row->Text(7);
    if (!structure_id.empty()) {
      auto g = runner.QueryRow(
          ctx, "SELECT geometry FROM harbor_structures WHERE marina_id = ? AND id = ?",
          {scope.ID(), structure_id});
      // A structure that is not found leaves the points empty and does not fail the load, since
      // the area itself exists.
      if (g) res.structure_points = StructurePoints(g->Text(0));
    }
    return res;
  }
  if (resource_type == "pedestal") {
    auto row = runner.QueryRow(
        ctx,
        "SELECT id, map_id, code, x_cm, y_cm, sockets FROM pedestals WHERE marina_id = ? AND "
        "id = ?",
        {scope.ID(), resource_id});
    if (!row) throw Error(kErrNotFound);
    res.id = row->Text(0);
    res.map_id = row->Text(1);
    res.code = row->Text(2);
    res.active = true;  // pedestals are never switched off
    res.x_cm = row->Int(3);
    res.y_cm = row->Int(4);
    res.sockets = SocketCodes(row->Text(5));
    return res;
  }
  throw Error(kErrNotFound);
}

std::map<std::string, std::string> SensorResourceCodes(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope) {
  std::map<std::string, std::string> out;
  // Table names cannot be bound, so they come from this fixed list. Inactive rows are included, so
  // a device on a switched-off berth still finds its code.
  for (std::string_view table : {"berths", "dynamic_areas", "pedestals"}) {
    runner.QueryEach(ctx,
                     Statement("SELECT id, code FROM " + std::string(table) +
                                   " WHERE marina_id = ?",
                               {scope.ID()}),
                     [&](const Row& r) { out[r.Text(0)] = r.Text(1); });
  }
  return out;
}

std::map<std::string, int64_t> PedestalBerthCounts(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope) {
  std::map<std::string, int64_t> out;
  runner.QueryEach(ctx,
                   Statement("SELECT pedestal_id, COALESCE(pedestal_socket, '') FROM berths "
                             "WHERE marina_id = ? AND active = ? AND pedestal_id IS NOT NULL",
                             {scope.ID(), true}),
                   [&](const Row& r) {
                     std::string pedestal = r.Text(0);
                     std::string socket = r.Text(1);
                     // A berth with a socket counts twice, under the pedestal and under
                     // "pedestal|socket". Three active berths on p with sockets A, B and none give
                     // p=3, p|A=1 and p|B=1. A pedestal or socket without active berths has no
                     // entry.
                     ++out[pedestal];
                     if (!socket.empty()) ++out[pedestal + "|" + socket];
                   });
  return out;
}

std::map<std::string, int64_t> SensorDeviceCounts(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  std::string_view column) {
  // The column name enters the statement text: only the two binding columns pass.
  if (column != "gateway_id" && column != "source_id") {
    throw Error(std::string("store: bad binding column"));
  }
  std::string c(column);
  std::map<std::string, int64_t> out;
  // Inactive devices count too. A gateway or source without devices is absent from the map, not
  // present with 0.
  runner.QueryEach(ctx,
                   Statement("SELECT " + c + ", COUNT(*) FROM sensor_devices WHERE marina_id = ? "
                             "AND " + c + " IS NOT NULL GROUP BY " + c,
                             {scope.ID()}),
                   [&](const Row& r) { out[r.Text(0)] = r.Int(1); });
  return out;
}

bool SensorDeviceCodeTaken(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view device_id, std::string_view code,
                           std::string_view external_id) {
  Statement s("SELECT COUNT(*) FROM sensor_devices");
  s.Where("marina_id = ?", {scope.ID()});
  // A malformed id names no device, so none is set aside (and PostgreSQL never sees it).
  if (ValidID(device_id)) s.Where("id <> ?", {device_id});
  // Either match is enough, so the result does not say which of the two is taken.
  s.Where("(code = ? OR external_id = ?)", {code, external_id});
  auto row = runner.QueryRow(ctx, s);
  return row && row->Int(0) > 0;
}

SensorSeedCandidateLists SensorSeedCandidates(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope) {
  SensorSeedCandidateLists out;
  // The COALESCE turns a missing structure into '', so berths without one sort first; the others
  // are grouped by structure and ordered by code within it.
  runner.QueryEach(
      ctx,
      Statement("SELECT id, code, COALESCE(CAST(structure_id AS TEXT), '') AS structure FROM "
                "berths WHERE marina_id = ? AND active = ? ORDER BY structure, code",
                {scope.ID(), true}),
      [&](const Row& r) { out.berths.push_back({r.Text(0), r.Text(1), r.Text(2)}); });
  // Only linear areas with both ends known qualify, so the two Int reads never meet a NULL.
  runner.QueryEach(
      ctx,
      Statement("SELECT id, from_cm, to_cm FROM dynamic_areas WHERE marina_id = ? AND active = ? "
                "AND kind = 'linear' AND from_cm IS NOT NULL AND to_cm IS NOT NULL ORDER BY code",
                {scope.ID(), true}),
      [&](const Row& r) { out.areas.push_back({r.Text(0), r.Int(1), r.Int(2)}); });
  // MIN picks the lowest socket code among the pedestal's active berths, or '' when none names a
  // socket. The bound values follow the placeholders in text order: the subquery's active flag
  // comes first, then the marina.
  runner.QueryEach(
      ctx,
      Statement("SELECT p.id, COALESCE((SELECT MIN(b.pedestal_socket) FROM berths AS b WHERE "
                "b.marina_id = p.marina_id AND b.pedestal_id = p.id AND b.active = ? AND "
                "b.pedestal_socket IS NOT NULL), '') FROM pedestals AS p WHERE p.marina_id = ? "
                "ORDER BY p.code",
                {true, scope.ID()}),
      [&](const Row& r) { out.pedestals.push_back({r.Text(0), r.Text(1)}); });
  return out;
}

}  // namespace vorlo::store
