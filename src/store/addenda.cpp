/*
 * Stores contract addenda, scoped to a marina, and removes service lines from a contract. A new
 * addendum takes its number from NextAddendumSeq and enters through InsertAddendum; a change reads
 * the row, edits the record and passes the version it read to UpdateAddendum, which refuses the
 * write if the row has moved on. Reads share one column list and one scan function that depends on
 * its order. Malformed ids are answered before a query as if nothing matched.
 */
#include "store/addenda.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// ScanAddendum reads these by index and InsertAddendum lists its values in the same order, so all
// three must change together.
constexpr std::string_view kAddendumColumns[] = {
    "id",          "marina_id",    "contract_id",        "seq",
    "kind",        "effective_on", "payload",            "amount_delta_cents",
    "status",      "document_id",  "signature_request_id", "activated_at",
    "cancelled_at", "created_by_user_id", "version",     "created_at",
    "updated_at"};

// The columns an update may change, in the order of the values in UpdateAddendum. Identity,
// contract, seq and created_at stay as inserted, and version is missing because the statement
// raises it itself.
constexpr std::string_view kAddendumWritten[] = {
    "kind",         "effective_on",        "payload",     "amount_delta_cents",
    "status",       "document_id",         "signature_request_id", "activated_at",
    "cancelled_at", "created_by_user_id",  "updated_at"};

ContractAddendum ScanAddendum(const Row& r) {
  ContractAddendum a;
  a.id = r.Text(0);
  a.marina_id = r.Text(1);
  a.contract_id = r.Text(2);
  a.seq = r.Int(3);
  a.kind = r.Text(4);
  a.effective_on = r.DateAt(5);
  a.payload = r.JsonAt(6);
  a.amount_delta_cents = r.Int(7);
  a.status = r.Text(8);
  a.document_id = r.Text(9);
  a.signature_request_id = r.Text(10);
  a.activated_at = r.TimeAt(11);
  a.cancelled_at = r.TimeAt(12);
  a.created_by_user_id = r.Text(13);
  a.version = r.Int(14);
  a.created_at = r.TimeAt(15);
  a.updated_at = r.TimeAt(16);
  return a;
}

}  // namespace

void InsertAddendum(const Context& ctx, Runner& runner, const ContractAddendum& a) {
  internal::InsertUnique(
      ctx, runner,
      Insert("contract_addenda", kAddendumColumns,
             {a.id, a.marina_id, a.contract_id, a.seq, a.kind, a.effective_on, a.payload,
              a.amount_delta_cents, a.status, Value::OrNull(a.document_id),
              Value::OrNull(a.signature_request_id), Value::OrNull(a.activated_at),
              Value::OrNull(a.cancelled_at), Value::OrNull(a.created_by_user_id), a.version,
              a.created_at, a.updated_at}));
}

int64_t NextAddendumSeq(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view contract_id) {
  // A malformed id has no addenda on either engine (PostgreSQL would refuse it as a UUID).
  if (!ValidID(contract_id)) return 1;
  // COALESCE turns the NULL maximum of a contract without addenda into 0, so the first number is
  // 1; after a highest seq of 3 the next is 4. The number is read and not reserved, so it holds
  // only until another addendum is inserted.
  auto row = runner.QueryRow(
      ctx,
      "SELECT COALESCE(MAX(seq), 0) FROM contract_addenda WHERE marina_id = ? AND contract_id = ?",
      {scope.ID(), contract_id});
  return (row ? row->Int(0) : 0) + 1;
}

ContractAddendum LockAddendum(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view contract_id, std::string_view id) {
  // A malformed id gives the same error as a missing row, so callers have one case to handle.
  if (!ValidID(contract_id) || !ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kAddendumColumns, "contract_addenda");
  s.Where("marina_id = ?", {scope.ID()});
  // An addendum of another contract counts as not found, even within the same marina.
  s.Where("contract_id = ?", {contract_id});
  s.Where("id = ?", {id});
  // Only PostgreSQL gets the row lock, which lasts until the transaction ends, so the runner must
  // be inside one for it to protect a later write. The clause has to follow the last condition.
  if (IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanAddendum);
}

// For callers that know only the addendum: no contract check and no lock.
ContractAddendum GetAddendumByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kAddendumColumns, "contract_addenda");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanAddendum);
}

void UpdateAddendum(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected, ContractAddendum& a, Time now) {
  // Set before the statement runs, so the caller's record keeps the new time even when the update
  // throws.
  a.updated_at = UTC(now);
  Statement s = Update("contract_addenda", kAddendumWritten,
                       {a.kind, a.effective_on, a.payload, a.amount_delta_cents, a.status,
                        Value::OrNull(a.document_id), Value::OrNull(a.signature_request_id),
                        Value::OrNull(a.activated_at), Value::OrNull(a.cancelled_at),
                        Value::OrNull(a.created_by_user_id), a.updated_at});
  // Continues the SET list, so it must come before the first Where. The database does the
  // counting, and the caller's a.version plays no part.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {a.id});
  s.Where("version = ?", {expected});
  // No row also means that the id is unknown or belongs to another marina; both are reported as a
  // version mismatch.
  if (runner.Exec(ctx, s).rows_affected == 0) throw Error(kErrVersionMismatch);
  // Keeps the record usable for a further update: with `expected` 4 the row now holds 5, and so
  // does the record.
  a.version = expected + 1;
}

std::vector<ContractAddendum> AddendaOfContract(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                std::string_view contract_id) {
  if (!ValidID(contract_id)) return {};
  Statement s = Select(kAddendumColumns, "contract_addenda");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("contract_id = ?", {contract_id});
  s.Add(" ORDER BY seq");
  return internal::QueryAll(ctx, runner, s, ScanAddendum);
}

bool DeleteServiceLine(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view contract_id, std::string_view line_id) {
  if (!ValidID(line_id) || !ValidID(contract_id)) return false;
  // The condition on line_kind protects the contract's other lines: asking to delete one of them
  // removes nothing and returns false, just like an unknown id.
  return runner
             .Exec(ctx,
                   "DELETE FROM contract_lines WHERE marina_id = ? AND contract_id = ? AND id = ? "
                   "AND line_kind = 'service'",
                   {scope.ID(), contract_id, line_id})
             .rows_affected == 1;
}

}  // namespace vorlo::store
