/*
 * Moves contracts, their lines and their allocations between rows and structs, and holds the
 * queries that look them up, page through them and pick out those a job has to act on. Column
 * lists, value lists and scanners are tied together by position alone. Functions given a
 * MarinaScope filter by its marina, so another marina's id behaves like an unknown one, and
 * malformed ids are turned away before they reach SQL. Changes to a contract are split between
 * UpdateContract, which tests and raises the version, and SetContractM4, which does neither. No
 * state is kept between calls, so atomicity across statements depends on the runner passed in.
 */
#include "store/contracts.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/occupancy_reads.h"
#include "store/search.h"

namespace vorlo::store {
namespace {

// ContractValues and ScanContract follow this order of 48 columns. A column has to be added at the
// same place in all three, since a shift between two text columns would raise no error.
constexpr std::string_view kContractColumnNames[] = {
    "id",
    "marina_id",
    "kind",
    "term",
    "number",
    "year",
    "status",
    "customer_id",
    "billing_customer_id",
    "vessel_id",
    "starts_on",
    "ends_on",
    "channel",
    "quote_id",
    "price_list_id",
    "price_snapshot",
    "engine_version",
    "total_cents",
    "deposit_cents",
    "policy",
    "expected_arrival_time",
    "expected_departure_time",
    "notes",
    "hold_lost",
    "activated_at",
    "signed_on_paper",
    "confirmed_at",
    "confirmed_by_user_id",
    "confirmation_source",
    "confirmation_ref",
    "pay_at_departure",
    "cancelled_at",
    "cancel_reason",
    "terminated_on",
    "terminate_reason",
    "signed_at",
    "signed_document_id",
    "signature_request_id",
    "suspended_at",
    "suspend_reason",
    "renewed_at",
    "termination_amount_cents",
    "installment_plan_version",
    "charter",
    "created_by_user_id",
    "version",
    "created_at",
    "updated_at"};

// The order is shared with ScanContractLine, which uses the fixed indexes 0 to 11, and with the
// values built in InsertContractLines.
constexpr std::string_view kContractLineColumns[] = {
    "id",           "marina_id",     "contract_id", "seq",          "line_kind",  "item_id",
    "resource_type", "resource_id",  "qty_milli",   "amount_cents", "created_at", "updated_at"};

// The columns UpdateContract writes, in this order; everything else is fixed at insert or
// belongs to SetContractM4.
constexpr std::string_view kContractUpdateColumns[] = {
    "status",         "customer_id",          "billing_customer_id",   "starts_on",
    "ends_on",        "price_list_id",        "price_snapshot",        "engine_version",
    "total_cents",    "deposit_cents",        "policy",                "expected_arrival_time",
    "expected_departure_time", "notes",       "hold_lost",             "activated_at",
    "signed_on_paper", "confirmed_at",        "confirmed_by_user_id",  "confirmation_source",
    "confirmation_ref", "pay_at_departure",   "cancelled_at",          "cancel_reason",
    "terminated_on",  "terminate_reason",     "updated_at"};

// Shares no column with kContractUpdateColumns, so neither writer can overwrite what the other one
// stores. Note that vessel_id belongs here: changing it in a struct and calling UpdateContract has
// no effect on the row.
constexpr std::string_view kContractM4Columns[] = {
    "vessel_id",  "signed_at",      "signed_document_id",       "signature_request_id",
    "suspended_at", "suspend_reason", "renewed_at",             "termination_amount_cents",
    "installment_plan_version", "charter"};

// Values in the order of kContractColumnNames. OrNull is used where an empty value stands for no
// value, as for an unset customer or time. The reasons differ: an empty cancel_reason or
// terminate_reason is written as it stands, an empty suspend_reason goes through OrNull.
std::vector<Value> ContractValues(const Contract& c) {
  return {c.id,
          c.marina_id,
          c.kind,
          Value::OrNull(c.term),
          c.number,
          c.year,
          c.status,
          Value::OrNull(c.customer_id),
          Value::OrNull(c.billing_customer_id),
          c.vessel_id,
          c.starts_on,
          c.ends_on,
          c.channel,
          Value::OrNull(c.quote_id),
          Value::OrNull(c.price_list_id),
          c.price_snapshot,
          c.engine_version,
          c.total_cents,
          c.deposit_cents,
          c.policy,
          Value::OrNull(c.expected_arrival_time),
          Value::OrNull(c.expected_departure_time),
          c.notes,
          c.hold_lost,
          Value::OrNull(c.activated_at),
          c.signed_on_paper,
          Value::OrNull(c.confirmed_at),
          Value::OrNull(c.confirmed_by_user_id),
          Value::OrNull(c.confirmation_source),
          Value::OrNull(c.confirmation_ref),
          c.pay_at_departure,
          Value::OrNull(c.cancelled_at),
          c.cancel_reason,
          c.terminated_on,
          c.terminate_reason,
          Value::OrNull(c.signed_at),
          Value::OrNull(c.signed_document_id),
          Value::OrNull(c.signature_request_id),
          Value::OrNull(c.suspended_at),
          Value::OrNull(c.suspend_reason),
          Value::OrNull(c.renewed_at),
          Value(c.termination_amount_cents),
          c.installment_plan_version,
          c.charter,
          Value::OrNull(c.created_by_user_id),
          c.version,
          c.created_at,
          c.updated_at};
}

ContractLine ScanContractLine(const Row& r) {
  ContractLine l;
  l.id = r.Text(0);
  l.marina_id = r.Text(1);
  l.contract_id = r.Text(2);
  l.seq = r.Int(3);
  l.line_kind = r.Text(4);
  l.item_id = r.Text(5);
  l.resource_type = r.Text(6);
  l.resource_id = r.Text(7);
  l.qty_milli = r.Int(8);
  l.amount_cents = r.Int(9);
  l.created_at = r.TimeAt(10);
  l.updated_at = r.TimeAt(11);
  return l;
}

// The common body of GetContract and LockContract, which differ only in the lock flag.
Contract ReadContract(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, bool lock) {
  // A malformed id cannot belong to a row, so it gets the same answer as an unknown one instead of
  // a type error from PostgreSQL.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kContractColumns, "contracts");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // SQLite has no FOR UPDATE clause, so there the locking read is a plain one. On PostgreSQL the
  // row lock lasts until the transaction ends.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return ScanContract(r); });
}

}  // namespace

const Columns kContractColumns = kContractColumnNames;

// Reads a contract whose columns begin at index `at`, so a joined query may select others before
// them. With `at` 3 the id comes from index 3 and updated_at from 50. The index advances by one
// with each assignment, so these lines must stay in the order of the column list; dropping one
// shifts all that follow.
Contract ScanContract(const Row& r, size_t at) {
  Contract c;
  size_t i = at;
  c.id = r.Text(i++);
  c.marina_id = r.Text(i++);
  c.kind = r.Text(i++);
  c.term = r.Text(i++);
  c.number = r.Int(i++);
  c.year = r.Int(i++);
  c.status = r.Text(i++);
  c.customer_id = r.Text(i++);
  c.billing_customer_id = r.Text(i++);
  c.vessel_id = r.Text(i++);
  c.starts_on = r.DateAt(i++);
  c.ends_on = r.DateAt(i++);
  c.channel = r.Text(i++);
  c.quote_id = r.Text(i++);
  c.price_list_id = r.Text(i++);
  c.price_snapshot = r.JsonAt(i++);
  c.engine_version = r.Int(i++);
  c.total_cents = r.Int(i++);
  c.deposit_cents = r.Int(i++);
  c.policy = r.JsonAt(i++);
  c.expected_arrival_time = r.Text(i++);
  c.expected_departure_time = r.Text(i++);
  c.notes = r.Text(i++);
  c.hold_lost = r.Bool(i++);
  c.activated_at = r.TimeAt(i++);
  c.signed_on_paper = r.Bool(i++);
  c.confirmed_at = r.TimeAt(i++);
  c.confirmed_by_user_id = r.Text(i++);
  c.confirmation_source = r.Text(i++);
  c.confirmation_ref = r.Text(i++);
  c.pay_at_departure = r.Bool(i++);
  c.cancelled_at = r.TimeAt(i++);
  c.cancel_reason = r.Text(i++);
  c.terminated_on = r.DateAt(i++);
  c.terminate_reason = r.Text(i++);
  c.signed_at = r.TimeAt(i++);
  c.signed_document_id = r.Text(i++);
  c.signature_request_id = r.Text(i++);
  c.suspended_at = r.TimeAt(i++);
  c.suspend_reason = r.Text(i++);
  c.renewed_at = r.TimeAt(i++);
  // Kept optional so that NULL, no amount set, stays distinct from an amount of 0.
  c.termination_amount_cents = r.OptInt(i++);
  c.installment_plan_version = r.Int(i++);
  c.charter = r.Bool(i++);
  c.created_by_user_id = r.Text(i++);
  c.version = r.Int(i++);
  c.created_at = r.TimeAt(i++);
  c.updated_at = r.TimeAt(i++);
  return c;
}

namespace internal {

// Builds one INSERT with a group of placeholders per row: three columns and two rows give "VALUES
// (?, ?, ?), (?, ?, ?)" and six arguments, row after row. There must be at least one row, or the
// SQL ends after VALUES, and each row needs exactly one value per column, in column order. The
// number of parameters is rows times columns, which has to stay within the engine's limit.
Statement InsertRows(std::string_view table, Columns columns,
                     const std::vector<std::vector<Value>>& rows) {
  std::string group = "(";
  for (size_t i = 0; i < columns.size(); ++i) group += i == 0 ? "?" : ", ?";
  group += ")";
  std::string sql = "INSERT INTO ";
  sql += table;
  sql += " (" + ColumnList(columns) + ") VALUES ";
  Statement s(sql);
  for (size_t i = 0; i < rows.size(); ++i) {
    s.Add(i == 0 ? group : ", " + group);
    s.AddArgs(rows[i]);
  }
  return s;
}

}  // namespace internal

// Takes no scope: the marina is the one in the struct, and the version and times are stored as
// given.
void InsertContract(const Context& ctx, Runner& runner, const Contract& c) {
  internal::InsertUnique(ctx, runner, Insert("contracts", kContractColumns, ContractValues(c)));
}

Contract GetContract(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id) {
  return ReadContract(ctx, runner, scope, id, false);
}

// Meant for a transaction that reads a contract, decides, and then writes it: on PostgreSQL
// another locking reader or writer of the row waits until that transaction is over.
Contract LockContract(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id) {
  return ReadContract(ctx, runner, scope, id, true);
}

// Unknown, malformed and other marinas' ids are left out without an error, and the statement sorts
// by id, not by the order asked for. Match the results by id, not by position.
std::vector<Contract> ContractsByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = Select(kContractColumns, "contracts");
        s.Where("marina_id = ?", {scope.ID()});
        s.Where("id IN (?)", {list});
        s.Add(" ORDER BY id");
        return s;
      },
      [](const Row& r) { return ScanContract(r); });
}

// Saves under an optimistic version test. If two callers both read version 4, the first write
// makes it 5 and the second matches no row. The columns are written from the struct whether
// changed or not, so it should come from a read at the expected version. updated_at is stored as
// the caller set it.
void UpdateContract(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected, Contract& c) {
  Statement s = Update(
      "contracts", kContractUpdateColumns,
      {c.status, Value::OrNull(c.customer_id), Value::OrNull(c.billing_customer_id), c.starts_on,
       c.ends_on, Value::OrNull(c.price_list_id), c.price_snapshot, c.engine_version,
       c.total_cents, c.deposit_cents, c.policy, Value::OrNull(c.expected_arrival_time),
       Value::OrNull(c.expected_departure_time), c.notes, c.hold_lost,
       Value::OrNull(c.activated_at), c.signed_on_paper, Value::OrNull(c.confirmed_at),
       Value::OrNull(c.confirmed_by_user_id), Value::OrNull(c.confirmation_source),
       Value::OrNull(c.confirmation_ref), c.pay_at_departure, Value::OrNull(c.cancelled_at),
       c.cancel_reason, c.terminated_on, c.terminate_reason, c.updated_at});
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {c.id});
  s.Where("version = ?", {expected});
  // Only the version is refreshed in the caller's struct, and only on success; after a failure it
  // still holds the old number.
  if (runner.Exec(ctx, s).rows_affected > 0) {
    c.version = expected + 1;
    return;
  }
  // Zero rows can mean a missing contract or a version that has moved on. This read tells them
  // apart by throwing in the first case, so getting past it leaves only the mismatch.
  GetContract(ctx, runner, scope, c.id);  // kErrNotFound for a missing row
  throw Error(kErrVersionMismatch);
}

// Writes its whole set of columns, so the struct must hold current values even for those not meant
// to change. The version is neither tested nor raised and updated_at is left alone, so a version
// read before this call still passes in UpdateContract afterwards. An id that matches no row is
// not reported.
void SetContractM4(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   const Contract& c) {
  Statement s = Update(
      "contracts", kContractM4Columns,
      {c.vessel_id, Value::OrNull(c.signed_at), Value::OrNull(c.signed_document_id),
       Value::OrNull(c.signature_request_id), Value::OrNull(c.suspended_at),
       Value::OrNull(c.suspend_reason), Value::OrNull(c.renewed_at),
       Value(c.termination_amount_cents), c.installment_plan_version, c.charter});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {c.id});
  runner.Exec(ctx, s);
}

// Lists contracts by descending id, one page at a time, with filters that combine by AND. Each
// page continues below an id and not at an offset, so contracts added between two requests neither
// repeat nor skip rows.
Page<Contract> ListContracts(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             int64_t limit, const ContractFilter& f, std::string_view cursor) {
  int lim = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  // A malformed id can match no contract, so the answer is an empty page; PostgreSQL would reject
  // it as a UUID.
  if (!f.customer_id.empty() && !ValidID(f.customer_id)) return {};
  if (!f.vessel_id.empty() && !ValidID(f.vessel_id)) return {};
  Statement s("SELECT " + ColumnList(kContractColumns, "contract") + " FROM contracts AS contract");
  // Pages walk the primary key backwards and stop after limit + 1 rows; SQLite would rather
  // take an index led by marina_id and sort the whole marina for every page: the unary plus
  // keeps it off those indexes.
  s.Where(IsPostgres(runner) ? "contract.marina_id = ?" : "+contract.marina_id = ?", {scope.ID()});
  if (!f.kind.empty()) s.Where("contract.kind = ?", {f.kind});
  if (!f.status.empty()) s.Where("contract.status = ?", {f.status});
  if (!f.term.empty()) s.Where("contract.term = ?", {f.term});
  // Finds the customer in either role, whether the contract is theirs or merely billed to them.
  if (!f.customer_id.empty()) {
    s.Where("(contract.customer_id = ? OR contract.billing_customer_id = ?)",
            {f.customer_id, f.customer_id});
  }
  if (!f.vessel_id.empty()) s.Where("contract.vessel_id = ?", {f.vessel_id});
  // The end date is exclusive: a contract from 10 to 12 June is active on the 10th and 11th but
  // not on the 12th. The arrival bounds below look at starts_on alone and include both ends.
  if (f.active_on) {
    s.Where("contract.starts_on <= ? AND contract.ends_on > ?", {*f.active_on, *f.active_on});
  }
  if (f.arrival_from) s.Where("contract.starts_on >= ?", {*f.arrival_from});
  if (f.arrival_to) s.Where("contract.starts_on <= ?", {*f.arrival_to});
  if (!f.search.empty()) {
    // EXISTS instead of a join keeps it to one row per contract, which the page limit relies on.
    // The escape character named here must be the one LikePattern puts before wildcards in the
    // search text.
    constexpr std::string_view kVesselMatch =
        "EXISTS (SELECT 1 FROM vessels AS v WHERE v.id = contract.vessel_id AND "
        "v.marina_id = contract.marina_id AND v.search_text LIKE ? ESCAPE '!')";
    // The number widens the search instead of narrowing it: a contract matches by its vessel or by
    // its number. Without search text the number is ignored.
    if (f.number > 0) {
      s.Where("(" + std::string(kVesselMatch) + " OR contract.number = ?)",
              {LikePattern(f.search), f.number});
    } else {
      s.Where(kVesselMatch, {LikePattern(f.search)});
    }
  }
  // Strictly less, because the cursor names a row that was already handed out.
  if (!after.empty()) s.Where("contract.id < ?", {after});
  // The extra row shows whether more follow: with a limit of 20, a 21st row means there is another
  // page.
  s.Add(" ORDER BY contract.id DESC LIMIT ?", {lim + 1});
  auto rows = internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanContract(r); });
  return PageOf(std::move(rows), lim, &Contract::id);
}

// The marina is tested on the line as well as on the contract. When no line matches, the subquery
// yields NULL, which equals no id, so the outcome is the same not-found error as for a malformed
// id.
Contract ContractByLine(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view line_id) {
  if (!ValidID(line_id)) throw Error(kErrNotFound);
  Statement s = Select(kContractColumns, "contracts");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = (SELECT l.contract_id FROM contract_lines l WHERE l.id = ? AND l.marina_id = ?)",
          {line_id, scope.ID()});
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return ScanContract(r); });
}

void InsertContractLines(const Context& ctx, Runner& runner,
                         const std::vector<ContractLine>& lines) {
  // An empty list has nothing to store, and InsertRows cannot form a valid statement without rows.
  if (lines.empty()) return;
  std::vector<std::vector<Value>> rows;
  rows.reserve(lines.size());
  for (const ContractLine& l : lines) {
    rows.push_back({l.id, l.marina_id, l.contract_id, l.seq, l.line_kind, Value::OrNull(l.item_id),
                    Value::OrNull(l.resource_type), Value::OrNull(l.resource_id), l.qty_milli,
                    l.amount_cents, l.created_at, l.updated_at});
  }
  // A single statement for all lines, so either all of them are stored or none is.
  runner.Exec(ctx, internal::InsertRows("contract_lines", kContractLineColumns, rows));
}

// Sorted by contract and then seq, so each contract's lines form one unbroken run that a caller
// can group in a single pass. Contracts without lines do not appear.
std::vector<ContractLine> LinesOfContracts(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& contract_ids) {
  std::vector<std::string> valid = ValidIDs(contract_ids);
  if (valid.empty()) return {};
  Statement s = Select(kContractLineColumns, "contract_lines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("contract_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY contract_id, seq");
  return internal::QueryAll(ctx, runner, s, ScanContractLine);
}

int64_t NextLineSeq(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view contract_id) {
  // A malformed id has no lines on either engine (PostgreSQL would refuse it as a UUID).
  if (!ValidID(contract_id)) return 1;
  auto row = runner.QueryRow(
      ctx,
      "SELECT COALESCE(MAX(seq), 0) + 1 FROM contract_lines WHERE marina_id = ? AND "
      "contract_id = ?",
      {scope.ID(), contract_id});
  return row ? row->Int(0) : 1;
}

// Returns allocations reached through contract lines, each paired with its contract's id. The
// inner join leaves out allocations that have no line. Within a contract they run by first night,
// with created_at and id settling ties so that the order is stable.
std::vector<ContractAllocation> AllocationsOfContracts(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& contract_ids) {
  std::vector<std::string> valid = ValidIDs(contract_ids);
  if (valid.empty()) return {};
  Statement s("SELECT " + ColumnList(kAllocationColumns, "allocation") +
              ", cl.contract_id FROM allocations AS allocation JOIN contract_lines AS cl ON "
              "cl.id = allocation.contract_line_id AND cl.marina_id = allocation.marina_id");
  // SQLite would walk every allocation of the marina by an index led by marina_id; the unary
  // plus has it start from the contracts' lines instead.
  s.Where(IsPostgres(runner) ? "allocation.marina_id = ?" : "+allocation.marina_id = ?",
          {scope.ID()});
  s.Where("cl.contract_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY cl.contract_id, allocation.first_night, allocation.created_at, allocation.id");
  // The contract id was appended after the allocation's own columns, so its index is their count.
  // Taking it from the list keeps it right when a column is added.
  const size_t contract_at = kAllocationColumns.size();
  return internal::QueryAll(ctx, runner, s, [&](const Row& r) {
    return ContractAllocation{ScanAllocation(r), r.Text(contract_at)};
  });
}

// Unlike AllocationsOfContracts, this needs no contract line behind an allocation. As with
// ContractsByIDs, ids that match nothing are missing from the result without an error.
std::vector<Allocation> AllocationsByIDs(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = Select(kAllocationColumns, "allocations");
        s.Where("marina_id = ?", {scope.ID()});
        s.Where("id IN (?)", {list});
        s.Add(" ORDER BY id");
        return s;
      },
      [](const Row& r) { return ScanAllocation(r); });
}

// An empty result covers a malformed id, an unknown one and an allocation without a contract line
// alike; callers cannot tell these apart.
std::string ContractOfAllocation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view allocation_id) {
  if (!ValidID(allocation_id)) return "";
  auto row = runner.QueryRow(ctx,
                             "SELECT cl.contract_id FROM allocations AS a JOIN contract_lines AS "
                             "cl ON cl.id = a.contract_line_id WHERE a.marina_id = ? AND a.id = ?",
                             {scope.ID(), allocation_id});
  return row ? row->Text(0) : "";
}

// Ends a contract's active releases so that none covers `night` or later, and returns the ids of
// those it changed. Releases over before that night are not touched. The select and each update
// are separate statements, so the changes are all-or-nothing only inside a transaction.
std::vector<std::string> CloseReleasesFrom(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view contract_id,
                                           calendar::Date night, Time now) {
  std::vector<std::string> out;
  if (!ValidID(contract_id)) return out;
  struct Open {
    std::string id;
    calendar::Date from;
  };
  std::vector<Open> open;
  // The rows are gathered before any is changed, so the updates, which alter columns this query
  // filters on, do not run while its result is still being read.
  runner.QueryEach(ctx,
                   Statement("SELECT id, from_night FROM releases WHERE marina_id = ? AND "
                             "contract_id = ? AND status = 'active' AND to_night >= ?",
                             {scope.ID(), contract_id, night}),
                   [&](const Row& r) { open.push_back({r.Text(0), r.DateAt(1)}); });
  Time at = UTC(now);
  for (const Open& o : open) {
    // With `night` 10 July, a release from 5 to 20 July is cut to 5 to 9 July and stays active.
    // One starting on the 10th or later is revoked instead, since cutting it would put its end
    // before its start.
    if (o.from < night) {
      runner.Exec(ctx,
                  "UPDATE releases SET to_night = ?, version = version + 1, updated_at = ? "
                  "WHERE marina_id = ? AND id = ?",
                  {night.AddDays(-1), at, scope.ID(), o.id});
    } else {
      runner.Exec(ctx,
                  "UPDATE releases SET status = 'revoked', revoked_at = ?, version = version + "
                  "1, updated_at = ? WHERE marina_id = ? AND id = ?",
                  {at, at, scope.ID(), o.id});
    }
    out.push_back(o.id);
  }
  return out;
}

// Takes no scope because it supplies the marinas that jobs then go through one at a time; archived
// ones are left out.
std::vector<std::string> MarinaIDsForJobs(const Context& ctx, Runner& runner) {
  std::vector<std::string> out;
  runner.QueryEach(ctx, Statement("SELECT id FROM marinas WHERE archived_at IS NULL ORDER BY id"),
                   [&](const Row& r) { out.push_back(r.Text(0)); });
  return out;
}

namespace {

// A contract whose hold is gone: no active allocation at all, or an active hold run out. One
// expired hold qualifies the contract even beside other active allocations.
constexpr std::string_view kHoldGone =
    "(NOT EXISTS (SELECT 1 FROM allocations AS a JOIN contract_lines AS cl ON "
    "cl.id = a.contract_line_id WHERE cl.contract_id = contract.id AND a.status = 'active') OR "
    "EXISTS (SELECT 1 FROM allocations AS a JOIN contract_lines AS cl ON "
    "cl.id = a.contract_line_id WHERE cl.contract_id = contract.id AND a.status = 'active' AND "
    "a.kind = 'hold' AND a.expires_at < ?))";

// Finishes a job query. The caller must have added its conditions already, since nothing can be
// filtered after ORDER BY. A limit of 0 or less means no limit. With one, contracts a job leaves
// unchanged come first again on the next run, because the order is by id.
std::vector<Contract> ContractJobQuery(const Context& ctx, Runner& runner, Statement& s,
                                       int64_t limit) {
  s.Add(" ORDER BY contract.id");
  if (limit > 0) s.Add(" LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanContract(r); });
}

// The alias is required: kHoldGone and ContractJobQuery both refer to the table as "contract".
Statement SelectContracts() {
  return Statement("SELECT " + ColumnList(kContractColumns, "contract") +
                   " FROM contracts AS contract");
}

}  // namespace

// Only selects: the contracts are neither locked nor changed, so their state may have moved on by
// the time a job acts on them.
std::vector<Contract> HeldTransitsToExpire(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, int64_t limit, Time now) {
  Statement s = SelectContracts();
  s.Where("contract.marina_id = ?", {scope.ID()});
  s.Where("contract.kind = 'transit'");
  s.Where("contract.status IN ('held', 'pending_payment')");
  // Fills the single placeholder in kHoldGone. The comparison there is strict, so a hold that
  // expires exactly at `now` still counts as held.
  s.Where(kHoldGone, {UTC(now)});
  return ContractJobQuery(ctx, runner, s, limit);
}

std::vector<Contract> ApprovedTransitsToExpire(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, int64_t limit,
                                               Time now) {
  Statement s = SelectContracts();
  s.Where("contract.marina_id = ?", {scope.ID()});
  s.Where("contract.kind = 'transit'");
  s.Where("contract.status = 'awaiting_approval'");
  // Without an approved booking the contract is still waiting for an answer, and losing its hold
  // alone does not put it on this list.
  s.Where("EXISTS (SELECT 1 FROM online_bookings AS ob WHERE ob.contract_id = contract.id AND "
          "ob.approved_at IS NOT NULL)");
  s.Where(kHoldGone, {UTC(now)});
  return ContractJobQuery(ctx, runner, s, limit);
}

std::vector<Contract> DraftContractsLostHold(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, int64_t limit, Time now) {
  Statement s = SelectContracts();
  s.Where("contract.marina_id = ?", {scope.ID()});
  s.Where("contract.kind <> 'transit'");
  s.Where("contract.status = 'draft'");
  // Leaves out drafts already marked, so once a job has saved the flag through UpdateContract the
  // same draft does not return on each run. It is bound as a parameter because the engines differ
  // in how they write a boolean.
  s.Where("contract.hold_lost = ?", {false});
  s.Where(kHoldGone, {UTC(now)});
  return ContractJobQuery(ctx, runner, s, limit);
}

std::vector<Contract> ActiveContractsEnded(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, int64_t limit,
                                           calendar::Date day) {
  Statement s = SelectContracts();
  s.Where("contract.marina_id = ?", {scope.ID()});
  s.Where("contract.kind <> 'transit'");
  s.Where("contract.status = 'active'");
  // Includes `day` itself because the end date is exclusive: a contract that ends on 30 September
  // is already over on the 30th, in line with the active_on filter of ListContracts.
  s.Where("contract.ends_on <= ?", {day});
  return ContractJobQuery(ctx, runner, s, limit);
}

// An aggregate without GROUP BY yields a row even for an empty table, so the result is used
// without a test.
int64_t CountContracts(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  return runner.QueryRow(ctx, "SELECT count(*) FROM contracts WHERE marina_id = ?", {scope.ID()})
      ->Int(0);
}

// Contracts that start on `day` itself are not counted.
int64_t CountContractsBefore(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             calendar::Date day) {
  return runner
      .QueryRow(ctx, "SELECT count(*) FROM contracts WHERE marina_id = ? AND starts_on < ?",
                {scope.ID(), day})
      ->Int(0);
}

SeedResourceLists SeedResources(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  MapResources all = LoadMapResources(ctx, runner, scope, "", /*only_active=*/true);
  SeedResourceLists out;
  out.berths = std::move(all.berths);
  // Areas of a kind other than linear are dropped, while berths and lands pass through whole. The
  // elements are moved because the loaded lists are not used again.
  for (DynamicArea& a : all.areas) {
    if (a.kind == "linear") out.areas.push_back(std::move(a));
  }
  out.lands = std::move(all.lands);
  return out;
}

// Lists the ids of vessels that are not archived, then leaves loading and scanning them to
// VesselsByIDs.
std::vector<Vessel> AllVessels(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  std::vector<std::string> ids;
  runner.QueryEach(ctx,
                   Statement("SELECT id FROM vessels WHERE marina_id = ? AND archived_at IS NULL "
                             "ORDER BY id",
                             {scope.ID()}),
                   [&](const Row& r) { ids.push_back(r.Text(0)); });
  return VesselsByIDs(ctx, runner, scope, ids);
}

// Pairs customers and vessels with the berths their mooring contracts took on the first day.
// Matching first_night to starts_on leaves out berths assigned later in the contract, and
// contracts without a customer are skipped. Status plays no part, so cancelled contracts count
// too. Two berths from the first night give two placements, and sorting by number and allocation
// id keeps repeated runs in the same order.
std::vector<SeedPlacement> SeedMooringPlacements(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope, calendar::Date day) {
  Statement s(
      "SELECT c.customer_id, c.vessel_id, c.term, al.resource_id, c.policy FROM contracts AS c "
      "JOIN contract_lines AS l ON l.contract_id = c.id AND l.marina_id = c.marina_id "
      "JOIN allocations AS al ON al.contract_line_id = l.id AND al.marina_id = c.marina_id "
      "WHERE c.marina_id = ? AND c.kind = 'mooring' AND c.starts_on = ? AND c.customer_id IS NOT "
      "NULL AND al.resource_type = 'berth' AND al.kind = 'contract' AND al.first_night = "
      "c.starts_on ORDER BY c.number, al.id",
      {scope.ID(), day});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return SeedPlacement{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.JsonAt(4)};
  });
}

}  // namespace vorlo::store
