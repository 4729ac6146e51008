/*
 * Stores metered consumptions and the billings that charge them, and looks up who occupied a
 * metered resource and when. A pending consumption is claimed for a charge and billing, and goes
 * back to pending when that charge's rows are reopened. Each statement is bound to the marina of
 * the given scope, and lookups answer a malformed id without a query. Changes to a stored
 * consumption raise its version, so an edit based on an older copy is refused. No function opens a
 * transaction itself: callers that need several steps to hold together must pass a Runner that is
 * already inside one.
 */
#include "store/utility_consumptions.h"

#include <algorithm>
#include <utility>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/utility_rows.h"

namespace vorlo::store {
namespace {

// The order is shared by three places: this list, the numbered reads in ScanUtilityConsumption and
// the values in UtilityConsumptionValues. qty_milli, for example, is index 13 in all of them. A
// column added in the middle shifts every later index.
constexpr std::string_view kUtilityConsumptionColumns[] = {
    "id",          "marina_id",     "meter_id",      "from_reading_id", "to_reading_id",
    "share_key",   "contract_id",   "allocation_id", "customer_id",     "resource_type",
    "resource_id", "first_night",   "last_night",    "qty_milli",       "status",
    "charge_id",   "billing_id",    "exclude_reason", "version",        "created_at",
    "updated_at"};

// Rows per insert statement: 21 values each stay well below the engines' limits.
constexpr size_t kUtilityConsumptionChunk = 1000;

// InsertUtilityBilling lists its values in this same order.
constexpr std::string_view kUtilityBillingColumns[] = {
    "id", "marina_id", "contract_id", "kind", "run_on", "charge_id", "created_by_user_id",
    "created_at"};

// The values in UpdateUtilityConsumption follow this order. Charge and billing ids are left out on
// purpose of the edit path: only claiming and reopening change them.
constexpr std::string_view kUtilityConsumptionEditable[] = {
    "status", "contract_id", "customer_id", "qty_milli", "exclude_reason", "updated_at"};

UtilityConsumption ScanUtilityConsumption(const Row& r) {
  UtilityConsumption c;
  c.id = r.Text(0);
  c.marina_id = r.Text(1);
  c.meter_id = r.Text(2);
  c.from_reading_id = r.Text(3);
  c.to_reading_id = r.Text(4);
  c.share_key = r.Text(5);
  c.contract_id = r.Text(6);
  c.allocation_id = r.Text(7);
  c.customer_id = r.Text(8);
  c.resource_type = r.Text(9);
  c.resource_id = r.Text(10);
  c.first_night = r.DateAt(11);
  c.last_night = r.DateAt(12);
  c.qty_milli = r.Int(13);
  c.status = r.Text(14);
  c.charge_id = r.Text(15);
  c.billing_id = r.Text(16);
  c.exclude_reason = r.Text(17);
  c.version = r.Int(18);
  c.created_at = r.TimeAt(19);
  c.updated_at = r.TimeAt(20);
  return c;
}

// Optional fields go through OrNull so that an unset reference is stored as NULL. The "charge_id
// IS NULL" tests below depend on that, as they would not match an empty text.
std::vector<Value> UtilityConsumptionValues(const UtilityConsumption& c) {
  return {c.id,
          c.marina_id,
          c.meter_id,
          c.from_reading_id,
          c.to_reading_id,
          c.share_key,
          Value::OrNull(c.contract_id),
          Value::OrNull(c.allocation_id),
          Value::OrNull(c.customer_id),
          Value::OrNull(c.resource_type),
          Value::OrNull(c.resource_id),
          c.first_night,
          c.last_night,
          c.qty_milli,
          c.status,
          Value::OrNull(c.charge_id),
          Value::OrNull(c.billing_id),
          Value::OrNull(c.exclude_reason),
          c.version,
          UTC(c.created_at),
          UTC(c.updated_at)};
}

// Common start of the consumption reads. Callers add further conditions first and the ORDER BY
// last, since the text is built in call order.
Statement ConsumptionSelect(const MarinaScope& scope) {
  Statement s = Select(kUtilityConsumptionColumns, "utility_consumptions");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

}  // namespace

std::vector<UtilityConsumption> ConsumptionsOfMeter(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope,
                                                    std::string_view meter_id) {
  if (!ValidID(meter_id)) return {};
  Statement s = ConsumptionSelect(scope);
  s.Where("meter_id = ?", {meter_id});
  // Several shares can begin on the same night; the id settles their order so that repeated reads
  // agree.
  s.Add(" ORDER BY first_night, id");
  return internal::QueryAll(ctx, runner, s, ScanUtilityConsumption);
}

// Also changes the caller's rows: the marina is overwritten with the scope's, a version of 0
// becomes 1 and times are turned to UTC. Ids must already be set. An empty list sends nothing. If
// a later batch fails, earlier ones stay written unless the caller's transaction is rolled back.
void InsertUtilityConsumptions(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::vector<UtilityConsumption>& rows) {
  std::string marks = "(?";
  // Counting starts at 1 because the opening text already holds the first mark. Taking the count
  // from the column list keeps marks and columns in step.
  for (size_t i = 1; i < std::size(kUtilityConsumptionColumns); ++i) marks += ", ?";
  marks += ")";
  // One statement per recomputation in practice; a huge batch is cut so that no statement
  // passes the engines' limit on bound values (SQLite's 32766).
  for (size_t i = 0; i < rows.size(); i += kUtilityConsumptionChunk) {
    // With 2500 rows the batches are 0 to 999, 1000 to 1999 and 2000 to 2499. A full batch binds
    // 1000 × 21 = 21000 values, under the limit of 32766.
    size_t end = std::min(rows.size(), i + kUtilityConsumptionChunk);
    Statement s("INSERT INTO utility_consumptions (" + ColumnList(kUtilityConsumptionColumns) +
                ") VALUES ");
    for (size_t j = i; j < end; ++j) {
      UtilityConsumption& c = rows[j];
      c.marina_id = scope.ID();
      if (c.version == 0) c.version = 1;
      c.created_at = UTC(c.created_at);
      c.updated_at = UTC(c.updated_at);
      // Marks and arguments are added row by row in the same order, with a comma before each group
      // but the batch's first.
      s.Add(j == i ? marks : ", " + marks);
      std::vector<Value> v = UtilityConsumptionValues(c);
      s.AddArgs(v);
    }
    runner.Exec(ctx, s);
  }
}

// Deletes all the given rows or throws a version mismatch. The check comes after the delete: with
// two ids of which one is charged, the other is already gone when the error is thrown. The caller
// therefore needs a transaction that is rolled back on the error.
void DeleteOpenUtilityConsumptions(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  // A repeated id is one row: count each id once, or the check below fails on a sound list.
  std::vector<std::string> unique = ids;
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  // Malformed ids are left out of the statement but still count in unique, so a single one makes
  // the final check fail. If none is valid, deleted stays 0 and the check fails too.
  std::vector<std::string> valid = ValidIDs(unique);
  int64_t deleted = 0;
  if (!valid.empty()) {
    Statement d = Delete("utility_consumptions");
    d.Where("marina_id = ?", {scope.ID()});
    d.Where("id IN (?)", {internal::IDList(valid)});
    d.Where("status NOT IN ('charged', 'excluded')");
    deleted = runner.Exec(ctx, d).rows_affected;
  }
  // A row that a charging run claimed or the office excluded meanwhile (or that is gone)
  // means the recomputation worked on a stale picture.
  if (deleted != static_cast<int64_t>(unique.size())) throw Error(kErrVersionMismatch);
}

UtilityConsumption GetUtilityConsumption(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view id) {
  // A malformed id cannot belong to a row, so it gets the same error as an unknown one.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = ConsumptionSelect(scope);
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanUtilityConsumption);
}

// Saves only the editable fields; changes to other members of row, such as its nights, are not
// written. row.updated_at is set before the statement runs and so changes even when the update is
// refused.
void UpdateUtilityConsumption(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              UtilityConsumption& row, int64_t expected_version, Time now) {
  if (!ValidID(row.id)) throw Error(kErrNotFound);
  row.updated_at = UTC(now);
  Statement u = Update("utility_consumptions", kUtilityConsumptionEditable,
                       {row.status, Value::OrNull(row.contract_id),
                        Value::OrNull(row.customer_id), row.qty_milli,
                        Value::OrNull(row.exclude_reason), row.updated_at});
  // This extends the SET list and must come before the first Where. A row at version 3 is stored
  // as version 4, so a second writer who still expects 3 matches nothing.
  u.Add(", version = version + 1");
  u.Where("marina_id = ?", {scope.ID()});
  u.Where("id = ?", {row.id});
  u.Where("version = ?", {expected_version});
  // A charged row belongs to its charge and is frozen.
  u.Where("status <> 'charged'");
  // No match can mean a missing row, another version or a charged row. The lambda reads the row
  // again, which lets a missing one be told apart from the rest.
  internal::ExpectVersioned(ctx, runner, u, expected_version, row.version,
                            [&] { GetUtilityConsumption(ctx, runner, scope, row.id); });
}

// Pages by id: the cursor holds the last id seen and the next page starts just above it. Rows
// added meanwhile with other ids therefore do not shift the pages, as an offset would.
Page<UtilityConsumption> ListUtilityConsumptions(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 const UtilityConsumptionFilter& filter,
                                                 int64_t limit) {
  std::string after = DecodeCursor(filter.cursor);
  int n = ClampLimit(limit);
  // A malformed filter id can match no row, so the answer is an empty page and not an error.
  if ((!filter.contract_id.empty() && !ValidID(filter.contract_id)) ||
      (!filter.meter_id.empty() && !ValidID(filter.meter_id))) {
    return {};
  }
  Statement s = ConsumptionSelect(scope);
  if (!filter.status.empty()) s.Where("status = ?", {filter.status});
  if (!filter.contract_id.empty()) s.Where("contract_id = ?", {filter.contract_id});
  if (!filter.meter_id.empty()) s.Where("meter_id = ?", {filter.meter_id});
  // The kind is stored on the meter, not on the consumption, hence the subquery.
  if (!filter.kind.empty()) {
    s.Where("meter_id IN (SELECT m.id FROM utility_meters AS m WHERE m.marina_id = ? AND "
            "m.kind = ?)",
            {scope.ID(), filter.kind});
  }
  // The two bounds test for overlap, so they are crossed: from against the last night, to against
  // the first. A row for nights 10 to 20 is found for 15 to 30 and for 20 to 20, but not from 21
  // on. Either bound may be left out.
  if (!filter.from.IsZero()) s.Where("last_night >= ?", {filter.from});
  if (!filter.to.IsZero()) s.Where("first_night <= ?", {filter.to});
  if (!after.empty()) s.Where("id > ?", {after});
  // One row more than the page size is read so that PageOf can tell whether another page follows:
  // for a limit of 50, up to 51 rows.
  s.Add(" ORDER BY id LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanUtilityConsumption), n,
                &UtilityConsumption::id);
}

// Uses the same status and charge conditions as ClaimConsumptions, so the rows listed here are the
// ones a claim can take, provided nothing changes in between.
std::vector<UtilityConsumption> PendingConsumptionsOfContract(const Context& ctx, Runner& runner,
                                                              const MarinaScope& scope,
                                                              std::string_view contract_id) {
  if (!ValidID(contract_id)) return {};
  Statement s = ConsumptionSelect(scope);
  s.Where("contract_id = ?", {contract_id});
  s.Where("status = 'pending'");
  s.Where("charge_id IS NULL");
  s.Add(" ORDER BY first_night, id");
  return internal::QueryAll(ctx, runner, s, ScanUtilityConsumption);
}

std::vector<std::string> ContractsWithPendingConsumptions(const Context& ctx, Runner& runner,
                                                          const MarinaScope& scope) {
  std::vector<std::string> out;
  // ORDER BY uses the alias and so sorts the text form. PostgreSQL requires the sort expression of
  // a SELECT DISTINCT to be in its select list.
  runner.QueryEach(ctx,
                   "SELECT DISTINCT CAST(contract_id AS TEXT) AS contract_id FROM "
                   "utility_consumptions WHERE marina_id = ? AND status = 'pending' AND "
                   "contract_id IS NOT NULL ORDER BY contract_id",
                   std::vector<Value>{scope.ID()}, [&](const Row& r) { out.push_back(r.Text(0)); });
  return out;
}

// Returns how many rows were really claimed, and the caller has to compare that with what it asked
// for. Given three ids of which one is excluded, the result is 2 and no error. Malformed ids are
// dropped in the same silent way.
int64_t ClaimConsumptions(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          const std::vector<std::string>& ids, std::string_view charge_id,
                          std::string_view billing_id, Time now) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return 0;
  // No version test: the status and charge conditions make a row claimable exactly once.
  Statement u(
      "UPDATE utility_consumptions SET status = 'charged', charge_id = ?, billing_id = ?, "
      "updated_at = ?, version = version + 1",
      {charge_id, billing_id, UTC(now)});
  u.Where("marina_id = ?", {scope.ID()});
  u.Where("id IN (?)", {internal::IDList(valid)});
  u.Where("status = 'pending'");
  u.Where("charge_id IS NULL");
  return runner.Exec(ctx, u).rows_affected;
}

// Undoes a claim and returns the ids of the rows set back to pending, which ClaimConsumptions can
// then take again. The list is empty for a malformed charge id or a charge without charged rows.
std::vector<std::string> ReopenConsumptionsOfCharge(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope,
                                                    std::string_view charge_id, Time now) {
  std::vector<std::string> ids;
  if (!ValidID(charge_id)) return ids;
  // The ids are collected before the update because it clears charge_id; afterwards the rows could
  // no longer be found by their charge.
  runner.QueryEach(ctx,
                   "SELECT CAST(id AS TEXT) AS id FROM utility_consumptions WHERE marina_id = ? "
                   "AND charge_id = ? AND status = 'charged' ORDER BY id",
                   std::vector<Value>{scope.ID(), charge_id},
                   [&](const Row& r) { ids.push_back(r.Text(0)); });
  if (ids.empty()) return ids;
  Statement u(
      "UPDATE utility_consumptions SET status = 'pending', charge_id = NULL, billing_id = NULL, "
      "updated_at = ?, version = version + 1",
      {UTC(now)});
  u.Where("marina_id = ?", {scope.ID()});
  u.Where("id IN (?)", {internal::IDList(ids)});
  runner.Exec(ctx, u);
  return ids;
}

// Sets the marina and the UTC time on the caller's object, while the id must already be there. A
// billing without a charge or a creator is stored with NULL in that column.
void InsertUtilityBilling(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          UtilityBilling& billing) {
  billing.marina_id = scope.ID();
  billing.created_at = UTC(billing.created_at);
  runner.Exec(ctx, Insert("utility_billings", kUtilityBillingColumns,
                          {billing.id, billing.marina_id, billing.contract_id, billing.kind,
                           billing.run_on, Value::OrNull(billing.charge_id),
                           Value::OrNull(billing.created_by_user_id), billing.created_at}));
}

// Finds active allocations that share at least one night with from to to, both ends included. The
// dates returned are those of the whole stay: one from night 1 to 30 comes back as 1 and 30 even
// when 10 to 15 was asked for, so callers must cut it to their window.
std::vector<MeterOccupant> MeterOccupants(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          std::string_view resource_type,
                                          std::string_view resource_id, calendar::Date from,
                                          calendar::Date to) {
  if (!ValidID(resource_id)) return {};
  // The left joins keep allocations without a contract line, and COALESCE turns their missing
  // contract fields into empty texts. MeterOccupant is filled by position, so the select order
  // must match its members.
  Statement s(
      "SELECT CAST(a.id AS TEXT), a.kind, COALESCE(CAST(a.vessel_id AS TEXT), ''), "
      "a.first_night, a.last_night, COALESCE(CAST(c.id AS TEXT), ''), COALESCE(c.kind, ''), "
      "COALESCE(CAST(c.customer_id AS TEXT), ''), "
      "COALESCE(CAST(c.billing_customer_id AS TEXT), '') FROM allocations AS a "
      "LEFT JOIN contract_lines AS l ON l.id = a.contract_line_id AND l.marina_id = a.marina_id "
      "LEFT JOIN contracts AS c ON c.id = l.contract_id AND c.marina_id = a.marina_id");
  s.Where("a.marina_id = ?", {scope.ID()});
  s.Where("a.resource_type = ?", {resource_type});
  s.Where("a.resource_id = ?", {resource_id});
  s.Where("a.status = 'active'");
  s.Where("a.kind IN ('contract', 'transit', 'owner')");
  s.Where("a.last_night >= ?", {from});
  s.Where("a.first_night <= ?", {to});
  s.Add(" ORDER BY a.first_night, a.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return MeterOccupant{r.Text(0),    r.Text(1), r.Text(2), r.DateAt(3), r.DateAt(4),
                         r.Text(5),    r.Text(6), r.Text(7), r.Text(8)};
  });
}

// Gives one entry per allocation and night, both bounds included, ordered so that the nights of
// one allocation stand together.
std::vector<OccupiedNight> OccupiedNights(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          std::string_view resource_type,
                                          std::string_view resource_id, calendar::Date from,
                                          calendar::Date to) {
  if (!ValidID(resource_id)) return {};
  // Fixed texts only: the resource type picks one of three nightly tables.
  std::string_view table = "berth_occupancies", column = "berth_id";
  // Any other resource type, even an unknown one, is looked up in the berth table.
  if (resource_type == "dynamic_area") {
    table = "cell_occupancies";
    column = "area_id";
  } else if (resource_type == "land_resource") {
    table = "land_occupancies";
    column = "resource_id";
  }
  // Table and column names cannot be bound as values, so they are joined into the text, while ids
  // and dates stay bound. DISTINCT merges repeated rows: an allocation with three rows on each of
  // two nights gives two entries, not six.
  Statement s("SELECT DISTINCT CAST(o.allocation_id AS TEXT) AS allocation_id, o.night FROM " +
              std::string(table) + " AS o");
  s.Where("o.marina_id = ?", {scope.ID()});
  s.Where("o." + std::string(column) + " = ?", {resource_id});
  s.Where("o.night >= ?", {from});
  s.Where("o.night <= ?", {to});
  s.Add(" ORDER BY allocation_id, o.night");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return OccupiedNight{r.Text(0), r.DateAt(1)};
  });
}

// Takes the latest last night over all lines of the contract: with active allocations ending on 31
// May and 30 September it returns 30 September. A malformed id, or a contract without active
// allocations, gives a default date that the caller must test for.
calendar::Date LastNightOfContract(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view contract_id) {
  if (!ValidID(contract_id)) return {};
  auto row = runner.QueryRow(
      ctx,
      "SELECT allocation.last_night FROM allocations AS allocation WHERE allocation.marina_id = "
      "? AND allocation.status = 'active' AND allocation.contract_line_id IN (SELECT l.id FROM "
      "contract_lines AS l WHERE l.marina_id = ? AND l.contract_id = ?) ORDER BY "
      "allocation.last_night DESC LIMIT 1",
      {scope.ID(), scope.ID(), contract_id});
  return row ? row->DateAt(0) : calendar::Date{};
}

// Tells whether an instalment charge was issued for the contract on exactly this day, and when it
// falls due. Corrections and cancelled charges do not count, so cancelling the only one makes the
// answer negative again.
InstallmentIssued InstallmentChargeIssued(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view contract_id,
                                          calendar::Date day) {
  if (!ValidID(contract_id)) return {};
  // Several charges may match; the earliest due date wins, so 10 July is returned ahead of 31
  // July.
  auto row = runner.QueryRow(
      ctx,
      "SELECT due_on FROM charges WHERE marina_id = ? AND contract_id = ? AND origin_type = "
      "'installment' AND issued_on = ? AND corrects_charge_id IS NULL AND payment_status <> "
      "'cancelled' ORDER BY due_on LIMIT 1",
      {scope.ID(), contract_id, day});
  if (!row) return {};
  // The flag is what separates a found charge from the default result, so callers should test it
  // before using the date.
  return {row->DateAt(0), true};
}

}  // namespace vorlo::store
