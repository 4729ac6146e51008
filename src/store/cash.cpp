/*
 * Stores cash registers, the sessions opened and closed on them and the movements of cash within a
 * session, and adds up what a session took in and paid out. Reads and updates are bound to the
 * scope's marina, and the queries that take a register or session id screen out malformed ones
 * before they reach the database. Changes to a register or the closing of a session are guarded by
 * a version, so a stale caller is refused rather than overwriting. A session accepts cash while it
 * is open: TouchOpenCashSession confirms that and locks the row, and CloseCashSession ends it.
 * Totals are computed from payments, refunds and movements on each call, not kept as running sums.
 */
#include "store/cash.h"

#include <utility>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {

namespace {

// ScanCashRegister and the inserts depend on this order by position: `version` is the seventh name
// and is read as index 6.
constexpr std::string_view kCashRegisterColumns[] = {
    "id",         "marina_id", "code",       "name",      "active",
    "is_default", "version",   "created_at", "updated_at"};
// Order shared with ScanCashSession and InsertCashSession; a column inserted in the middle shifts
// every index after it.
constexpr std::string_view kCashSessionColumnNames[] = {
    "id",         "marina_id",        "register_id", "status",           "opened_by_user_id",
    "opened_at",  "business_date",    "float_cents", "closed_by_user_id", "closed_at",
    "expected",   "counted",          "difference_cents", "notes",       "version",
    "created_at", "updated_at"};
// ListCashMovements selects these names and ScanCashMovement reads them by index, while
// InsertCashMovement supplies its values in the same order.
constexpr std::string_view kCashMovementColumns[] = {
    "id",     "marina_id",          "session_id", "kind", "amount_cents",
    "reason", "created_by_user_id", "created_at"};

CashRegister ScanCashRegister(const Row& r) {
  CashRegister c;
  c.id = r.Text(0);
  c.marina_id = r.Text(1);
  c.code = r.Text(2);
  c.name = r.Text(3);
  c.active = r.Bool(4);
  c.is_default = r.Bool(5);
  c.version = r.Int(6);
  c.created_at = r.TimeAt(7);
  c.updated_at = r.TimeAt(8);
  return c;
}

CashMovement ScanCashMovement(const Row& r) {
  CashMovement m;
  m.id = r.Text(0);
  m.marina_id = r.Text(1);
  m.session_id = r.Text(2);
  m.kind = r.Text(3);
  m.amount_cents = r.Int(4);
  m.reason = r.Text(5);
  m.created_by_user_id = r.Text(6);
  m.created_at = r.TimeAt(7);
  return m;
}

// A grouped sum of cents. A sum that left 64 bits is refused rather than read wrapped: SQLite's
// SUM fails with "integer overflow" by itself, PostgreSQL's arrives as a numeric text that
// does not fit and fails to read; a real can only come from a real input and is refused too.
int64_t ReadCashSum(const Row& r, size_t i) {
  if (r.cell(i).type == Cell::Type::kDouble) throw Error("store: sum out of range");
  return r.Int(i);
}

// Runs one "SELECT key, SUM(...)" statement into a map, wrapping its errors with `what`.
std::map<std::string, int64_t> CashSumsBy(const Context& ctx, Runner& runner,
                                          std::string_view what, std::string_view sql,
                                          std::initializer_list<Value> args) {
  std::map<std::string, int64_t> out;
  try {
    // The span only points into the caller's argument list, which lives until that call ends; that
    // is enough because the rows are read before this returns. Grouping by the key gives one row
    // per key, so no sum overwrites another.
    runner.QueryEach(ctx, sql, std::span<const Value>(args.begin(), args.size()),
                     [&](const Row& r) { out[r.Text(0)] = ReadCashSum(r, 1); });
  } catch (const Error& e) {
    // Names the sum that failed, since SessionCashTotals runs three of them through here.
    throw errors::Wrap(what, e);
  }
  return out;
}

}  // namespace

// Declared outside the unnamed namespace together with ScanCashSession, because the two only work
// as a pair: the scan expects exactly these columns, starting at index 0.
const Columns kCashSessionColumns = kCashSessionColumnNames;

CashSession ScanCashSession(const Row& r) {
  CashSession s;
  s.id = r.Text(0);
  s.marina_id = r.Text(1);
  s.register_id = r.Text(2);
  s.status = r.Text(3);
  s.opened_by_user_id = r.Text(4);
  s.opened_at = r.TimeAt(5);
  s.business_date = r.DateAt(6);
  s.float_cents = r.Int(7);
  s.closed_by_user_id = r.Text(8);
  s.closed_at = r.TimeAt(9);
  s.expected = r.JsonAt(10);
  s.counted = r.JsonAt(11);
  s.difference_cents = r.Int(12);
  s.notes = r.Text(13);
  s.version = r.Int(14);
  s.created_at = r.TimeAt(15);
  s.updated_at = r.TimeAt(16);
  return s;
}

// Throws kErrNotFound when the marina has no default register, which EnsureDefaultCashRegister
// relies on. The LIMIT has no ordering, so the result is definite only while a marina has at most
// one default.
CashRegister DefaultCashRegister(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Statement s = Select(kCashRegisterColumns, "cash_registers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("is_default = ?", {true});
  s.Add(" LIMIT 1");
  return internal::QueryOne(ctx, runner, s, ScanCashRegister);
}

// Reads, inserts if nothing was found, then reads again, so two callers racing to create the
// default both end up with the same stored row. `name` is used only when the row is created; an
// existing default keeps its own.
CashRegister EnsureDefaultCashRegister(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view name,
                                       Time now) {
  try {
    return DefaultCashRegister(ctx, runner, scope);
  } catch (const Error& e) {
    // Only a missing row leads on to the insert; any other failure goes to the caller unchanged.
    if (!errors::Is(e, kErrNotFound)) throw;
  }
  Time at = UTC(now);
  Statement s = Insert("cash_registers", kCashRegisterColumns,
                       {NewID(), scope.ID(), "main", name, true, true, 1, at, at});
  // Any unique conflict (a default written meanwhile, a register coded "main") skips the row.
  s.Add(" ON CONFLICT DO NOTHING");
  try {
    runner.Exec(ctx, s);
  } catch (const Error& e) {
    throw errors::Wrap("default cash register", e);
  }
  // Reads the stored row instead of returning the values above, since the insert may have been
  // skipped in favour of another caller's row. If it was skipped because a register that is not
  // the default has the code "main", this read throws kErrNotFound.
  return DefaultCashRegister(ctx, runner, scope);
}

CashRegister GetCashRegister(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  // A malformed id is answered like an unknown one, without a query that PostgreSQL could reject
  // as an invalid UUID.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kCashRegisterColumns, "cash_registers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanCashRegister);
}

std::vector<CashRegister> ListCashRegisters(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope) {
  Statement s = Select(kCashRegisterColumns, "cash_registers");
  s.Where("marina_id = ?", {scope.ID()});
  // Descending order puts true before false, so the default register leads and the others follow
  // by code.
  s.Add(" ORDER BY is_default DESC, code");
  return internal::QueryAll(ctx, runner, s, ScanCashRegister);
}

// Stores the record as given: the caller supplies the id, the version and both times.
void InsertCashRegister(const Context& ctx, Runner& runner, const CashRegister& c) {
  internal::InsertUnique(ctx, runner,
                         Insert("cash_registers", kCashRegisterColumns,
                                {c.id, c.marina_id, c.code, c.name, c.active, c.is_default,
                                 c.version, c.created_at, c.updated_at}));
}

// Changes the name and the two flags but not the code. The new version is written back to the
// record, so the caller can save again without reading the row first.
void UpdateCashRegister(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        CashRegister& c, int64_t expected, Time now) {
  if (!ValidID(c.id)) throw Error(kErrVersionMismatch);
  Statement s("UPDATE cash_registers SET name = ?, active = ?, is_default = ?, "
              "version = version + 1, updated_at = ?",
              {c.name, c.active, c.is_default, UTC(now)});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {c.id});
  s.Where("version = ?", {expected});
  ExecResult r;
  try {
    r = runner.Exec(ctx, s);
  } catch (const Error& e) {
    // A unique violation means the new values clash with another register, which callers can tell
    // apart from a stale version.
    if (IsUniqueViolation(e)) throw Error(kErrConflict);
    throw;
  }
  // An unknown id, a register of another marina and an outdated version all match no row and give
  // the same error.
  if (r.rows_affected != 1) throw Error(kErrVersionMismatch);
  c.version = expected + 1;
}

// Takes the default flag off every register of the marina but `keep_id`. With A the default at
// version 2 and B kept at version 5, A goes to 3 and B stays at 5, so an update of B that expects
// 5 still matches, while one of A that expects 2 is refused.
void ClearDefaultCashRegister(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view keep_id, Time now) {
  Statement s("UPDATE cash_registers SET is_default = ?, version = version + 1, updated_at = ?",
              {false, UTC(now)});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("is_default = ?", {true});
  // A malformed id names no register: none is kept.
  if (ValidID(keep_id)) s.Where("id <> ?", {keep_id});
  runner.Exec(ctx, s);
}

// An open session has no closer and no closing time yet; both empty values are stored as NULL.
void InsertCashSession(const Context& ctx, Runner& runner, const CashSession& c) {
  internal::InsertUnique(
      ctx, runner,
      Insert("cash_sessions", kCashSessionColumns,
             {c.id, c.marina_id, c.register_id, c.status, Value::OrNull(c.opened_by_user_id),
              c.opened_at, c.business_date, c.float_cents, Value::OrNull(c.closed_by_user_id),
              Value::OrNull(c.closed_at), c.expected, c.counted, c.difference_cents, c.notes,
              c.version, c.created_at, c.updated_at}));
}

CashSession GetCashSession(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kCashSessionColumns, "cash_sessions");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanCashSession);
}

// Throws kErrNotFound when the register has no open session. As the LIMIT has no ordering, the
// answer is definite only while a register has at most one.
CashSession OpenCashSessionOf(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view register_id) {
  if (!ValidID(register_id)) throw Error(kErrNotFound);
  Statement s = Select(kCashSessionColumns, "cash_sessions");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("register_id = ?", {register_id});
  s.Where("status = 'open'");
  s.Add(" LIMIT 1");
  return internal::QueryOne(ctx, runner, s, ScanCashSession);
}

// Maps register id to session id, the reverse of the select order. A register without an open
// session has no entry.
std::map<std::string, std::string> OpenCashSessionIDs(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope) {
  std::map<std::string, std::string> out;
  runner.QueryEach(ctx,
                   Statement("SELECT id, register_id FROM cash_sessions "
                             "WHERE marina_id = ? AND status = 'open'",
                             {scope.ID()}),
                   [&](const Row& r) { out[r.Text(1)] = r.Text(0); });
  return out;
}

// Lists newest id first, a page at a time. The filters that are set combine with AND, and an empty
// text or zero date leaves its filter out.
Page<CashSession> ListCashSessions(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   const CashSessionFilter& f, std::string_view cursor,
                                   int64_t limit) {
  int n = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  // A malformed register id names no register: nothing to list.
  if (!f.register_id.empty() && !ValidID(f.register_id)) return {};
  Statement s = Select(kCashSessionColumns, "cash_sessions");
  s.Where("marina_id = ?", {scope.ID()});
  if (!f.register_id.empty()) s.Where("register_id = ?", {f.register_id});
  if (!f.status.empty()) s.Where("status = ?", {f.status});
  // Both ends are inclusive: the same day as `from` and `to` lists the sessions of that one
  // business day.
  if (!f.from.IsZero()) s.Where("business_date >= ?", {f.from});
  if (!f.to.IsZero()) s.Where("business_date <= ?", {f.to});
  // Rows run in descending id order, so the next page holds the ids below the cursor. Sessions
  // inserted with higher ids between two calls do not shift it.
  if (!after.empty()) s.Where("id < ?", {after});
  // Asks for one row more than the page holds: with a limit of 20, a 21st row shows that another
  // page follows.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanCashSession), n, &CashSession::id);
}

// True means the session was open and, within a transaction, stays so until that ends, because a
// concurrent CloseCashSession has to wait for the same row. Closed, unknown and malformed ids all
// give false. The version is left alone, so a caller that holds it can still close the session.
bool TouchOpenCashSession(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view id) {
  if (!ValidID(id)) return false;
  // Changes no value but takes the row's write lock while the session is open.
  return runner
             .Exec(ctx,
                   "UPDATE cash_sessions SET updated_at = updated_at "
                   "WHERE marina_id = ? AND id = ? AND status = 'open'",
                   {scope.ID(), id})
             .rows_affected == 1;
}

// Stores the expected and counted cash and the difference as the caller worked them out; nothing
// is recomputed here. Matching on both status and version means that a second close, even with the
// current version, finds no open row and is refused.
void CloseCashSession(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      CashSession& c, int64_t expected, Time now) {
  if (!ValidID(c.id)) throw Error(kErrVersionMismatch);
  Time t = UTC(now);
  ExecResult r = runner.Exec(
      ctx,
      "UPDATE cash_sessions SET status = 'closed', closed_by_user_id = ?, closed_at = ?, "
      "expected = ?, counted = ?, difference_cents = ?, notes = ?, version = version + 1, "
      "updated_at = ? WHERE marina_id = ? AND id = ? AND status = 'open' AND version = ?",
      {Value::OrNull(c.closed_by_user_id), t, c.expected, c.counted, c.difference_cents, c.notes,
       t, scope.ID(), c.id, expected});
  if (r.rows_affected != 1) throw Error(kErrVersionMismatch);
  // The record changes only after the row has matched, so a refused close leaves it as the caller
  // passed it.
  c.status = "closed";
  c.closed_at = t;
  c.version = expected + 1;
  c.updated_at = t;
}

// Does not look at the session's status. Calling TouchOpenCashSession first, in the same
// transaction, is what establishes that the session is open and keeps it so.
void InsertCashMovement(const Context& ctx, Runner& runner, const CashMovement& m) {
  runner.Exec(ctx, Insert("cash_movements", kCashMovementColumns,
                          {m.id, m.marina_id, m.session_id, m.kind, m.amount_cents, m.reason,
                           Value::OrNull(m.created_by_user_id), m.created_at}));
}

std::vector<CashMovement> ListCashMovements(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::string_view session_id) {
  if (!ValidID(session_id)) return {};
  Statement s = Select(kCashMovementColumns, "cash_movements");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("session_id = ?", {session_id});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanCashMovement);
}

// Returns payments and refunds separately by method, without netting them: 10000 cents taken in
// cash and 1500 refunded in cash stay two figures. A malformed id gives the same untouched totals
// as a session without any cash.
CashTotals SessionCashTotals(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view session_id) {
  CashTotals t;
  if (!ValidID(session_id)) return t;
  t.payments_by_method =
      CashSumsBy(ctx, runner, "session payments",
                 "SELECT method, SUM(amount_cents) AS sum FROM payments "
                 "WHERE marina_id = ? AND cash_session_id = ? GROUP BY method",
                 {scope.ID(), session_id});
  // Only succeeded refunds count, so one in another status leaves the total unchanged; the
  // payments query above has no such condition.
  t.refunds_by_method =
      CashSumsBy(ctx, runner, "session refunds",
                 "SELECT method, SUM(amount_cents) AS sum FROM refunds "
                 "WHERE marina_id = ? AND cash_session_id = ? AND status = 'succeeded' "
                 "GROUP BY method",
                 {scope.ID(), session_id});
  std::map<std::string, int64_t> moves =
      CashSumsBy(ctx, runner, "session movements",
                 "SELECT kind, SUM(amount_cents) AS sum FROM cash_movements "
                 "WHERE marina_id = ? AND session_id = ? GROUP BY kind",
                 {scope.ID(), session_id});
  for (const auto& [kind, sum] : moves) {
    // Every kind other than "in" counts as cash out, so several groups can add to the same total.
    int64_t& into = kind == "in" ? t.cash_in : t.cash_out;
    // Each group's sum fits in 64 bits, but adding two of them may not, and signed overflow in C++
    // is undefined. The builtin reports it, and the error takes the form CashSumsBy gives its own.
    if (__builtin_add_overflow(into, sum, &into)) {
      throw errors::Wrap("session movements", Error("store: sum out of range"));
    }
  }
  return t;
}

// Reads the payments with the same marina and session conditions as SessionCashTotals, so these
// rows are the ones behind its payment sums.
std::vector<Payment> SessionPayments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     std::string_view session_id) {
  if (!ValidID(session_id)) return {};
  Statement s = Select(kPaymentColumns, "payments");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("cash_session_id = ?", {session_id});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanPayment(r); });
}

// Returns names by user id. Ids that name no user are missing from the map, so a caller should
// look them up with find rather than expect an entry for each.
std::map<std::string, std::string> UserNames(const Context& ctx, Runner& runner,
                                             const std::vector<std::string>& user_ids) {
  std::vector<std::string> ids = ValidIDs(user_ids);
  std::map<std::string, std::string> out;
  // Nothing valid to ask for, so the query and its empty IN list are skipped.
  if (ids.empty()) return out;
  runner.QueryEach(ctx,
                   Statement("SELECT id, name FROM users WHERE id IN (?)",
                             {internal::IDList(ids)}),
                   [&](const Row& r) { out[r.Text(0)] = r.Text(1); });
  return out;
}

}  // namespace vorlo::store
