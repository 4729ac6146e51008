// The sensors report: the marina's devices (of the map filter's map), the target each one is
// judged against, the night facts of devices and targets, the codes of their resources, the
// map names and the berth groups, each read once; then the calculation.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "domain/auth/principal.h"
#include "domain/report/calc/sensors.h"
#include "domain/report/frame.h"
#include "domain/report/run.h"
#include "domain/sensor/watch/targets.h"
#include "store/occupancy_reads.h"
#include "store/report_sensors.h"
#include "store/sensor_watch.h"

namespace vorlo::report {
namespace {

namespace watch = sensor::watch;

// Reports longer than this are refused even though other reports reach 400 nights.
constexpr int64_t kMaxSensorNights = 366;

}  // namespace

// Works in dependent steps: devices give the pedestals, pedestals the berths behind them, these
// the targets, and devices with targets decide which night facts to load. The subjects are then
// built from all three and labelled before the calculation.
calc::SensorsResult RunSensors(Run& run, const Params& p) {
  const Context& ctx = run.ctx();
  const store::MarinaScope& scope = run.access().scope;
  calc::SensorsInput in;
  in.from = p.from;
  in.to = p.to;
  in.zone = run.zone();
  in.group_by = p.group_by;
  in.map_id = p.dims.map_id;
  in.group_id = p.dims.group_id;
  in.kind = p.kind;

  std::vector<store::SensorWatchDevice> devices = store::SensorWatchDevices(
      ctx, run.tx(), scope, store::SensorWatchFilter{.map_id = p.dims.map_id});
  // Without devices the other reads are skipped, but BuildSensors still runs so that the caller
  // gets a regular result with the period and filters applied.
  if (devices.empty()) return calc::BuildSensors(in);

  std::vector<std::string> pedestals = watch::PedestalsOf(devices);
  // The berth query is made only when some device sits on a pedestal; otherwise the targets are
  // worked out from an empty list.
  std::map<std::string, watch::Target> targets = watch::TargetsOf(
      devices, pedestals.empty()
                   ? std::vector<store::SensorPedestalBerth>{}
                   : store::SensorPedestalBerths(ctx, run.tx(), scope, pedestals));
  store::SensorNightFacts facts = store::LoadSensorNightFacts(
      ctx, run.tx(), scope, watch::NightQueryOf(devices, targets, p.from, p.to, run.zone()));

  std::vector<std::string> resources;
  resources.reserve(devices.size());
  for (const auto& d : devices) resources.push_back(d.resource_id);
  std::map<std::string, std::string> codes =
      store::SensorResourceCodesOf(ctx, run.tx(), scope, resources);
  std::map<std::string, std::string> maps = store::SensorReportMaps(ctx, run.tx(), scope);
  std::map<std::string, std::vector<std::string>> groups =
      store::GroupsOfResources(ctx, run.tx(), scope, p.dims.map_id);

  in.subjects = watch::SubjectsOf(devices, targets, facts);
  for (auto& s : in.subjects) {
    // A missing code or map name is not an error; the subject keeps the value it had.
    if (auto it = codes.find(s.resource_id); it != codes.end()) s.resource_code = it->second;
    if (auto it = maps.find(s.map_id); it != maps.end()) s.map_name = it->second;
    // The groups of the judged target come first, and those of the device's own resource serve
    // only when there is no target or it has no groups. A sensor on pedestal P1 judged against
    // berth B1 therefore counts in B1's groups.
    auto g = groups.find(s.target_id);
    if (s.target_id.empty() || g == groups.end()) g = groups.find(s.resource_id);
    if (g != groups.end()) s.groups = g->second;
  }
  watch::AddNightFacts(in, facts);
  return calc::BuildSensors(in);
}

Access Service::AuthorizeSensors(const Context& ctx, const auth::Principal* p,
                                 std::string_view marina_id) const {
  auto [scope, perm] = auth::AuthorizeAny(
      ctx, *d_.db, p, marina_id,
      {auth::Permission::kReportsAll, auth::Permission::kReportsOperational});
  // The second field is true only when the matched permission is kReportsAll; a caller admitted
  // through kReportsOperational gets false.
  return Access{std::move(scope), perm == auth::Permission::kReportsAll};
}

void Service::CheckSensors(const Context& ctx, const auth::Principal* p,
                           std::string_view marina_id) const {
  (void)AuthorizeSensors(ctx, p, marina_id);
}

calc::SensorsResult Service::Sensors(const Context& ctx, const auth::Principal* p,
                                     std::string_view marina_id, Params params) const {
  // The right is checked before the filters, so a caller without it gets the refusal even when the
  // view is invalid too.
  Access acc = AuthorizeSensors(ctx, p, marina_id);
  if (!params.report.empty() && params.report != "sensors") throw MakeFilterError("report");
  if (!params.view.empty() && params.view != "discrepancies") throw MakeFilterError("view");
  CheckPeriod(params.from, params.to);
  return ExecWith(ctx, *this, p, std::move(acc), "sensors", std::move(params),
                  [](Run& run, const Params& q) {
                    // The completed period, both ends counted.
                    if (q.from.DaysUntil(q.to) + 1 > kMaxSensorNights) {
                      throw Error(kErrInvalidPeriod);
                    }
                    calc::SensorsResult res = RunSensors(run, q);
                    Finish(res, run.today(), q);
                    return res;
                  });
}

}  // namespace vorlo::report
