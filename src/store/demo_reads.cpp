/*
 * Counts and picks rows with read-only SQL. Most counts are driven by constant arrays of label,
 * table and condition: a public function hands one array to CountTables, which runs CountRows for
 * each entry and returns the results in array order. DemoContentCounts walks its own array in the
 * same way, because its entries also carry a section. The remaining functions build their own
 * statements: some choose rows of one marina, the last ones look across organizations, marinas and
 * users.
 */
#include "store/demo_reads.h"

#include <iterator>
#include <string_view>

#include "store/db/errors.h"
#include "store/db/runner.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The label only names the result, while the table and condition become SQL text. The views point
// at string literals, which live as long as the program.
struct SummaryTable {
  std::string_view label;
  std::string_view table;
  std::string_view condition;  // empty: none
};

// Table names and conditions are fixed here, never taken from input.
constexpr SummaryTable kSummaryTables[] = {
    {"yard_quotes", "yard_quotes", ""},
    {"work_orders", "work_orders", ""},
    {"task_assignments", "task_assignments", ""},
    {"timesheets", "timesheets", ""},
    {"lifting_bookings", "equipment_bookings", ""},
    {"rental_units", "rental_units", ""},
    {"rental_bookings", "rental_bookings", ""},
    {"online_bookings", "online_bookings", ""},
    {"sensor_devices", "sensor_devices", ""},
    {"open_sensor_alerts", "sensor_alerts", "status = 'open'"},
};

constexpr SummaryTable kOccupancyTables[] = {
    {"allocations", "allocations", ""},
    {"berth_occupancies", "berth_occupancies", ""},
    {"cell_occupancies", "cell_occupancies", ""},
    {"land_occupancies", "land_occupancies", ""},
};

// The parentheses keep the OR together beside the marina filter. In a plain AND chain without
// them, AND would bind tighter and deposits of other marinas would count too. A goodwill payment
// that is also a deposit counts once.
constexpr SummaryTable kMoneyTables[] = {
    {"demo_payments", "payments", "(source = 'goodwill' OR kind = 'deposit')"},
    {"cash_sessions", "cash_sessions", ""},
    {"fiscal_documents", "fiscal_documents", ""},
    {"reminder_items", "reminder_items", ""},
};

// Entries of one section stand next to each other in the array, so the results come out grouped.
// The contracts table appears three times, split by kind; a contract of a fourth kind would be in
// none of the three counts.
struct ContentTable {
  std::string_view section;
  SummaryTable table;
};

constexpr std::string_view kHarbour = "harbour and registry";
constexpr std::string_view kContracts = "contracts and occupancy";
constexpr std::string_view kRights = "berth rights and fees";
constexpr std::string_view kDocuments = "documents and messages";
constexpr std::string_view kMoney = "charges, payments and cash";
constexpr std::string_view kOperations = "yard, rental, online booking and sensors";

// Table names and conditions are fixed here, never taken from input.
constexpr ContentTable kContentTables[] = {
    {kHarbour, {"maps", "maps", ""}},
    {kHarbour, {"berths", "berths", ""}},
    {kHarbour, {"customers", "customers", ""}},
    {kHarbour, {"boats", "vessels", ""}},
    {kHarbour, {"customer and boat documents", "documents", ""}},
    {kHarbour, {"items", "items", ""}},
    {kHarbour, {"price lists", "price_lists", ""}},
    {kHarbour, {"price rules", "price_rules", ""}},
    {kContracts, {"mooring contracts", "contracts", "kind = 'mooring'"}},
    {kContracts, {"storage contracts", "contracts", "kind = 'storage'"}},
    {kContracts, {"transits", "contracts", "kind = 'transit'"}},
    {kContracts, {"charter contracts", "charter_contracts", ""}},
    {kContracts, {"quotes", "quotes", ""}},
    {kContracts, {"inquiries", "inquiries", ""}},
    {kContracts, {"allocations", "allocations", ""}},
    {kContracts, {"releases", "releases", ""}},
    {kContracts, {"presences", "presences", ""}},
    {kContracts, {"instalments", "installments", ""}},
    {kContracts, {"renewal campaigns", "renewal_campaigns", ""}},
    {kContracts, {"renewal proposals", "renewal_proposals", ""}},
    {kContracts, {"addenda", "contract_addenda", ""}},
    {kContracts, {"waiting list entries", "waitlist_entries", ""}},
    {kRights, {"berth rights", "berth_rights", ""}},
    {kRights, {"management mandates", "management_mandates", ""}},
    {kRights, {"right transfers", "right_transfers", ""}},
    {kRights, {"management fee runs", "management_fee_runs", ""}},
    {kRights, {"thousandths tables", "millesimal_tables", ""}},
    {kRights, {"common charge runs", "common_charge_runs", ""}},
    {kRights, {"holder instalments", "holder_installments", ""}},
    {kDocuments, {"templates", "templates", ""}},
    {kDocuments, {"generated documents", "generated_documents", ""}},
    {kDocuments, {"communications", "comm_campaigns", ""}},
    {kDocuments, {"deadlines", "deadlines", ""}},
    {kMoney, {"charges", "charges", ""}},
    {kMoney, {"charge exports", "charge_exports", ""}},
    {kMoney, {"payments", "payments", ""}},
    {kMoney, {"refunds", "refunds", ""}},
    {kMoney, {"cash sessions", "cash_sessions", ""}},
    {kMoney, {"fiscal documents", "fiscal_documents", ""}},
    {kMoney, {"payment requests", "payment_requests", ""}},
    {kMoney, {"reminders", "reminder_items", ""}},
    {kMoney, {"dunning exclusions", "dunning_exclusions", ""}},
    {kOperations, {"yard quotes", "yard_quotes", ""}},
    {kOperations, {"work orders", "work_orders", ""}},
    {kOperations, {"task assignments", "task_assignments", ""}},
    {kOperations, {"timesheets", "timesheets", ""}},
    {kOperations, {"lifting bookings", "equipment_bookings", ""}},
    {kOperations, {"utility meters", "utility_meters", ""}},
    {kOperations, {"rental boats", "rental_units", ""}},
    {kOperations, {"rental bookings", "rental_bookings", ""}},
    {kOperations, {"online bookings", "online_bookings", ""}},
    {kOperations, {"sensors", "sensor_devices", ""}},
    {kOperations, {"open sensor alerts", "sensor_alerts", "status = 'open'"}},
};

// Every table listed above needs a marina_id column, because the filter is added to each count.
// The open_sensor_alerts entry, for example, counts the sensor_alerts rows with this marina_id and
// status 'open'.
int64_t CountRows(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  const SummaryTable& t) {
  Statement s;
  // SQL cannot take a table name as a bound parameter, so it is joined into the text; this is why
  // the entries must stay constants.
  s.Add("SELECT COUNT(*) FROM " + std::string(t.table));
  s.Where("marina_id = ?", {scope.ID()});
  if (!t.condition.empty()) s.Where(t.condition);
  auto row = runner.QueryRow(ctx, s);
  return row ? row->Int(0) : 0;
}

// N is deduced from the array, so an array can grow without a size being passed along, and the
// result has exactly N entries.
template <size_t N>
std::vector<LabeledCount> CountTables(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, const SummaryTable (&tables)[N]) {
  std::vector<LabeledCount> out;
  out.reserve(N);
  for (const SummaryTable& t : tables) {
    out.push_back({std::string(t.label), CountRows(ctx, runner, scope, t)});
  }
  return out;
}

}  // namespace

// The counts are separate statements, so unless the caller's runner holds them in one snapshot,
// rows written in between can show in later counts and not in earlier ones.
std::vector<ContentCount> DemoContentCounts(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope) {
  std::vector<ContentCount> out;
  out.reserve(std::size(kContentTables));
  for (const ContentTable& t : kContentTables) {
    out.push_back({std::string(t.section), std::string(t.table.label),
                   CountRows(ctx, runner, scope, t.table)});
  }
  return out;
}

std::vector<LabeledCount> DemoSummaryCounts(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope) {
  return CountTables(ctx, runner, scope, kSummaryTables);
}

int64_t CountMoneyRows(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view label) {
  for (const SummaryTable& t : kMoneyTables) {
    if (t.label != label) continue;
    // A one-element array lets CountTables do the work; its result then has one entry, so at(0)
    // cannot fail.
    const SummaryTable one[1] = {t};
    return CountTables(ctx, runner, scope, one).at(0).count;
  }
  // Throwing keeps a misspelt label from passing for a count of 0.
  throw Error("demo reads: unknown count " + std::string(label));
}

std::optional<std::pair<std::string, int64_t>> FirstTerminationToCharge(
    const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Statement s("SELECT id, version FROM contracts");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("status = 'terminated'");
  // A negative amount qualifies too, since only NULL and 0 are left out.
  s.Where("termination_amount_cents IS NOT NULL AND termination_amount_cents <> 0");
  // The order makes the choice repeatable: while the data stays the same, each call returns the
  // same contract.
  s.Add(" ORDER BY id LIMIT 1");
  auto row = runner.QueryRow(ctx, s);
  if (!row) return std::nullopt;
  return std::pair(row->Text(0), row->Int(1));
}

std::vector<std::string> LiveCustomerIDs(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, bool without_merged,
                                         int64_t limit) {
  Statement s("SELECT id FROM customers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("anonymized_at IS NULL");
  if (without_merged) s.Where("merged_into_id IS NULL");
  // The limit applies after the ordering, so a smaller limit gives the first part of what a larger
  // one gives.
  s.Add(" ORDER BY id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return r.Text(0); });
}

std::vector<std::string> CounterItemIDs(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, int64_t limit) {
  Statement s("SELECT id FROM items");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("active = ?", {true});
  s.Where("item_type IN ('product', 'service', 'utility')");
  s.Add(" ORDER BY code LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return r.Text(0); });
}

std::vector<LabeledCount> OccupancyRowCounts(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope) {
  return CountTables(ctx, runner, scope, kOccupancyTables);
}

// Not tied to a marina, unlike the reads above, so it takes no scope.
std::vector<OrganizationRef> AllOrganizationRefs(const Context& ctx, Runner& runner) {
  std::vector<OrganizationRef> out;
  for (const Row& row :
       runner.Query(ctx, "SELECT CAST(id AS TEXT), name FROM organizations ORDER BY id")) {
    out.push_back({row.Text(0), row.Text(1)});
  }
  return out;
}

namespace {

// Counterpart of CountRows for statements that bring their own filter and span marinas.
int64_t DemoCount(const Context& ctx, Runner& runner, const Statement& s) {
  auto row = runner.QueryRow(ctx, s);
  return row ? row->Int(0) : 0;
}

}  // namespace

// Because the comparison is between texts, a malformed org_id does not fail a cast; it equals no
// row, so every organization is counted.
int64_t CountOrganizationsBesides(const Context& ctx, Runner& runner, std::string_view org_id) {
  return DemoCount(ctx, runner,
                   Statement("SELECT COUNT(*) FROM organizations WHERE CAST(id AS TEXT) <> ?",
                             {std::string(org_id)}));
}

// The OR negates "organization and slug both match", so one difference is enough: the same slug
// under another organization counts, and so does another slug under this one.
int64_t CountMarinasBesides(const Context& ctx, Runner& runner, std::string_view org_id,
                            std::string_view slug) {
  return DemoCount(ctx, runner,
                   Statement("SELECT COUNT(*) FROM marinas WHERE CAST(organization_id AS TEXT) <> ? "
                             "OR slug <> ?",
                             {std::string(org_id), std::string(slug)}));
}

// Counts users, not memberships, so nobody counts twice. With one user only in org_id, one in
// org_id and another organization, and one in none, the result is 2. The NOT EXISTS part is needed
// for the last, for whom the second EXISTS finds no row.
int64_t CountUsersOutside(const Context& ctx, Runner& runner, std::string_view org_id) {
  return DemoCount(
      ctx, runner,
      Statement("SELECT COUNT(*) FROM users u WHERE NOT EXISTS (SELECT 1 FROM memberships m "
                "WHERE m.user_id = u.id) OR EXISTS (SELECT 1 FROM memberships m WHERE "
                "m.user_id = u.id AND CAST(m.organization_id AS TEXT) <> ?)",
                {std::string(org_id)}));
}

}  // namespace vorlo::store
