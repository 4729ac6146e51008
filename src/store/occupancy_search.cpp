/*
 * Builds the reads a placement search and the day views work from, as SQL whose result columns are
 * picked up by position. LoadSearchSnapshot fills one SearchSnapshot from a run of separate reads,
 * two of them optional. The two day-allocation functions share one select and one scanner, so that
 * pair has to change together. The functions that take id lists drop malformed ids first and
 * return an empty result, without touching the database, when a list was given and nothing usable
 * is left. All SQL written out here filters by the scope's marina.
 */
#include "store/occupancy_search.h"

#include <fmt/format.h>

#include "store/identity_sql.h"
#include "store/map_rows.h"

namespace vorlo::store {
namespace {

// The contract columns that follow allocation.* in the day-allocation select.
constexpr std::string_view kDayAllocationSelect =
    "SELECT {}, CAST(c.id AS TEXT), c.kind, c.term, c.status, c.number, c.year, "
    "CAST(c.customer_id AS TEXT), c.starts_on, c.ends_on, c.hold_lost, c.expected_arrival_time "
    "FROM allocations AS allocation "
    "LEFT JOIN contract_lines AS l ON l.id = allocation.contract_line_id "
    "LEFT JOIN contracts AS c ON c.id = l.contract_id";

// Fills the one placeholder of kDayAllocationSelect with the allocation columns and sets the
// marina filter, so callers only add conditions and a sort. The joins are LEFT joins because an
// allocation without a contract line, such as a transit or a block, must still come back.
Statement SelectDayAllocations(const MarinaScope& scope) {
  Statement s(fmt::format(kDayAllocationSelect, ColumnList(kAllocationColumns, "allocation")));
  s.Where("allocation.marina_id = ?", {scope.ID()});
  return s;
}

// Reads the allocation columns first and the contract columns from the offset behind them, so a
// column added to kAllocationColumns shifts the rest by itself. The eleven contract columns are
// tied to their order in kDayAllocationSelect. Number, year and hold_lost are tested for NULL
// before they are read, which gives 0 and false to an allocation without a contract.
DayAllocation ScanDayAllocation(const Row& r) {
  DayAllocation d;
  d.allocation = ScanAllocation(r);
  size_t at = kAllocationColumns.size();
  d.contract_id = r.Text(at);
  d.contract_kind = r.Text(at + 1);
  d.contract_term = r.Text(at + 2);
  d.contract_status = r.Text(at + 3);
  d.contract_number = r.IsNull(at + 4) ? 0 : r.Int(at + 4);
  d.contract_year = r.IsNull(at + 5) ? 0 : r.Int(at + 5);
  d.customer_id = r.Text(at + 6);
  d.starts_on = r.DateAt(at + 7);
  d.ends_on = r.DateAt(at + 8);
  d.hold_lost = !r.IsNull(at + 9) && r.Bool(at + 9);
  d.arrival_time = r.Text(at + 10);
  return d;
}

// Serves both occupancy reads of LoadSearchSnapshot, so each of their selects has to deliver type,
// resource, cell, night, allocation id and kind in this order.
SnapshotRow ScanSearchRow(const Row& r) {
  SnapshotRow x;
  x.type = r.Text(0);
  x.resource = r.Text(1);
  x.cell = r.Int(2);
  x.night = r.DateAt(3);
  x.allocation_id = r.Text(4);
  x.kind = r.Text(5);
  return x;
}

}  // namespace

SearchSnapshot LoadSearchSnapshot(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  bool consider_out, calendar::Date first, calendar::Date last,
                                  Time now, std::string_view vessel_id) {
  SearchSnapshot snap;
  const std::string& marina = scope.ID();
  // Both halves of the union must list the same seventeen columns in the same order. The sort by
  // code and id uses the output names set by the first half, so berths and land resources come
  // back mixed by code, not grouped by type. Land resources fill the berth-only columns with
  // constants and give their length and width twice, the second time as limits.
  snap.resources = internal::QueryAll(
      ctx, runner,
      Statement(
          "SELECT 'berth' AS type, CAST(id AS TEXT) AS id, code, CAST(map_id AS TEXT), "
          "COALESCE(CAST(structure_id AS TEXT), ''), length_cm, width_cm, max_loa_cm, "
          "max_beam_cm, COALESCE(depth_cm, 0), COALESCE(max_air_draft_cm, 0), overhang_allowed, "
          "COALESCE(power_a, 0), water, attributes, online_sellable, '' "
          "FROM berths WHERE marina_id = ? AND active = ? "
          "UNION ALL SELECT 'land_resource', CAST(id AS TEXT), code, CAST(map_id AS TEXT), '', "
          "length_cm, width_cm, length_cm, width_cm, 0, 0, false, 0, false, attributes, false, "
          "kind FROM land_resources WHERE marina_id = ? AND active = ? ORDER BY code, id",
          {marina, true, marina, true}),
      [](const Row& r) {
        // Positions 0 to 16 follow the select list, so a new column has to go into both halves of
        // the union and in here.
        SearchResource x;
        x.type = r.Text(0);
        x.id = r.Text(1);
        x.code = r.Text(2);
        x.map_id = r.Text(3);
        x.structure_id = r.Text(4);
        x.length_cm = r.Int(5);
        x.width_cm = r.Int(6);
        x.max_loa_cm = r.Int(7);
        x.max_beam_cm = r.Int(8);
        x.depth_cm = r.Int(9);
        x.max_air_draft_cm = r.Int(10);
        x.overhang_allowed = r.Bool(11);
        x.power_a = r.Int(12);
        x.water = r.Bool(13);
        x.attributes = r.StringsAt(14);
        x.online_sellable = r.Bool(15);
        x.land_kind = r.Text(16);
        return x;
      });

  using Areas = internal::ElementFamily<DynamicArea>;
  // Surface areas are left out here, although their cell rows may still appear in snap.rows,
  // because the cell read below filters by marina, night and lapsed hold only.
  Statement areas = Select(Areas::kColumns, Areas::kTable);
  areas.Where("marina_id = ?", {marina});
  areas.Where("active = ?", {true});
  areas.Where("kind = 'linear'");
  areas.Add(" ORDER BY code, id");
  snap.areas = internal::QueryAll(ctx, runner, areas, Areas::Scan);

  snap.groups = GroupsOfResources(ctx, runner, scope, "");

  // A lapsed hold frees its nights for the search even before it has been expired.
  snap.rows = internal::QueryAll(
      ctx, runner,
      Statement("SELECT 'berth' AS type, CAST(berth_id AS TEXT) AS resource, 0 AS cell, night, "
                "CAST(allocation_id AS TEXT), kind FROM berth_occupancies "
                "WHERE marina_id = ? AND night >= ? AND night <= ? "
                "AND (kind <> 'hold' OR expires_at >= ?) "
                "UNION ALL SELECT 'land_resource', CAST(resource_id AS TEXT), 0, night, "
                "CAST(allocation_id AS TEXT), kind FROM land_occupancies "
                "WHERE marina_id = ? AND night >= ? AND night <= ? "
                "AND (kind <> 'hold' OR expires_at >= ?) ORDER BY resource, night",
                {marina, first, last, now, marina, first, last, now}),
      ScanSearchRow);
  // The same hold rule as for berths and land applies: a hold expiring exactly at `now` still
  // counts, one without an expiry does not, and other kinds count whatever their expiry.
  std::vector<SnapshotRow> cells = internal::QueryAll(
      ctx, runner,
      Statement("SELECT 'dynamic_area', CAST(area_id AS TEXT), cell, night, "
                "CAST(allocation_id AS TEXT), kind FROM cell_occupancies "
                "WHERE marina_id = ? AND night >= ? AND night <= ? "
                "AND (kind <> 'hold' OR expires_at >= ?) ORDER BY area_id, night, cell",
                {marina, first, last, now}),
      ScanSearchRow);
  // Appending keeps the cell rows behind all berth and land rows. The strings are moved, so
  // `cells` must not be read afterwards.
  snap.rows.insert(snap.rows.end(), std::make_move_iterator(cells.begin()),
                   std::make_move_iterator(cells.end()));

  // The first night is passed as both ends, so a closure that begins later in the range is not
  // part of the snapshot.
  snap.closures = ListClosures(ctx, runner, scope, first, first);

  if (consider_out) {
    // Inner joins are right here: an allocation without a contract line, or whose vessel has no
    // presence row, cannot be a candidate.
    Statement s(
        "SELECT a.id, a.resource_id, l.contract_id, a.first_night, a.last_night, vp.state, "
        "vp.since, vp.expected_return_on, c.policy FROM allocations AS a "
        "JOIN contract_lines AS l ON l.id = a.contract_line_id "
        "JOIN contracts AS c ON c.id = l.contract_id "
        "JOIN vessel_presence AS vp ON vp.vessel_id = a.vessel_id");
    s.Where("a.marina_id = ?", {marina});
    s.Where("a.status = 'active'");
    s.Where("a.kind = 'contract'");
    s.Where("a.resource_type = 'berth'");
    // Together these two conditions ask for a stay that spans the whole range, not one that merely
    // overlaps it. For nights 2..5 a stay of 1..30 qualifies, while one of 3..30 fails because 3
    // is after 2.
    s.Where("a.first_night <= ?", {first});
    s.Where("a.last_night >= ?", {last});
    s.Where("vp.state = 'out'");
    snap.out = internal::QueryAll(ctx, runner, s, [](const Row& r) {
      OutCandidateRow o;
      o.allocation_id = r.Text(0);
      o.resource_id = r.Text(1);
      o.contract_id = r.Text(2);
      o.first_night = r.DateAt(3);
      o.last_night = r.DateAt(4);
      o.state = r.Text(5);
      o.since = r.TimeAt(6);
      o.expected_return_on = r.DateAt(7);
      o.policy = r.JsonAt(8);
      return o;
    });
  }

  // An empty or malformed vessel id skips the read and leaves `previous` empty.
  if (vessel_id.size() == 36 && ValidID(vessel_id)) {
    Statement s("SELECT resource_id FROM allocations");
    s.Where("marina_id = ?", {marina});
    s.Where("vessel_id = ?", {vessel_id});
    s.Where("status = 'active'");
    s.Where("kind <> 'hold'");
    // The stay ending last wins and the greater id settles a tie, so the answer is stable. LIMIT 1
    // means the callback runs at most once.
    s.Add(" ORDER BY last_night DESC, id DESC LIMIT 1");
    runner.QueryEach(ctx, s, [&](const Row& r) { snap.previous = r.Text(0); });
  }
  return snap;
}

std::vector<DayAllocation> DayAllocations(
    const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view map_id,
    calendar::Date first, calendar::Date last,
    const std::optional<std::vector<std::string>>& resource_ids) {
  std::vector<std::string> resources;
  // An absent list means no resource filter, while a list that is present but holds no valid id
  // must match nothing, hence the early return.
  if (resource_ids) {
    resources = ValidIDs(*resource_ids);
    if (resources.empty()) return {};
  }
  Statement s = SelectDayAllocations(scope);
  s.Where("allocation.status = 'active'");
  // Two ranges overlap when each begins no later than the other ends, so `last` is bound to
  // first_night and `first` to last_night. A stay of 10..19 is found for 19..20, since 10 <= 20
  // and 19 >= 19, but not for 20..20.
  s.Where("allocation.first_night <= ?", {last});
  s.Where("allocation.last_night >= ?", {first});
  if (!map_id.empty()) s.Where("allocation.map_id = ?", {map_id});
  if (resource_ids) s.Where("allocation.resource_id IN (?)", {internal::IDList(resources)});
  s.Add(" ORDER BY allocation.resource_type, allocation.resource_id, allocation.first_night, "
        "allocation.id");
  return internal::QueryAll(ctx, runner, s, ScanDayAllocation);
}

std::vector<DayAllocation> DayAllocationsByIDs(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        // Starting from the shared select keeps the marina filter on the statement, so an id
        // belonging to another marina yields no row.
        Statement s = SelectDayAllocations(scope);
        s.Where("allocation.id IN (?)", {list});
        s.Add(" ORDER BY allocation.id");
        return s;
      },
      ScanDayAllocation);
}

// An id missing from the result either has no "arrived" event in this marina or was malformed; the
// two are not told apart.
std::set<std::string> ArrivedPresenceAllocations(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 const std::vector<std::string>& ids) {
  std::set<std::string> out;
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return out;
  Statement s("SELECT DISTINCT allocation_id FROM presences");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("event = 'arrived'");
  s.Where("allocation_id IN (?)", {internal::IDList(valid)});
  runner.QueryEach(ctx, s, [&](const Row& r) { out.insert(r.Text(0)); });
  return out;
}

std::map<std::string, calendar::Date> EarliestDocumentExpiries(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& vessel_ids, const std::vector<std::string>& customer_ids) {
  std::map<std::string, calendar::Date> out;
  std::vector<std::string> vessels = ValidIDs(vessel_ids);
  std::vector<std::string> customers = ValidIDs(customer_ids);
  if (vessels.empty() && customers.empty()) return out;
  Statement s("SELECT vessel_id, customer_id, expires_on FROM documents");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("expires_on IS NOT NULL");
  // Each branch names only the lists that hold ids, so no IN condition is built from an empty one.
  // The parentheses keep the OR together beside the marina and expiry conditions.
  if (!vessels.empty() && !customers.empty()) {
    s.Where("(vessel_id IN (?) OR customer_id IN (?))",
            {internal::IDList(vessels), internal::IDList(customers)});
  } else if (!vessels.empty()) {
    s.Where("vessel_id IN (?)", {internal::IDList(vessels)});
  } else {
    s.Where("customer_id IN (?)", {internal::IDList(customers)});
  }
  runner.QueryEach(ctx, s, [&](const Row& r) {
    calendar::Date d = r.DateAt(2);
    // A document may name a vessel or a customer, and both feed the same map. The column that is
    // not set reads as empty and is skipped.
    for (size_t i : {size_t{0}, size_t{1}}) {
      std::string key = r.Text(i);
      if (key.empty()) continue;
      // emplace leaves an existing entry alone, and the comparison then keeps the smaller date, so
      // row order does not matter: 20 then 10 ends at 10, and so does 10 then 20. `key` may have
      // been moved from and is not used again.
      auto [it, inserted] = out.emplace(std::move(key), d);
      if (!inserted && d < it->second) it->second = d;
    }
  });
  return out;
}

}  // namespace vorlo::store
