#include "store/presences.h"

#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

constexpr std::string_view kPresenceColumns[] = {
    "id",    "marina_id", "vessel_id",     "allocation_id",   "contract_id",
    "event", "at",        "night",         "source",          "user_id",
    "notes", "photo_file_id", "idempotency_key", "idempotency_hash", "created_at",
    "updated_at"};

constexpr std::string_view kVesselPresenceColumns[] = {
    "vessel_id",        "marina_id",          "state",     "since",
    "allocation_id",    "last_presence_id",   "expected_return_on", "updated_at"};

}  // namespace

void InsertPresence(const Context& ctx, Runner& runner, const Presence& p) {
  runner.Exec(ctx, Insert("presences", kPresenceColumns,
                          {p.id, p.marina_id, p.vessel_id, Value::OrNull(p.allocation_id),
                           Value::OrNull(p.contract_id), p.event, p.at, p.night, p.source,
                           Value::OrNull(p.user_id), p.notes, Value::OrNull(p.photo_file_id),
                           Value::OrNull(p.idempotency_key), Value::OrNull(p.idempotency_hash),
                           p.created_at, p.updated_at}));
}

void UpsertVesselPresence(const Context& ctx, Runner& runner, const VesselPresence& vp) {
  Statement s = Insert("vessel_presence", kVesselPresenceColumns,
                       {vp.vessel_id, vp.marina_id, vp.state, vp.since,
                        Value::OrNull(vp.allocation_id), vp.last_presence_id,
                        vp.expected_return_on, vp.updated_at});
  s.Add(" ON CONFLICT (vessel_id) DO UPDATE SET state = excluded.state, since = excluded.since, "
        "allocation_id = excluded.allocation_id, last_presence_id = excluded.last_presence_id, "
        "expected_return_on = excluded.expected_return_on, updated_at = excluded.updated_at");
  runner.Exec(ctx, s);
}

namespace {

VesselPresence ScanVesselPresence(const Row& r) {
  VesselPresence vp;
  vp.vessel_id = r.Text(0);
  vp.marina_id = r.Text(1);
  vp.state = r.Text(2);
  vp.since = r.TimeAt(3);
  vp.allocation_id = r.Text(4);
  vp.last_presence_id = r.Text(5);
  vp.expected_return_on = r.DateAt(6);
  vp.updated_at = r.TimeAt(7);
  return vp;
}

}  // namespace

std::map<std::string, VesselPresence> VesselPresences(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& vessel_ids) {
  std::map<std::string, VesselPresence> out;
  std::vector<std::string> ids = ValidIDs(vessel_ids);
  if (ids.empty()) return out;
  Statement s = Select(kVesselPresenceColumns, "vessel_presence");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("vessel_id IN (?)", {internal::IDList(ids)});
  runner.QueryEach(ctx, s, [&](const Row& r) {
    VesselPresence vp = ScanVesselPresence(r);
    out[vp.vessel_id] = std::move(vp);
  });
  return out;
}

std::vector<VesselPresence> VesselsInState(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view state) {
  Statement s = Select(kVesselPresenceColumns, "vessel_presence");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("state = ?", {std::string(state)});
  s.Add(" ORDER BY since, vessel_id");
  return internal::QueryAll(ctx, runner, s, ScanVesselPresence);
}

std::vector<ContractAllocation> VesselAllocationsCovering(const Context& ctx, Runner& runner,
                                                          const MarinaScope& scope,
                                                          const std::vector<std::string>& vessel_ids,
                                                          calendar::Date night) {
  std::vector<std::string> valid = ValidIDs(vessel_ids);
  if (valid.empty()) return {};
  Statement s("SELECT " + ColumnList(kAllocationColumns, "allocation") +
              ", cl.contract_id FROM allocations AS allocation LEFT JOIN contract_lines AS cl "
              "ON cl.id = allocation.contract_line_id AND cl.marina_id = allocation.marina_id");
  s.Where("allocation.marina_id = ?", {scope.ID()});
  s.Where("allocation.status = 'active'");
  s.Where("allocation.vessel_id IN (?)", {internal::IDList(valid)});
  s.Where("allocation.first_night <= ?", {night});
  s.Where("allocation.last_night >= ?", {night});
  s.Add(" ORDER BY allocation.vessel_id, allocation.id");
  const size_t contract_at = kAllocationColumns.size();
  return internal::QueryAll(ctx, runner, s, [&](const Row& r) {
    return ContractAllocation{ScanAllocation(r), r.Text(contract_at)};
  });
}

}  // namespace vorlo::store
