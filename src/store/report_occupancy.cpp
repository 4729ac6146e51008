/*
 * Reads the rows behind the occupancy reports, all limited to one marina. The nightly rows of
 * berths, land and cells share one scan that delivers them in night order; the Scan functions pass
 * each row straight to the caller's sink, while the Report functions copy the rows and regroup
 * them by resource. Reads by allocation id first go through a step that sorts, deduplicates and
 * cuts the ids, so the batches' results can simply be appended. The select texts and the code that
 * reads their rows are tied by column position and must change together.
 */
#include "store/report_occupancy.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// Each id is bound once per selection: batches of 500 keep three selections well inside
// every dialect's parameter limit, whatever the number of allocations a report names.
constexpr size_t kOccupancyIDBatch = 500;

}  // namespace

// 1,200 distinct ids become batches of 500, 500 and 200. An empty list gives no batch at all, so a
// caller that loops over the result sends no statement.
std::vector<std::vector<std::string>> internal::ReportIDBatches(const std::vector<std::string>& ids) {
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  // std::unique drops only neighbouring duplicates, so it depends on the sort above.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<std::vector<std::string>> out;
  for (size_t at = 0; at < sorted.size(); at += kOccupancyIDBatch) {
    auto first = sorted.begin() + static_cast<std::ptrdiff_t>(at);
    // Limits the last batch to what is left: with 1,200 ids and `at` at 1,000, the end is 1,200
    // and not 1,500.
    auto last = sorted.begin() +
                static_cast<std::ptrdiff_t>(std::min(sorted.size(), at + kOccupancyIDBatch));
    out.emplace_back(first, last);
  }
  return out;
}

// Takes the rows by value because it moves them out. For rows of B, A, B the buckets are {0, 2}
// and {1}; sorting the ids puts A first, so the rows leave in the order 1, 0, 2.
std::vector<ReportNightRow> internal::GroupByResource(std::vector<ReportNightRow> rows) {
  // A year of a harbour's nights is tens of thousands of rows over a few hundred resources:
  // each row is hashed once into its resource's bucket, and only the distinct ids are sorted,
  // instead of comparing ids row against row.
  std::unordered_map<std::string_view, size_t> bucket_of;
  // Holds row indexes, not rows. The keys of `bucket_of` are views into the ids inside `rows`, so
  // `rows` must be neither changed nor moved from until the ids are sorted.
  std::vector<std::vector<size_t>> buckets;
  for (size_t i = 0; i < rows.size(); ++i) {
    // A new id gets the current bucket count as its index, and the bucket added right after takes
    // exactly that place. A known id keeps its index, as try_emplace leaves existing entries
    // alone.
    auto [it, fresh] = bucket_of.try_emplace(rows[i].resource_id, buckets.size());
    if (fresh) buckets.emplace_back();
    buckets[it->second].push_back(i);
  }
  std::vector<std::pair<std::string_view, size_t>> ids(bucket_of.begin(), bucket_of.end());
  // The ids are distinct, so the bucket index in each pair has no say in the order.
  std::sort(ids.begin(), ids.end());
  std::vector<ReportNightRow> out;
  out.reserve(rows.size());
  // Moving a row can leave the `id` view pointing at changed or freed text, so from here on only
  // the bucket index `b` is used. Each row index sits in exactly one bucket, so no row is moved
  // twice.
  for (const auto& [id, b] : ids) {
    for (size_t i : buckets[b]) out.push_back(std::move(rows[i]));
  }
  return out;
}

namespace {

// The text of a cell without a copy when the engine gave a text; any other kind of value as
// Row::Text reads it, kept in `scratch`.
std::string_view OccupancyTextView(const Row& r, size_t i, std::string& scratch) {
  const Field& f = r.field(i);
  if (f.type == Cell::Type::kText || f.type == Cell::Type::kBytes) return f.text;
  // The returned view points into `scratch`, so the caller must keep that string alive and
  // unchanged for as long as it uses the view.
  scratch = r.Text(i);
  return scratch;
}

// The rows of from..to handed over in night order, as the marina's covering index of the
// nights holds them (no table row touched, nothing sorted by the database). A row whose night
// reads as the row's before it takes that row's date instead of parsing it again.
void ScanOccupancyNights(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view select, std::string_view night_order,
                         calendar::Date from, calendar::Date to, const ReportNightSink& each) {
  // The select must deliver resource, night, allocation, kind and cell count in that order,
  // because the callback reads them by position.
  Statement s{std::string(select)};
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("night >= ?", {from});
  s.Where("night <= ?", {to});
  // Added after the conditions because for cells this text begins with GROUP BY, which SQL
  // requires behind WHERE.
  s.Add(night_order);
  // Tells "no night read yet" apart from a remembered text, so the first row is parsed whatever
  // its text is.
  bool read = false;
  std::string night_text;
  calendar::Date night;
  // One buffer for each text column: the three views of a row are alive together, and a shared
  // buffer would let a later column overwrite an earlier one.
  std::string resource_scratch, allocation_scratch, kind_scratch;
  runner.QueryEach(ctx, s, [&](const Row& r) {
    const Field& f = r.field(1);
    ReportNightView v;
    // A night that does not arrive as text offers nothing to compare cheaply, so it is converted
    // for each row and the remembered night stays untouched.
    if (f.type != Cell::Type::kText) {
      v.night = r.DateAt(1);
    } else {
      // Works well because rows arrive in night order: 300 rows of one night cost a single
      // conversion. In another order the dates would still be right, only with more conversions.
      if (!read || f.text != night_text) {
        night = r.DateAt(1);
        // Copies the text, since the field belongs to the current row and the comparison takes
        // place on the next one.
        night_text.assign(f.text);
        read = true;
      }
      v.night = night;
    }
    v.resource_id = OccupancyTextView(r, 0, resource_scratch);
    v.allocation_id = OccupancyTextView(r, 2, allocation_scratch);
    v.kind = OccupancyTextView(r, 3, kind_scratch);
    v.cells = r.Int(4);
    // The views in `v` hold only until this call returns; a sink that keeps a row must copy its
    // texts, as OccupancyNights does.
    each(v);
  });
}

// The rows of ScanOccupancyNights as records, then put in resource order. The sort is stable,
// so each resource keeps its nights, and what follows them in `night_order`, ascending.
std::vector<ReportNightRow> OccupancyNights(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view select, std::string_view night_order,
                                   calendar::Date from, calendar::Date to) {
  // Collects the whole period in memory before regrouping; the Scan functions avoid that cost when
  // night order will do.
  std::vector<ReportNightRow> rows;
  ScanOccupancyNights(ctx, runner, scope, select, night_order, from, to,
                      [&rows](const ReportNightView& v) {
                        rows.push_back(ReportNightRow{std::string(v.resource_id), v.night,
                                                      std::string(v.allocation_id),
                                                      std::string(v.kind), v.cells});
                      });
  return internal::GroupByResource(std::move(rows));
}

// The constant 1 fills the cells column, so berths and land can go through the same row reader as
// the counted cells.
constexpr std::string_view kBerthNightsSelect =
    "SELECT berth_id AS resource_id, night, allocation_id, kind, 1 AS cells"
    " FROM berth_occupancies";
// Night leads the order here; order by berth comes later from GroupByResource, which keeps the
// nights of each berth ascending.
constexpr std::string_view kBerthNightsOrder = " ORDER BY night, berth_id";
constexpr std::string_view kLandNightsSelect =
    "SELECT resource_id, night, allocation_id, kind, 1 AS cells FROM land_occupancies";
constexpr std::string_view kLandNightsOrder = " ORDER BY night, resource_id";
// COUNT(*) needs the GROUP BY kept in kCellNightsOrder, so the two texts only work as a pair.
constexpr std::string_view kCellNightsSelect =
    "SELECT area_id AS resource_id, night, allocation_id, kind, COUNT(*) AS cells"
    " FROM cell_occupancies";
// Groups by each selected column except the count: an allocation holding six cells of an area on
// one night gives one row with cells = 6. Adding a column to the select means adding it here too.
constexpr std::string_view kCellNightsOrder =
    " GROUP BY night, area_id, allocation_id, kind"
    " ORDER BY night, area_id, allocation_id, kind";

// The left joins keep allocations that have no contract line or no vessel. Columns wrapped in
// COALESCE then arrive as empty text or 0 and are read directly; the others can be NULL and need a
// null check or an optional read in ScanReportAllocation. The vessel is the allocation's own, not
// the contract's.
constexpr std::string_view kReportAllocationSelect =
    "SELECT a.id, a.kind, a.status, a.resource_type, a.resource_id, a.map_id, a.x_cm, a.y_cm,"
    " a.rotation_dd, a.first_night, a.last_night, c.id AS contract_id,"
    " COALESCE(c.kind, '') AS contract_kind, COALESCE(c.term, '') AS contract_term,"
    " COALESCE(c.status, '') AS contract_status, COALESCE(c.year, 0) AS contract_year,"
    " COALESCE(c.number, 0) AS contract_number, c.starts_on AS contract_starts_on,"
    " c.ends_on AS contract_ends_on, COALESCE(c.total_cents, 0) AS contract_total_cents,"
    " c.customer_id AS customer_id, a.vessel_id AS vessel_id,"
    " COALESCE(v.name, '') AS vessel_name, COALESCE(v.hull_type, '') AS hull_type,"
    " COALESCE(v.flag, '') AS flag, COALESCE(v.loa_cm, 0) AS loa_cm,"
    " COALESCE(v.beam_cm, 0) AS beam_cm, v.draft_cm, v.air_draft_cm, v.measured_loa_cm,"
    " v.measured_beam_cm, v.measured_draft_cm,"
    " COALESCE(v.dimensions_source, '') AS dimensions_source, v.power_required_a"
    " FROM allocations AS a"
    " LEFT JOIN contract_lines AS cl ON cl.id = a.contract_line_id"
    " LEFT JOIN contracts AS c ON c.id = cl.contract_id"
    " LEFT JOIN vessels AS v ON v.id = a.vessel_id";

// Covers the contract dates of an allocation without a contract, which the left join leaves NULL.
calendar::Date OccupancyDateOrZero(const Row& r, size_t i) {
  return r.IsNull(i) ? calendar::Date{} : r.DateAt(i);
}

// The indexes 0 to 33 follow the column order of kReportAllocationSelect. A column inserted in the
// middle shifts all that follow, so both must be edited together.
ReportAllocationRow ScanReportAllocation(const Row& r) {
  ReportAllocationRow a;
  a.id = r.Text(0);
  a.kind = r.Text(1);
  a.status = r.Text(2);
  a.resource_type = r.Text(3);
  a.resource_id = r.Text(4);
  a.map_id = r.Text(5);
  // Stays absent when NULL, so a missing position is not mistaken for coordinate 0.
  a.x_cm = r.OptInt(6);
  a.y_cm = r.OptInt(7);
  a.rotation_dd = r.OptInt(8);
  a.first_night = OccupancyDateOrZero(r, 9);
  a.last_night = OccupancyDateOrZero(r, 10);
  a.contract_id = r.IsNull(11) ? std::string() : r.Text(11);
  a.contract_kind = r.Text(12);
  a.contract_term = r.Text(13);
  a.contract_status = r.Text(14);
  a.contract_year = r.Int(15);
  a.contract_number = r.Int(16);
  a.contract_starts_on = OccupancyDateOrZero(r, 17);
  a.contract_ends_on = OccupancyDateOrZero(r, 18);
  a.contract_total_cents = r.Int(19);
  a.customer_id = r.IsNull(20) ? std::string() : r.Text(20);
  a.vessel_id = r.IsNull(21) ? std::string() : r.Text(21);
  a.vessel_name = r.Text(22);
  a.hull_type = r.Text(23);
  a.flag = r.Text(24);
  a.loa_cm = r.Int(25);
  a.beam_cm = r.Int(26);
  // The depth, height and measured sizes keep "unknown" apart from 0, unlike the length and beam
  // above, where a missing value becomes 0.
  a.draft_cm = r.OptInt(27);
  a.air_draft_cm = r.OptInt(28);
  a.measured_loa_cm = r.OptInt(29);
  a.measured_beam_cm = r.OptInt(30);
  a.measured_draft_cm = r.OptInt(31);
  a.dimensions_source = r.Text(32);
  a.power_required_a = r.OptInt(33);
  return a;
}

}  // namespace

ReportResourceSet ReportResources(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  ReportResourceSet out;
  MapResources res = LoadMapResources(ctx, runner, scope, "", true);
  out.berths = std::move(res.berths);
  out.areas = std::move(res.areas);
  out.lands = std::move(res.lands);
  Statement maps("SELECT id, kind, name FROM maps");
  maps.Where("marina_id = ?", {scope.ID()});
  runner.QueryEach(ctx, maps, [&out](const Row& r) {
    // Maps, structures and groups all write into the one `names` table, keyed by id alone. An id
    // occurring in two of these tables would keep the name written last.
    out.map_kinds[r.Text(0)] = r.Text(1);
    out.names[r.Text(0)] = r.Text(2);
  });
  Statement structures("SELECT id, code, name FROM harbor_structures");
  structures.Where("marina_id = ?", {scope.ID()});
  runner.QueryEach(ctx, structures, [&out](const Row& r) {
    // A structure with the code "P1" and an empty name is listed as "P1".
    out.names[r.Text(0)] = r.Text(2).empty() ? r.Text(1) : r.Text(2);
  });
  Statement groups("SELECT id, name FROM berth_groups");
  groups.Where("marina_id = ?", {scope.ID()});
  runner.QueryEach(ctx, groups, [&out](const Row& r) { out.names[r.Text(0)] = r.Text(1); });
  out.groups = GroupsOfResources(ctx, runner, scope, "");
  return out;
}

std::vector<Closure> ReportClosures(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    calendar::Date from, calendar::Date to) {
  return ListClosures(ctx, runner, scope, from, to);
}

// Returns rows by berth and then night, although the statement itself orders by night first.
std::vector<ReportNightRow> ReportBerthNights(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, calendar::Date from,
                                              calendar::Date to) {
  return OccupancyNights(ctx, runner, scope, kBerthNightsSelect, kBerthNightsOrder, from, to);
}

std::vector<ReportNightRow> ReportLandNights(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, calendar::Date from,
                                             calendar::Date to) {
  return OccupancyNights(ctx, runner, scope, kLandNightsSelect, kLandNightsOrder, from, to);
}

// Rows of one area and night keep their order by allocation and kind through the regrouping.
std::vector<ReportNightRow> ReportCellNights(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, calendar::Date from,
                                             calendar::Date to) {
  return OccupancyNights(ctx, runner, scope, kCellNightsSelect, kCellNightsOrder, from, to);
}

// Calls `each` while the statement is still being read and returns after the last row, so the sink
// may refer to the caller's local variables.
void ScanBerthNights(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     calendar::Date from, calendar::Date to, const ReportNightSink& each) {
  ScanOccupancyNights(ctx, runner, scope, kBerthNightsSelect, kBerthNightsOrder, from, to, each);
}

void ScanLandNights(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    calendar::Date from, calendar::Date to, const ReportNightSink& each) {
  ScanOccupancyNights(ctx, runner, scope, kLandNightsSelect, kLandNightsOrder, from, to, each);
}

void ScanCellNights(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    calendar::Date from, calendar::Date to, const ReportNightSink& each) {
  ScanOccupancyNights(ctx, runner, scope, kCellNightsSelect, kCellNightsOrder, from, to, each);
}

// Runs one statement per batch. The batches hold ascending, non-overlapping ids, so appending
// their rows keeps the whole list in order by allocation.
std::vector<ReportAllocationNight> ReportAllocationNights(const Context& ctx, Runner& runner,
                                                          const MarinaScope& scope,
                                                          const std::vector<std::string>& ids) {
  std::vector<ReportAllocationNight> out;
  for (const std::vector<std::string>& batch : internal::ReportIDBatches(ids)) {
    // Bound once in each of the three selections: a full batch makes 1,500 ids plus three marina
    // ids, 1,503 parameters in all.
    Value list = internal::IDList(batch);
    // UNION, unlike UNION ALL, drops equal pairs across the three tables as well as within them,
    // so an allocation holding several resources on one night counts that night once. The marina
    // condition is repeated because each selection filters only its own table, while the final
    // ORDER BY applies to the combined result.
    Statement s(
        "SELECT allocation_id, night FROM berth_occupancies"
        " WHERE marina_id = ? AND allocation_id IN (?)"
        " UNION SELECT allocation_id, night FROM land_occupancies"
        " WHERE marina_id = ? AND allocation_id IN (?)"
        " UNION SELECT DISTINCT allocation_id, night FROM cell_occupancies"
        " WHERE marina_id = ? AND allocation_id IN (?)"
        " ORDER BY allocation_id, night",
        {scope.ID(), list, scope.ID(), list, scope.ID(), list});
    runner.QueryEach(ctx, s, [&out](const Row& r) {
      out.push_back(ReportAllocationNight{r.Text(0), r.DateAt(1)});
    });
  }
  return out;
}

// An absent `ids` and an empty one mean different things: the first asks for the period, the
// second for nothing. When ids are given, `from` and `to` are ignored.
std::vector<ReportAllocationRow> ReportAllocations(
    const Context& ctx, Runner& runner, const MarinaScope& scope, calendar::Date from,
    calendar::Date to, const std::optional<std::vector<std::string>>& ids) {
  if (!ids) {
    Statement s{std::string(kReportAllocationSelect)};
    s.Where("a.marina_id = ?", {scope.ID()});
    s.Where("a.status = ?", {"active"});
    // Two ranges with inclusive ends overlap when each starts no later than the other ends. For a
    // period of 10 to 20, nights 8 to 10 match because 8 <= 20 and 10 >= 10, while nights 8 to 9
    // fail the second test.
    s.Where("a.first_night <= ?", {to});
    s.Where("a.last_night >= ?", {from});
    s.Add(" ORDER BY a.id");
    return internal::QueryAll(ctx, runner, s, ScanReportAllocation);
  }
  std::vector<ReportAllocationRow> out;
  // An empty list yields no batch, so the loop body does not run and the result is empty.
  for (const std::vector<std::string>& batch : internal::ReportIDBatches(*ids)) {
    Statement s{std::string(kReportAllocationSelect)};
    s.Where("a.marina_id = ?", {scope.ID()});
    // The marina condition still applies here, so an id from another marina is silently left out;
    // callers can get fewer rows than ids.
    s.Where("a.id IN (?)", {internal::IDList(batch)});
    s.Add(" ORDER BY a.id");
    runner.QueryEach(ctx, s, [&out](const Row& r) { out.push_back(ScanReportAllocation(r)); });
  }
  return out;
}

// The inner join drops a release whose contract row does not exist. The vessel comes from that
// contract, not from the released allocation.
std::vector<ReportReleaseRow> ReportReleases(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, calendar::Date from,
                                             calendar::Date to) {
  Statement s(
      "SELECT r.id, r.allocation_id, r.contract_id, c.kind AS contract_kind,"
      " c.year AS contract_year, c.number AS contract_number, c.vessel_id, r.resource_type,"
      " r.resource_id, r.from_night, r.to_night,"
      " r.resold_allocation_id AS resold_allocation_id, r.credit_cents"
      " FROM releases AS r JOIN contracts AS c ON c.id = r.contract_id");
  s.Where("r.marina_id = ?", {scope.ID()});
  s.Where("r.status = ?", {"active"});
  // The same overlap test as for allocations. A matching release is returned whole: its nights may
  // reach beyond from..to, and its credit is the stored amount, not a share for the nights inside
  // the period.
  s.Where("r.from_night <= ?", {to});
  s.Where("r.to_night >= ?", {from});
  s.Add(" ORDER BY r.from_night, r.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    ReportReleaseRow x;
    x.id = r.Text(0);
    x.allocation_id = r.Text(1);
    x.contract_id = r.Text(2);
    x.contract_kind = r.Text(3);
    // A contract without a year or number yields 0 in these fields, so 0 means "none" to the
    // reader of the row.
    x.contract_year = r.IsNull(4) ? 0 : r.Int(4);
    x.contract_number = r.IsNull(5) ? 0 : r.Int(5);
    x.vessel_id = r.IsNull(6) ? std::string() : r.Text(6);
    x.resource_type = r.Text(7);
    x.resource_id = r.Text(8);
    x.from_night = r.DateAt(9);
    x.to_night = r.DateAt(10);
    x.resold_allocation_id = r.IsNull(11) ? std::string() : r.Text(11);
    x.credit_cents = r.Int(12);
    return x;
  });
}

}  // namespace vorlo::store
