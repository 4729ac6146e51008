/*
 * Stores the gateways and polled sources of a marina and finds a gateway by its key across
 * marinas. Edits are guarded by a version: the caller passes the one it read, and the row changes
 * only if it still has it. Contact times and poll outcomes go through statements of their own that
 * leave the version alone, so routine traffic does not make a user's edit fail. Inserts and edits
 * also convert times in the caller's record to UTC.
 */
#include "store/sensor_gateways.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/sensor_rows.h"

namespace vorlo::store {
namespace {

// Paired by position with the values in UpdateSensorGateway, so a change here needs the same
// change there. The version is absent because the statement raises it itself.
constexpr std::string_view kSensorGatewayEditable[] = {
    "code",          "name",        "kind",          "key_id",
    "key_hash",      "key_verifier_enc", "key_issued_at", "prev_key_id",
    "prev_key_hash", "prev_key_verifier_enc", "prev_valid_until", "active",
    "updated_at"};

// The order is that of the values in UpdateSensorSource. Cursor, last poll and last error are left
// out, so an edit made from an old record cannot undo a newer poll.
constexpr std::string_view kSensorSourceEditable[] = {"name", "config_enc", "poll_seconds",
                                                      "enabled", "updated_at"};

}  // namespace

std::vector<SensorGateway> ListSensorGateways(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope) {
  Statement s = Select(internal::kSensorGatewayColumns, "sensor_gateways");
  s.Where("marina_id = ?", {scope.ID()});
  s.Add(" ORDER BY code, id");
  return internal::QueryAll(ctx, runner, s, internal::ScanSensorGateway);
}

void InsertSensorGateway(const Context& ctx, Runner& runner, SensorGateway& gateway) {
  gateway.created_at = UTC(gateway.created_at);
  gateway.updated_at = UTC(gateway.updated_at);
  runner.Exec(ctx, Insert("sensor_gateways", internal::kSensorGatewayColumns,
                          internal::SensorGatewayValues(gateway)));
}

// With expected_version 1 and a row at 1, the row and the record both end at 2. A second call that
// still passes 1 matches no row and throws kErrVersionMismatch.
void UpdateSensorGateway(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         SensorGateway& g, int64_t expected_version) {
  if (!ValidID(g.id)) throw Error(kErrNotFound);
  g.updated_at = UTC(g.updated_at);
  Statement s = Update("sensor_gateways", kSensorGatewayEditable,
                       {g.code, g.name, g.kind, Value::OrNull(g.key_id),
                        Value::OrNull(g.key_hash), Value::OrNull(g.key_verifier_enc),
                        internal::OptTimeValue(g.key_issued_at), Value::OrNull(g.prev_key_id),
                        Value::OrNull(g.prev_key_hash), Value::OrNull(g.prev_key_verifier_enc),
                        internal::OptTimeValue(g.prev_valid_until), g.active, g.updated_at});
  // Extends the SET list, so it has to come before the first Where.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {g.id});
  s.Where("version = ?", {expected_version});
  if (runner.Exec(ctx, s).rows_affected == 0) {
    // Called for its exception only: it throws kErrNotFound when the marina has no such gateway.
    // If it returns, the row exists and the version must have been the reason.
    GetSensorGateway(ctx, runner, scope, g.id);
    throw Error(kErrVersionMismatch);
  }
  // Reached only after a successful write, so a failed edit leaves the caller's version as it was.
  g.version = expected_version + 1;
}

// Drops the scope, so the caller cannot tell from the result that the marina is archived.
SensorGateway SensorGatewayByKeyID(const Context& ctx, Runner& runner, std::string_view key_id) {
  return SensorGatewayOfKeyID(ctx, runner, key_id).gateway;
}

SensorGatewayOfKey SensorGatewayOfKeyID(const Context& ctx, Runner& runner,
                                        std::string_view key_id) {
  if (key_id.empty()) throw Error(kErrNotFound);
  Statement s("SELECT " + ColumnList(internal::kSensorGatewayColumns, "g") +
              ", m.organization_id, m.archived_at FROM sensor_gateways g JOIN marinas m ON "
              "m.id = g.marina_id");
  // Matches during a key change too, when devices may still use the old key. The query does not
  // look at prev_valid_until; the record carries it for the caller.
  s.Where("(g.key_id = ? OR g.prev_key_id = ?)", {key_id, key_id});
  s.Add(" LIMIT 1");
  return internal::QueryOne(ctx, runner, s, [](const Row& r) {
    // The gateway's 18 columns take positions 0 to 17, which puts organization_id at 18 and
    // archived_at at 19. Counting from the list keeps this right when a column is added.
    const size_t at = std::size(internal::kSensorGatewayColumns);
    SensorGatewayOfKey out{internal::ScanSensorGateway(r), std::nullopt};
    // Both ids come from the joined row itself, so the scope always belongs to the gateway's own
    // marina.
    if (r.IsNull(at + 1)) out.scope = MarinaScope::Unchecked(out.gateway.marina_id, r.Text(at));
    return out;
  });
}

std::optional<bool> TouchSensorGateway(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view gateway_id,
                                       Time at) {
  if (!ValidID(gateway_id)) return std::nullopt;
  // RETURNING gives the active flag from the same statement, without a second read. The update
  // does not filter on active, so a deactivated gateway is recorded as well.
  auto row = runner.QueryRow(
      ctx,
      "UPDATE sensor_gateways SET last_contact_at = ? WHERE marina_id = ? AND id = ? "
      "RETURNING active",
      {UTC(at), scope.ID(), gateway_id});
  if (!row) return std::nullopt;
  return row->Bool(0);
}

std::vector<SensorSource> ListSensorSources(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope) {
  Statement s = Select(internal::kSensorSourceColumns, "sensor_sources");
  s.Where("marina_id = ?", {scope.ID()});
  s.Add(" ORDER BY name, id");
  return internal::QueryAll(ctx, runner, s, internal::ScanSensorSource);
}

void InsertSensorSource(const Context& ctx, Runner& runner, SensorSource& source) {
  source.created_at = UTC(source.created_at);
  source.updated_at = UTC(source.updated_at);
  runner.Exec(ctx, Insert("sensor_sources", internal::kSensorSourceColumns,
                          internal::SensorSourceValues(source)));
}

void UpdateSensorSource(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        SensorSource& src, int64_t expected_version) {
  if (!ValidID(src.id)) throw Error(kErrNotFound);
  src.updated_at = UTC(src.updated_at);
  Statement s = Update("sensor_sources", kSensorSourceEditable,
                       {src.name, Value::OrNull(src.config_enc), src.poll_seconds, src.enabled,
                        src.updated_at});
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {src.id});
  s.Where("version = ?", {expected_version});
  // The same check as for gateways: the read throws if the source is missing, otherwise the
  // version was out of date.
  if (runner.Exec(ctx, s).rows_affected == 0) {
    GetSensorSource(ctx, runner, scope, src.id);
    throw Error(kErrVersionMismatch);
  }
  src.version = expected_version + 1;
}

void SetSensorSourcePoll(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view source_id, std::string_view cursor, Time polled_at,
                         std::string_view error_code) {
  // A malformed id is ignored, and an unknown one simply matches no row.
  if (!ValidID(source_id)) return;
  runner.Exec(ctx,
              "UPDATE sensor_sources SET last_polled_at = ?, cursor = ?, last_error_code = ? "
              "WHERE marina_id = ? AND id = ?",
              {UTC(polled_at), cursor, Value::OrNull(error_code), scope.ID(), source_id});
}

// Does not decide what is due; the caller gets the interval and the last poll, which is absent for
// a source not yet polled.
std::vector<DueSensorSource> EnabledSensorSources(const Context& ctx, Runner& runner) {
  return internal::QueryAll(
      ctx, runner,
      Statement("SELECT id, marina_id, poll_seconds, last_polled_at FROM sensor_sources "
                "WHERE enabled = ? ORDER BY marina_id, id",
                {true}),
      [](const Row& r) {
        return DueSensorSource{r.Text(0), r.Text(1), r.Int(2), r.OptTime(3)};
      });
}

}  // namespace vorlo::store
