#include "store/sensor_watch.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/sensor_rows.h"

namespace vorlo::store {

std::vector<std::string> MarinasWithActiveSensors(const Context& ctx, Runner& runner) {
  return internal::QueryAll(
      ctx, runner,
      Statement("SELECT DISTINCT d.marina_id FROM sensor_devices AS d JOIN marinas AS m ON "
                "m.id = d.marina_id WHERE d.active = ? AND m.archived_at IS NULL "
                "ORDER BY d.marina_id",
                {true}),
      [](const Row& r) { return r.Text(0); });
}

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

SensorSettings LockSensorSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  Time now) {
  SensorSettings defaults = DefaultSensorSettings(scope.ID());
  defaults.version = 1;
  defaults.created_at = defaults.updated_at = UTC(now);
  Statement ins = Insert("sensor_settings", internal::kSensorSettingsColumns,
                         internal::SensorSettingsValues(defaults));
  ins.Add(" ON CONFLICT (marina_id) DO NOTHING");
  runner.Exec(ctx, ins);
  Statement s = Select(internal::kSensorSettingsColumns, "sensor_settings");
  s.Where("marina_id = ?", {scope.ID()});
  if (IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, internal::ScanSensorSettings);
}

}  // namespace vorlo::store
