/*
 * Stores API keys, devices and the pairing codes through which devices are linked. Listing,
 * reading and revoking work within a marina, while the lookups by prefix, the device lookup by id
 * and the consuming of a code take no scope and return a record that names its marina. The selects
 * do not filter on revocation or expiry, so their callers judge those fields themselves. A pairing
 * code is inserted, consumed once, and then given the device made with it.
 */
#include "store/apikeys.h"

#include <fmt/format.h>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// ScanAPIKey reads these by position, 0 to 11, and InsertAPIKey lists its values in the same
// order, so the three change together.
constexpr std::string_view kAPIKeyColumns[] = {
    "id",         "marina_id",          "name",       "prefix",       "key_hash",
    "scopes",     "created_by_user_id", "expires_at", "last_used_at", "revoked_at",
    "created_at", "updated_at"};

// ListDevices also relies on the length of this list to find the user name that it selects after
// these columns.
constexpr std::string_view kDeviceColumns[] = {
    "id",     "marina_id",    "user_id",      "name",       "platform",
    "kind",   "app_version",  "token_prefix", "token_hash", "pairing_code_id",
    "access", "last_used_at", "revoked_at",   "created_at", "updated_at"};

// Used for the insert and for the RETURNING clause of ConsumePairingCode, whose row goes through
// ScanPairingCode by position.
constexpr std::string_view kPairingCodeColumns[] = {
    "id",         "marina_id", "user_id",   "created_by_user_id", "kind",      "code_hash",
    "expires_at", "used_at",   "device_id", "created_at",         "updated_at"};

APIKey ScanAPIKey(const Row& r) {
  APIKey k;
  k.id = r.Text(0);
  k.marina_id = r.Text(1);
  k.name = r.Text(2);
  k.prefix = r.Text(3);
  k.key_hash = r.Text(4);
  k.scopes = r.StringsAt(5);
  k.created_by_user_id = r.Text(6);
  k.expires_at = r.TimeAt(7);
  k.last_used_at = r.TimeAt(8);
  k.revoked_at = r.TimeAt(9);
  k.created_at = r.TimeAt(10);
  k.updated_at = r.TimeAt(11);
  return k;
}

// Fills an object the caller already has, so that ListDevices can fill the device part of a
// DeviceRow. It looks at the first 15 columns only and ignores what follows.
void ScanDeviceInto(const Row& r, Device& d) {
  d.id = r.Text(0);
  d.marina_id = r.Text(1);
  d.user_id = r.Text(2);
  d.name = r.Text(3);
  d.platform = r.Text(4);
  d.kind = r.Text(5);
  d.app_version = r.Text(6);
  d.token_prefix = r.Text(7);
  d.token_hash = r.Text(8);
  d.pairing_code_id = r.Text(9);
  d.access = r.Text(10);
  d.last_used_at = r.TimeAt(11);
  d.revoked_at = r.TimeAt(12);
  d.created_at = r.TimeAt(13);
  d.updated_at = r.TimeAt(14);
}

Device ScanDevice(const Row& r) {
  Device d;
  ScanDeviceInto(r, d);
  return d;
}

PairingCode ScanPairingCode(const Row& r) {
  PairingCode c;
  c.id = r.Text(0);
  c.marina_id = r.Text(1);
  c.user_id = r.Text(2);
  c.created_by_user_id = r.Text(3);
  c.kind = r.Text(4);
  c.code_hash = r.Text(5);
  c.expires_at = r.TimeAt(6);
  c.used_at = r.TimeAt(7);
  c.device_id = r.Text(8);
  c.created_at = r.TimeAt(9);
  c.updated_at = r.TimeAt(10);
  return c;
}

// "SELECT <columns> FROM <table> WHERE <conditions>", one argument per condition.
Statement SelectWhere(Columns columns, std::string_view table,
                      std::initializer_list<std::pair<std::string_view, Value>> where) {
  Statement s = Select(columns, table);
  // Each condition holds one placeholder and its value is bound separately, so values never become
  // part of the SQL text.
  for (const auto& [cond, value] : where) s.Where(cond, {value});
  return s;
}

// The revocation shared by keys and devices: the caller has read the row in the scope's
// marina; a row revoked before keeps its first time.
bool Revoke(const Context& ctx, Runner& runner, std::string_view table, const MarinaScope& scope,
            std::string_view id, Time at) {
  // Check and write are one statement, so when two calls revoke the same row at once only one
  // changes it and gets true. The table name is formatted into the text because a placeholder
  // cannot stand for a name; callers pass fixed names.
  return runner.Exec(ctx,
              fmt::format("UPDATE {} SET revoked_at = ?, updated_at = ? "
                          "WHERE marina_id = ? AND id = ? AND revoked_at IS NULL",
                          table),
              {at, at, scope.ID(), id})
             .rows_affected == 1;
}

// Leaves updated_at alone, so use is not mistaken for a change to the record. A malformed id or a
// missing row is passed over without error, and times are not compared: the last write stands.
void Touch(const Context& ctx, Runner& runner, std::string_view table, std::string_view id,
           Time at) {
  if (!ValidID(id)) return;
  runner.Exec(ctx, fmt::format("UPDATE {} SET last_used_at = ? WHERE id = ?", table), {at, id});
}

}  // namespace

// The record is const and gets no defaults here, so the id, the hash and both timestamps must be
// filled in beforehand. An unset creator, expiry, last use or revocation is stored as NULL.
void InsertAPIKey(const Context& ctx, Runner& runner, const APIKey& k) {
  internal::InsertUnique(ctx, runner,
                         Insert("api_keys", kAPIKeyColumns,
                                {k.id, k.marina_id, k.name, k.prefix, k.key_hash, k.scopes,
                                 Value::OrNull(k.created_by_user_id), Value::OrNull(k.expires_at),
                                 Value::OrNull(k.last_used_at), Value::OrNull(k.revoked_at),
                                 k.created_at, k.updated_at}));
}

// Revoked and expired keys are listed too; a caller that wants only usable ones has to filter the
// result.
std::vector<APIKey> ListAPIKeys(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  if (!ValidID(scope.ID())) return {};
  Statement s = Select(kAPIKeyColumns, "api_keys");
  s.Where("marina_id = ?", {scope.ID()});
  s.Add(" ORDER BY id DESC");
  return internal::QueryAll(ctx, runner, s, ScanAPIKey);
}

APIKey GetAPIKey(const Context& ctx, Runner& runner, const MarinaScope& scope,
                 std::string_view id) {
  // A key of another marina gives the same error as one that does not exist, so the answer does
  // not reveal that it exists elsewhere.
  if (!ValidID(id) || !ValidID(scope.ID())) throw Error(kErrNotFound);
  return internal::QueryOne(
      ctx, runner,
      SelectWhere(kAPIKeyColumns, "api_keys", {{"marina_id = ?", scope.ID()}, {"id = ?", id}}),
      ScanAPIKey);
}

bool RevokeAPIKey(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id,
                  Time at) {
  // Read only for its kErrNotFound. Without it a missing key and one already revoked would both
  // change no row and return false. Revoking at 10:00 returns true; again at 11:00 it returns
  // false and the stored time stays 10:00.
  GetAPIKey(ctx, runner, scope, id);
  return Revoke(ctx, runner, "api_keys", scope, id, at);
}

// Takes no scope because the marina is learned from the row found. The prefix only locates the
// key: the caller still has to compare the hash and check revoked_at and expires_at.
APIKey APIKeyByPrefix(const Context& ctx, Runner& runner, std::string_view prefix) {
  return internal::QueryOne(
      ctx, runner, SelectWhere(kAPIKeyColumns, "api_keys", {{"prefix = ?", prefix}}), ScanAPIKey);
}

void TouchAPIKey(const Context& ctx, Runner& runner, std::string_view id, Time at) {
  Touch(ctx, runner, "api_keys", id, at);
}

void InsertDevice(const Context& ctx, Runner& runner, Device& d) {
  // The default is written into the caller's record, which is why the device is taken by non-const
  // reference.
  if (d.access.empty()) d.access = "token";
  internal::InsertUnique(
      ctx, runner,
      Insert("devices", kDeviceColumns,
             {d.id, d.marina_id, d.user_id, d.name, d.platform, d.kind,
              Value::OrNull(d.app_version), d.token_prefix, d.token_hash,
              Value::OrNull(d.pairing_code_id), d.access, Value::OrNull(d.last_used_at),
              Value::OrNull(d.revoked_at), d.created_at, d.updated_at}));
}

std::vector<DeviceRow> ListDevices(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  if (!ValidID(scope.ID())) return {};
  // Both tables have an id and a name, so the device columns need the alias to be unambiguous. The
  // inner join leaves out a device whose user row does not exist.
  Statement s("SELECT " + ColumnList(kDeviceColumns, "d") +
              ", u.name AS user_name FROM devices AS d JOIN users AS u ON u.id = d.user_id");
  s.Where("d.marina_id = ?", {scope.ID()});
  s.Add(" ORDER BY d.id DESC");
  std::vector<DeviceRow> out;
  runner.QueryEach(ctx, s, [&](const Row& r) {
    DeviceRow row;
    ScanDeviceInto(r, row);
    // The user name follows the 15 device columns, at index 15. Taking the index from the array
    // keeps it right when a device column is added.
    row.user_name = r.Text(std::size(kDeviceColumns));
    out.push_back(std::move(row));
  });
  return out;
}

Device GetDevice(const Context& ctx, Runner& runner, const MarinaScope& scope,
                 std::string_view id) {
  if (!ValidID(id) || !ValidID(scope.ID())) throw Error(kErrNotFound);
  return internal::QueryOne(
      ctx, runner,
      SelectWhere(kDeviceColumns, "devices", {{"marina_id = ?", scope.ID()}, {"id = ?", id}}),
      ScanDevice);
}

bool RevokeDevice(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id,
                  Time at) {
  // As with keys, the read separates a missing device, which throws, from one already revoked,
  // which returns false.
  GetDevice(ctx, runner, scope, id);
  return Revoke(ctx, runner, "devices", scope, id, at);
}

// Finds the device in whatever marina it belongs to, revoked or not; code that acts for one marina
// should use GetDevice.
Device DeviceByID(const Context& ctx, Runner& runner, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  return internal::QueryOne(ctx, runner, SelectWhere(kDeviceColumns, "devices", {{"id = ?", id}}),
                            ScanDevice);
}

// Like the key lookup, this only finds the row by its prefix. Comparing token_hash and checking
// revoked_at are left to the caller.
Device DeviceByPrefix(const Context& ctx, Runner& runner, std::string_view token_prefix) {
  return internal::QueryOne(
      ctx, runner, SelectWhere(kDeviceColumns, "devices", {{"token_prefix = ?", token_prefix}}),
      ScanDevice);
}

void TouchDevice(const Context& ctx, Runner& runner, std::string_view id, Time at) {
  Touch(ctx, runner, "devices", id, at);
}

// Unlike the optional fields, expires_at is written as it stands and not turned into NULL when
// zero: consuming compares it with the current time, and a NULL would never satisfy that.
void InsertPairingCode(const Context& ctx, Runner& runner, const PairingCode& c) {
  internal::InsertUnique(
      ctx, runner,
      Insert("pairing_codes", kPairingCodeColumns,
             {c.id, c.marina_id, c.user_id, Value::OrNull(c.created_by_user_id),
              Value::OrNull(c.kind), c.code_hash, c.expires_at, Value::OrNull(c.used_at),
              Value::OrNull(c.device_id), c.created_at, c.updated_at}));
}

PairingCode ConsumePairingCode(const Context& ctx, Runner& runner, std::string_view code_hash,
                               Time now) {
  // Checking and marking happen in one statement, so of two requests with the same code only one
  // gets the row. The expiry is strict: a code that expires at 12:00 is already refused at 12:00
  // exactly. RETURNING gives the row after the change, so used_at in the result is already `now`.
  // If the surrounding transaction rolls back, the code is unused again.
  auto row =
      runner.QueryRow(ctx,
                      "UPDATE pairing_codes SET used_at = ?, updated_at = ? "
                      "WHERE code_hash = ? AND used_at IS NULL AND expires_at > ? RETURNING " +
                          ColumnList(kPairingCodeColumns),
                      {now, now, code_hash, now});
  // An unknown, a used and an expired code all end here with the same error, so the caller cannot
  // tell them apart.
  if (!row) throw Error(kErrNotFound);
  return ScanPairingCode(*row);
}

// A separate step because a code is stored before its device exists. It does not check that the
// code was consumed, so call it after ConsumePairingCode and once the device has its id. A
// malformed or unknown code id changes nothing and raises no error.
void SetPairingDevice(const Context& ctx, Runner& runner, std::string_view code_id,
                      std::string_view device_id, Time at) {
  if (!ValidID(code_id)) return;
  runner.Exec(ctx, "UPDATE pairing_codes SET device_id = ?, updated_at = ? WHERE id = ?",
              {device_id, at, code_id});
}

int64_t DeleteStalePairingCodes(const Context& ctx, Runner& runner, Time cutoff) {
  return internal::DeleteUsedOrExpired(ctx, runner, "pairing_codes", cutoff);
}

}  // namespace vorlo::store
