/*
 * Reads and writes presences, a table of events, and vessel_presence, which holds one current row
 * per vessel, and finds the allocations that say where a vessel belongs on a night. The two
 * inserts are separate statements, so a caller that needs event and current state in step runs
 * both in one transaction. Reads are limited to the marina of the scope and turn columns into
 * fields by index. Allocation queries share a select of active rows that adds the contract of
 * their line.
 */
#include "store/presences.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// InsertPresence binds its values in this order and ScanPresence reads indexes 0 to 15 in it, so a
// column added in the middle shifts both.
constexpr std::string_view kPresenceColumns[] = {
    "id",    "marina_id", "vessel_id",     "allocation_id",   "contract_id",
    "event", "at",        "night",         "source",          "user_id",
    "notes", "photo_file_id", "idempotency_key", "idempotency_hash", "created_at",
    "updated_at"};

// Same tie between UpsertVesselPresence and ScanVesselPresence, indexes 0 to 7. The first column
// is also the conflict target of the upsert.
constexpr std::string_view kVesselPresenceColumns[] = {
    "vessel_id",        "marina_id",          "state",     "since",
    "allocation_id",    "last_presence_id",   "expected_return_on", "updated_at"};

}  // namespace

void InsertPresence(const Context& ctx, Runner& runner, const Presence& p) {
  // Optional references and the idempotency fields become NULL when empty, whereas notes are
  // stored as given, even when empty. The times are bound as the caller filled them, without a
  // conversion here.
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
  // The name excluded stands for the row that could not be inserted, so the new values replace the
  // old ones. There is no comparison of since or updated_at: the last call wins even if it carries
  // an older event, and the caller has to decide beforehand whether to write. marina_id is not in
  // the list, so an existing row keeps its marina.
  s.Add(" ON CONFLICT (vessel_id) DO UPDATE SET state = excluded.state, since = excluded.since, "
        "allocation_id = excluded.allocation_id, last_presence_id = excluded.last_presence_id, "
        "expected_return_on = excluded.expected_return_on, updated_at = excluded.updated_at");
  runner.Exec(ctx, s);
}

namespace {

// Reads by position, so it fits only rows selected with kPresenceColumns from the first column on.
Presence ScanPresence(const Row& r) {
  Presence p;
  p.id = r.Text(0);
  p.marina_id = r.Text(1);
  p.vessel_id = r.Text(2);
  p.allocation_id = r.Text(3);
  p.contract_id = r.Text(4);
  p.event = r.Text(5);
  p.at = r.TimeAt(6);
  p.night = r.DateAt(7);
  p.source = r.Text(8);
  p.user_id = r.Text(9);
  p.notes = r.Text(10);
  p.photo_file_id = r.Text(11);
  p.idempotency_key = r.Text(12);
  p.idempotency_hash = r.Text(13);
  p.created_at = r.TimeAt(14);
  p.updated_at = r.TimeAt(15);
  return p;
}

// Common start of the reads from presences. Conditions added later narrow this one, so an id of
// another marina finds no row, just like an unknown id.
Statement SelectPresences(const MarinaScope& scope) {
  Statement s = Select(kPresenceColumns, "presences");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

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

// Vessels without a current row are missing from the map, so callers have to look a vessel up and
// not assume an entry. Malformed ids are dropped, and an id given twice still yields one entry.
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
    // std::move is only a cast here; operator[] copies the key from the intact row before the
    // assignment moves the row in.
    out[vp.vessel_id] = std::move(vp);
  });
  return out;
}

Presence GetPresence(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectPresences(scope);
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanPresence);
}

// Reads like GetPresence but keeps the row from being changed by others. The lock lasts until the
// transaction ends, so the runner has to be a transaction for it to cover a later write.
Presence LockPresence(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectPresences(scope);
  s.Where("id = ?", {id});
  // Only PostgreSQL gets the clause; on the other engine this is a plain read, and callers cannot
  // count on a row lock there.
  if (IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanPresence);
}

Presence PresenceByIdempotencyKey(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view key) {
  // InsertPresence stores an empty key as NULL, which equals nothing in SQL, so an empty key could
  // not find a row anyway.
  if (key.empty()) throw Error(kErrNotFound);
  Statement s = SelectPresences(scope);
  s.Where("idempotency_key = ?", {key});
  return internal::QueryOne(ctx, runner, s, ScanPresence);
}

void SetPresencePhoto(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, std::string_view file_id, Time now) {
  // A text that is not an id would be a cast error on PostgreSQL; it names no presence.
  if (!ValidID(id)) throw Error(kErrNotFound);
  // file_id is bound as given, without OrNull, so this call is for setting a photo and not for
  // clearing one. updated_at moves along with it.
  Statement s("UPDATE presences SET photo_file_id = ?, updated_at = ?", {file_id, UTC(now)});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  ExpectOne(runner.Exec(ctx, s));
}

// Pages run from the highest id down, and the cursor holds the last id already delivered. An empty
// vessel and a zero night each mean no filter, and both filters can be combined.
Page<Presence> ListPresences(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const PresenceFilter& filter, int64_t limit,
                             std::string_view cursor) {
  int n = ClampLimit(limit);
  std::string before = DecodeCursor(cursor);
  // A malformed vessel id matches no presence, so the answer is an empty page and not an error.
  if (!filter.vessel_id.empty() && !ValidID(filter.vessel_id)) return {};
  Statement s = SelectPresences(scope);
  if (!filter.night.IsZero()) s.Where("night = ?", {filter.night});
  if (!filter.vessel_id.empty()) s.Where("vessel_id = ?", {filter.vessel_id});
  // Strictly less, so the row that ended the previous page is not repeated on this one.
  if (!before.empty()) s.Where("id < ?", {before});
  // Asks for one row beyond the page: with n = 20 it fetches up to 21, and the extra one tells
  // that another page follows.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanPresence), n,
                [](const Presence& p) { return p.id; });
}

std::vector<Presence> PresencesOfContracts(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& contract_ids) {
  std::vector<std::string> ids = ValidIDs(contract_ids);
  if (ids.empty()) return {};
  Statement s = SelectPresences(scope);
  s.Where("contract_id IN (?)", {internal::IDList(ids)});
  // The rows of all the contracts are mixed in order of time, not grouped by contract. The id
  // settles events with the same time, so the order is repeatable.
  s.Add(" ORDER BY at, id");
  return internal::QueryAll(ctx, runner, s, ScanPresence);
}

// Selects by the stored night and not by the calendar day of at, so the result depends on the
// night the writer assigned to the event.
std::vector<Presence> PresencesOn(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  calendar::Date night) {
  Statement s = SelectPresences(scope);
  s.Where("night = ?", {night});
  s.Add(" ORDER BY at, id");
  return internal::QueryAll(ctx, runner, s, ScanPresence);
}

namespace {

// Shared body of the plain and the locking read. A vessel without a current row ends in an error,
// unlike in VesselPresences, where it is simply left out.
VesselPresence VesselPresenceOf(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view vessel_id, bool lock) {
  if (!ValidID(vessel_id)) throw Error(kErrNotFound);
  Statement s = Select(kVesselPresenceColumns, "vessel_presence");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("vessel_id = ?", {vessel_id});
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanVesselPresence);
}

// The active allocations with the contract of their line (empty without one).
Statement SelectContractAllocations(const MarinaScope& scope) {
  // The LEFT JOIN keeps allocations without a contract line. The marina test on cl has to stay in
  // the ON clause: in WHERE it would see NULL for those rows and drop them.
  Statement s("SELECT " + ColumnList(kAllocationColumns, "allocation") +
              ", cl.contract_id FROM allocations AS allocation LEFT JOIN contract_lines AS cl "
              "ON cl.id = allocation.contract_line_id AND cl.marina_id = allocation.marina_id");
  s.Where("allocation.marina_id = ?", {scope.ID()});
  s.Where("allocation.status = 'active'");
  return s;
}

std::vector<ContractAllocation> QueryContractAllocations(const Context& ctx, Runner& runner,
                                                         const Statement& s) {
  // The contract id is selected right after the allocation columns, so their number is its index.
  // ScanAllocation reads the columns before it.
  const size_t contract_at = kAllocationColumns.size();
  return internal::QueryAll(ctx, runner, s, [&](const Row& r) {
    return ContractAllocation{ScanAllocation(r), r.Text(contract_at)};
  });
}

}  // namespace

VesselPresence GetVesselPresence(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view vessel_id) {
  return VesselPresenceOf(ctx, runner, scope, vessel_id, false);
}

VesselPresence LockVesselPresence(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view vessel_id) {
  return VesselPresenceOf(ctx, runner, scope, vessel_id, true);
}

// Vessels that have been in the state longest come first; vessel_id orders those with the same
// since.
std::vector<VesselPresence> VesselsInState(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view state) {
  Statement s = Select(kVesselPresenceColumns, "vessel_presence");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("state = ?", {std::string(state)});
  s.Add(" ORDER BY since, vessel_id");
  return internal::QueryAll(ctx, runner, s, ScanVesselPresence);
}

// Picks one allocation when several cover the night. Contract and transit rank before hold
// whatever their dates: a contract from the 1st beats a hold from the 5th. Within a rank the later
// first_night wins, so of two contracts from the 1st and the 4th the second is taken, and the id
// decides a tie.
Allocation VesselAllocationOn(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view vessel_id, calendar::Date night) {
  if (!ValidID(vessel_id)) throw Error(kErrNotFound);
  Statement s = Select(kAllocationColumns, "allocations");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("vessel_id = ?", {vessel_id});
  s.Where("status = 'active'");
  s.Where("kind IN ('contract', 'transit', 'hold')");
  // Both ends count. With first_night 10 and last_night 12, the nights 10, 11 and 12 match and 13
  // does not.
  s.Where("first_night <= ?", {night});
  s.Where("last_night >= ?", {night});
  // A hold only stands in until the stay it reserves is confirmed.
  s.Add(" ORDER BY CASE WHEN kind = 'hold' THEN 1 ELSE 0 END, first_night DESC, id LIMIT 1");
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return ScanAllocation(r); });
}

std::vector<ContractAllocation> MovementAllocations(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope, bool arrivals,
                                                    calendar::Date day, std::string_view map_id) {
  // An empty map id means all maps, while a malformed one matches no map and gives an empty list.
  if (!map_id.empty() && !ValidID(map_id)) return {};
  Statement s = SelectContractAllocations(scope);
  s.Where("allocation.vessel_id IS NOT NULL");
  // Undoes the leniency of the LEFT JOIN for this query: an allocation without a contract line is
  // no movement here.
  s.Where("allocation.contract_line_id IS NOT NULL");
  if (arrivals) {
    s.Where("allocation.first_night = ?", {day});
  } else {
    // Departures are matched on the last night itself. A stay with nights 10 to 12 is found with
    // day 12, not 13, so the caller passes the last night and not the morning after.
    s.Where("allocation.last_night = ?", {day});
  }
  if (!map_id.empty()) s.Where("allocation.map_id = ?", {map_id});
  s.Add(" ORDER BY allocation.resource_id, allocation.id");
  return QueryContractAllocations(ctx, runner, s);
}

// Unlike VesselAllocationOn it neither filters by kind nor picks a winner, so a vessel can come
// back several times, with an empty contract where there is no line. Ordering by vessel_id keeps
// the rows of one vessel together.
std::vector<ContractAllocation> VesselAllocationsCovering(const Context& ctx, Runner& runner,
                                                          const MarinaScope& scope,
                                                          const std::vector<std::string>& vessel_ids,
                                                          calendar::Date night) {
  std::vector<std::string> valid = ValidIDs(vessel_ids);
  if (valid.empty()) return {};
  Statement s = SelectContractAllocations(scope);
  s.Where("allocation.vessel_id IN (?)", {internal::IDList(valid)});
  s.Where("allocation.first_night <= ?", {night});
  s.Where("allocation.last_night >= ?", {night});
  s.Add(" ORDER BY allocation.vessel_id, allocation.id");
  return QueryContractAllocations(ctx, runner, s);
}

}  // namespace vorlo::store
