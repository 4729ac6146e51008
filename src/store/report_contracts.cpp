/*
 * Reads contracts, renewals, lost inquiries, vessel movements, and the names of vessels and
 * customers for the reports, limited to one marina. Most functions send one statement and map its
 * rows by column position, so select lists and initialisers must change together. Those that take
 * a list of ids send one statement per batch and append to one result; each batch is sorted only
 * within itself, so the overall order relies on how `ReportIDBatches` divides the ids.
 */
#include "store/report_contracts.h"

#include "store/identity_sql.h"
#include "store/report_occupancy.h"

namespace vorlo::store {
namespace {

// The events that count as movements, shared by both presence queries so that they agree on them.
// The list is built on the first call and lives on, which makes the returned reference valid
// throughout.
const std::vector<std::string>& ReportMovementEvents() {
  static const std::vector<std::string> kEvents = {"arrived", "departed"};
  return kEvents;
}

// The price class of the resource of the contract's first resource line.
constexpr std::string_view kReportContractCategory =
    "COALESCE((SELECT COALESCE(b.price_class, da.price_class, lr.price_class)"
    " FROM contract_lines AS cl"
    " LEFT JOIN berths AS b ON cl.resource_type = 'berth' AND b.id = cl.resource_id"
    " LEFT JOIN dynamic_areas AS da ON cl.resource_type = 'dynamic_area'"
    " AND da.id = cl.resource_id"
    " LEFT JOIN land_resources AS lr ON cl.resource_type = 'land_resource'"
    " AND lr.id = cl.resource_id"
    " WHERE cl.contract_id = c.id AND cl.line_kind = 'resource' ORDER BY cl.seq LIMIT 1), '')"
    " AS category";

// Ends in a comma on purpose: each query has to add `berth_code` as the tenth column, and its FROM
// part must supply the aliases `p`, `v` and `c`.
constexpr std::string_view kReportPresenceColumns =
    "SELECT p.id, p.vessel_id, COALESCE(v.name, '') AS vessel_name, p.event, p.night,"
    " p.contract_id AS contract_id, COALESCE(c.kind, '') AS contract_kind,"
    " COALESCE(c.year, 0) AS contract_year, COALESCE(c.number, 0) AS contract_number, ";

// Serves both presence queries, so the tenth value must be `berth_code` in each of them.
ReportPresenceRow ScanReportPresence(const Row& r) {
  return ReportPresenceRow{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.DateAt(4),
                           r.Text(5), r.Text(6), r.Int(7),  r.Int(8),  r.Text(9)};
}

}  // namespace

// Picks contracts by kind, each kind with its own list of statuses. A zero `starts_by` or
// `ends_after` switches that bound off.
std::vector<ReportContractRow> ReportContracts(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::map<std::string, std::vector<std::string>, std::less<>>& statuses,
    calendar::Date starts_by, calendar::Date ends_after) {
  // Without any kind the condition below would be an empty pair of parentheses, which is not valid
  // SQL; no kind also means no contract.
  if (statuses.empty()) return {};
  Statement s(
      "SELECT c.id, c.kind, COALESCE(c.term, '') AS term, c.status, c.year, c.number, c.channel,"
      " c.customer_id AS customer_id, c.vessel_id, c.starts_on, c.ends_on, c.total_cents, ");
  s.Add(kReportContractCategory);
  s.Add(" FROM contracts AS c");
  s.Where("c.marina_id = ?", {scope.ID()});
  // The map keeps its kinds in byte order, so the statement text is the same for one table.
  std::string alternatives;
  // Collected in the order of the placeholders. Two kinds give two alternatives joined by OR and
  // four values: kind, status list, kind, status list.
  std::vector<Value> args;
  for (const auto& [kind, list] : statuses) {
    if (!alternatives.empty()) alternatives += " OR ";
    alternatives += "(c.kind = ? AND c.status IN (?))";
    args.emplace_back(kind);
    args.push_back(internal::IDList(list));
  }
  // The outer parentheses hold the alternatives together as one condition, so that the marina
  // condition applies to every kind and not just to the first.
  s.Where("(" + alternatives + ")");
  // Has to come before the date conditions, since values are matched to placeholders by position.
  s.AddArgs(args);
  if (!starts_by.IsZero()) s.Where("c.starts_on <= ?", {starts_by});
  // A contract ending on `ends_after` itself is left out, while one starting on `starts_by` is
  // kept.
  if (!ends_after.IsZero()) s.Where("c.ends_on > ?", {ends_after});
  s.Add(" ORDER BY c.starts_on, c.kind, c.year, c.number");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportContractRow{r.Text(0),   r.Text(1),   r.Text(2),   r.Text(3),  r.Int(4),
                             r.Int(5),    r.Text(6),   r.Text(7),   r.Text(8),  r.DateAt(9),
                             r.DateAt(10), r.Int(11), r.Text(12)};
  });
}

std::vector<ReportRenewalRow> ReportRenewals(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope) {
  Statement s("SELECT source_contract_id, new_contract_id FROM renewal_proposals");
  s.Where("marina_id = ?", {scope.ID()});
  // Proposals that have not led to a new contract are skipped, so both ids of a row are set.
  s.Where("new_contract_id IS NOT NULL");
  s.Add(" ORDER BY source_contract_id, id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportRenewalRow{r.Text(0), r.Text(1)};
  });
}

// Lists the inquiries with a lost outcome whose stay touches the period. The departure day does
// not count as part of the stay: for 10 to 12 June, a stay from 8 to 10 June is out and one from
// 12 to 15 June is in.
std::vector<Inquiry> ReportInquiries(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     calendar::Date from, calendar::Date to) {
  Statement s = internal::SelectInquiries();
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("outcome IN (?)", {internal::IDList(LostOutcomes())});
  s.Where("arrival <= ?", {to});
  s.Where("departure > ?", {from});
  s.Add(" ORDER BY arrival, id");
  return internal::QueryAll(ctx, runner, s, internal::ScanInquiry);
}

std::vector<ReportPresenceRow> ReportPresences(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, calendar::Date from,
                                               calendar::Date to) {
  Statement s{std::string(kReportPresenceColumns)};
  // The berth code is reached through the allocation. Each resource join also tests the type, so
  // at most one kind of resource matches, and a presence without an allocation keeps its row with
  // an empty code.
  s.Add(
      "COALESCE(b.code, COALESCE(da.code, COALESCE(lr.code, ''))) AS berth_code"
      " FROM presences AS p"
      " LEFT JOIN vessels AS v ON v.id = p.vessel_id"
      " LEFT JOIN contracts AS c ON c.id = p.contract_id"
      " LEFT JOIN allocations AS a ON a.id = p.allocation_id"
      " LEFT JOIN berths AS b ON a.resource_type = 'berth' AND b.id = a.resource_id"
      " LEFT JOIN dynamic_areas AS da ON a.resource_type = 'dynamic_area'"
      " AND da.id = a.resource_id"
      " LEFT JOIN land_resources AS lr ON a.resource_type = 'land_resource'"
      " AND lr.id = a.resource_id");
  s.Where("p.marina_id = ?", {scope.ID()});
  s.Where("p.event IN (?)", {internal::IDList(ReportMovementEvents())});
  s.Where("p.night >= ?", {from});
  s.Where("p.night <= ?", {to});
  // Sorted by the instant of the event, although the period is chosen by its night.
  s.Add(" ORDER BY p.at, p.id");
  return internal::QueryAll(ctx, runner, s, ScanReportPresence);
}

// Finds the last arrival or departure of each vessel before `night`, from which a caller can tell
// its state at the start of that night. A vessel without an earlier event has no row.
std::vector<ReportPresenceRow> ReportLastPresencesBefore(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope,
                                                         const std::vector<std::string>& vessel_ids,
                                                         calendar::Date night) {
  std::vector<ReportPresenceRow> out;
  for (const std::vector<std::string>& batch : internal::ReportIDBatches(vessel_ids)) {
    // Each vessel's events before the night ranked latest first in one pass; a correlated
    // "no later event" test would let the planner scan every earlier event per event.
    Statement s{std::string(kReportPresenceColumns)};
    // The night bound sits inside the subquery, so later events are gone before the ranking. With
    // events on nights 3, 5 and 7 and `night` 7, the one on night 5 gets rank 1. The values are
    // passed along with this text because its placeholders come before the one for the rank.
    s.Add(
        "'' AS berth_code FROM (SELECT q.id, q.vessel_id, q.event, q.night, q.contract_id,"
        " ROW_NUMBER() OVER (PARTITION BY q.vessel_id"
        " ORDER BY q.night DESC, q.at DESC, q.id DESC) AS latest"
        " FROM presences AS q WHERE q.marina_id = ? AND q.event IN (?) AND q.vessel_id IN (?)"
        " AND q.night < ?) AS p"
        " LEFT JOIN vessels AS v ON v.id = p.vessel_id"
        " LEFT JOIN contracts AS c ON c.id = p.contract_id",
        {scope.ID(), internal::IDList(ReportMovementEvents()), internal::IDList(batch), night});
    // The rank can be tested only out here, as SQL does not allow a window function in the WHERE
    // of its own select.
    s.Where("p.latest = ?", {int64_t{1}});
    s.Add(" ORDER BY p.vessel_id");
    runner.QueryEach(ctx, s, [&out](const Row& r) { out.push_back(ScanReportPresence(r)); });
  }
  return out;
}

// Ids that are unknown or belong to another marina simply yield no row, so the result can be
// shorter than `ids`.
std::vector<ReportVesselRow> ReportVessels(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& ids) {
  std::vector<ReportVesselRow> out;
  for (const std::vector<std::string>& batch : internal::ReportIDBatches(ids)) {
    Statement s("SELECT id, name FROM vessels");
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("id IN (?)", {internal::IDList(batch)});
    s.Add(" ORDER BY id");
    runner.QueryEach(ctx, s,
                     [&out](const Row& r) { out.push_back(ReportVesselRow{r.Text(0), r.Text(1)}); });
  }
  return out;
}

std::vector<ReportCustomerRow> ReportCustomers(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& ids) {
  std::vector<ReportCustomerRow> out;
  for (const std::vector<std::string>& batch : internal::ReportIDBatches(ids)) {
    // Nationality and category may be NULL and are read as empty texts; the time of anonymisation
    // is reduced to a yes or no.
    Statement s(
        "SELECT id, kind, first_name, last_name, company_name,"
        " COALESCE(nationality, '') AS nationality, COALESCE(category, '') AS category,"
        " (anonymized_at IS NOT NULL) AS is_anonymized FROM customers");
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("id IN (?)", {internal::IDList(batch)});
    s.Add(" ORDER BY id");
    runner.QueryEach(ctx, s, [&out](const Row& r) {
      out.push_back(ReportCustomerRow{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Text(4),
                                      r.Text(5), r.Text(6), r.Bool(7)});
    });
  }
  return out;
}

}  // namespace vorlo::store
