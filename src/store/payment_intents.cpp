/*
 * Maps payment intents and their charge links to SQL rows and back, and moves intents through
 * their statuses. One column list drives insert, select and scan by position, so the three have to
 * change together. An intent is inserted with its links, receives provider references, and then
 * reaches a final status or, with manual capture, is authorised and later captured or voided.
 * Status moves carry their guard in the WHERE clause, and the number of affected rows tells
 * whether the move happened. The remaining functions are reads that find work left to do, two of
 * them walking round the ids from a given position.
 */
#include "store/payment_intents.h"

#include <iterator>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/search.h"

namespace vorlo::store {
namespace {

// The order is a contract: IntentValues supplies the value for each position and ScanIntent reads
// the same positions back. A new column needs its entry at the same place in all three.
constexpr std::string_view kIntentColumns[] = {
    "id",           "marina_id",       "purpose",          "provider_code",
    "customer_id",  "amount_cents",    "currency",         "method",
    "request_id",   "contract_id",     "sepa_mandate_id",  "provider_session_ref",
    "provider_payment_ref", "checkout_url", "status",      "attempt",
    "idempotency_key", "expires_at",   "last_checked_at",  "failure_code",
    "succeeded_at", "capture_method",  "authorized_at",    "captured_at",
    "voided_at",    "created_by_actor", "version",         "created_at",
    "updated_at"};
// Also the index of the first column after an intent's own in a joined row: with 29 columns here,
// ReadAuthorizedPending finds the contract status at 29 and the approval time at 30.
constexpr size_t kIntentColumnCount = std::size(kIntentColumns);

// InsertPaymentIntent lists its values in this order and IntentCharges reads them back by fixed
// index, 0 to 7.
constexpr std::string_view kIntentChargeColumns[] = {
    "id", "marina_id", "intent_id", "charge_id", "amount_cents", "open_flag", "created_at",
    "updated_at"};

// Reads one intent from consecutive columns, the first at index `at`. The lines must keep the
// order of kIntentColumns: a missing or swapped one shifts values into neighbouring fields, and
// between two text columns no type would show it.
PaymentIntent ScanIntent(const Row& r, size_t at = 0) {
  size_t i = at;
  PaymentIntent p;
  p.id = r.Text(i++);
  p.marina_id = r.Text(i++);
  p.purpose = r.Text(i++);
  p.provider_code = r.Text(i++);
  p.customer_id = r.Text(i++);
  p.amount_cents = r.Int(i++);
  p.currency = r.Text(i++);
  p.method = r.Text(i++);
  p.request_id = r.Text(i++);
  p.contract_id = r.Text(i++);
  p.sepa_mandate_id = r.Text(i++);
  p.provider_session_ref = r.Text(i++);
  p.provider_payment_ref = r.Text(i++);
  p.checkout_url = r.Text(i++);
  p.status = r.Text(i++);
  p.attempt = r.Int(i++);
  p.idempotency_key = r.Text(i++);
  p.expires_at = r.TimeAt(i++);
  p.last_checked_at = r.TimeAt(i++);
  p.failure_code = r.Text(i++);
  p.succeeded_at = r.TimeAt(i++);
  p.capture_method = r.Text(i++);
  p.authorized_at = r.TimeAt(i++);
  p.captured_at = r.TimeAt(i++);
  p.voided_at = r.TimeAt(i++);
  p.created_by_actor = r.Text(i++);
  p.version = r.Int(i++);
  p.created_at = r.TimeAt(i++);
  p.updated_at = r.TimeAt(i++);
  return p;
}

// Optional fields that are empty become NULL, not empty text or a zero time. Later statements
// depend on it: COALESCE in SetIntentRefs and the IS NULL guards on the payment reference,
// authorisation, capture and release would take a stored empty value for one already set. Empty
// references would also collide with each other in a unique index, where NULLs do not.
std::vector<Value> IntentValues(const PaymentIntent& p) {
  return {p.id,
          p.marina_id,
          p.purpose,
          p.provider_code,
          p.customer_id,
          p.amount_cents,
          p.currency,
          Value::OrNull(p.method),
          Value::OrNull(p.request_id),
          Value::OrNull(p.contract_id),
          Value::OrNull(p.sepa_mandate_id),
          Value::OrNull(p.provider_session_ref),
          Value::OrNull(p.provider_payment_ref),
          Value::OrNull(p.checkout_url),
          p.status,
          p.attempt,
          p.idempotency_key,
          Value::OrNull(p.expires_at),
          Value::OrNull(p.last_checked_at),
          Value::OrNull(p.failure_code),
          Value::OrNull(p.succeeded_at),
          p.capture_method.empty() ? std::string("automatic") : p.capture_method,
          Value::OrNull(p.authorized_at),
          Value::OrNull(p.captured_at),
          Value::OrNull(p.voided_at),
          p.created_by_actor,
          p.version,
          p.created_at,
          p.updated_at};
}

// Names the three entries one by one. A status added to kLiveIntentStatuses must be added here
// too, or the SQL filters would miss it while IsLiveIntentStatus accepts it.
Value LiveIntentStatuses() {
  return Value::List({Value(kLiveIntentStatuses[0]), Value(kLiveIntentStatuses[1]),
                      Value(kLiveIntentStatuses[2])});
}

bool IsLiveIntentStatus(std::string_view status) {
  for (std::string_view s : kLiveIntentStatuses) {
    if (s == status) return true;
  }
  return false;
}

// The common start of the intent reads. Callers add their conditions with Where first and then
// ORDER BY, LIMIT or FOR UPDATE with Add, as SQL wants those after the WHERE clause.
Statement SelectIntents(const MarinaScope& scope) {
  Statement s = Select(kIntentColumns, "payment_intents");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

// The lambda is needed because ScanIntent has a second parameter, and its default does not apply
// when the function itself is passed as a callback.
std::vector<PaymentIntent> QueryIntents(const Context& ctx, Runner& runner, const Statement& s) {
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanIntent(r); });
}

// For reads of exactly one intent; callers such as TransitIntent and the key lookup in
// InsertPaymentIntent leave the case of no row to it, which ends in kErrNotFound.
PaymentIntent QueryIntent(const Context& ctx, Runner& runner, const Statement& s) {
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return ScanIntent(r); });
}

PaymentIntent IntentByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id, bool lock) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectIntents(scope);
  s.Where("id = ?", {id});
  // SQLite has no FOR UPDATE, so there a locking read sends the same statement as a plain one.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return QueryIntent(ctx, runner, s);
}

// Takes the highest id as the newest intent, so it relies on ids rising with creation. The status
// filter applies before the newest is picked: with an older open intent and a newer cancelled one,
// live_only finds the open one and the plain read the cancelled one.
PaymentIntent TransitIntent(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view contract_id, bool live_only) {
  Statement s = SelectIntents(scope);
  s.Where("contract_id = ?", {contract_id});
  s.Where("purpose = ?", {"transit"});
  if (live_only) s.Where("status IN (?)", {LiveIntentStatuses()});
  s.Add(" ORDER BY id DESC LIMIT 1");
  return QueryIntent(ctx, runner, s);
}

}  // namespace

// Writes first and reads only after a skipped insert, so of two collectors racing with one key,
// one gets its new row and the other the stored intent. The row takes intent.marina_id, while the
// links and the key lookup use scope.ID(): both must name the same marina.
std::pair<PaymentIntent, bool> InsertPaymentIntent(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   const PaymentIntent& intent,
                                                   std::vector<IntentChargeLink> links) {
  // No conflict target: a collision on any unique index (key, provider reference, id) skips
  // the row, and the key lookup below tells a repeated attempt from another collision.
  Statement insert = Insert("payment_intents", kIntentColumns, IntentValues(intent));
  insert.Add(" ON CONFLICT DO NOTHING");
  // One affected row means the intent is new; zero means that an index skipped it, and then no
  // links are written.
  if (runner.Exec(ctx, insert).rows_affected == 1) {
    for (const IntentChargeLink& l : links) {
      PaymentIntentCharge c{NewID(),    scope.ID(),        intent.id,        l.charge_id,
                            l.amount_cents, true,          intent.created_at, intent.created_at};
      try {
        // No ON CONFLICT here: a silently skipped link would leave an intent that collects for a
        // charge it does not hold. The violation is thrown instead and becomes kErrConflict.
        runner.Exec(ctx, Insert("payment_intent_charges", kIntentChargeColumns,
                                {c.id, c.marina_id, c.intent_id, c.charge_id, c.amount_cents,
                                 c.open_flag, c.created_at, c.updated_at}));
      } catch (const Error& e) {
        if (IsUniqueViolation(e)) throw Error(kErrConflict);
        throw;
      }
    }
    // Hands back the caller's own copy without reading the row, so an empty capture_method is
    // still empty in it although "automatic" was stored.
    return {intent, true};
  }
  Statement s = SelectIntents(scope);
  s.Where("idempotency_key = ?", {intent.idempotency_key});
  return {QueryIntent(ctx, runner, s), false};
}

PaymentIntent GetPaymentIntent(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id) {
  return IntentByID(ctx, runner, scope, id, false);
}

// Needs a runner that is a transaction to be of use: outside one, PostgreSQL releases the row lock
// as soon as the statement ends.
PaymentIntent LockPaymentIntent(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view id) {
  return IntentByID(ctx, runner, scope, id, true);
}

// Tries the session reference first and the payment reference only when that finds nothing. If the
// two belong to different intents, the one with the session reference wins.
std::string IntentIDByRef(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view provider_code, std::string_view session_ref,
                          std::string_view payment_ref) {
  // Each pair holds a complete condition with its placeholder, not just a column name, so Where
  // can take it as it is.
  for (auto [column, ref] : {std::pair{"provider_session_ref = ?", session_ref},
                             std::pair{"provider_payment_ref = ?", payment_ref}}) {
    if (ref.empty()) continue;
    Statement s("SELECT id FROM payment_intents");
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("provider_code = ?", {provider_code});
    s.Where(column, {ref});
    s.Add(" LIMIT 1");
    if (auto row = runner.QueryRow(ctx, s)) return row->Text(0);
  }
  return {};
}

// Looks outside the scope on purpose and answers with a bare yes or no, so nothing of the other
// marina's intent reaches the caller.
bool IntentRefExistsElsewhere(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view provider_code, std::string_view session_ref,
                              std::string_view payment_ref) {
  if (session_ref.empty() && payment_ref.empty()) return false;
  Statement s("SELECT EXISTS (SELECT 1 FROM payment_intents");
  s.Where("marina_id <> ?", {scope.ID()});
  s.Where("provider_code = ?", {provider_code});
  // With both references the OR stays inside parentheses. AND binds more tightly, so without them
  // a match on the payment reference alone would pass whatever the marina or provider. An empty
  // reference is left out instead of being compared.
  if (!session_ref.empty() && !payment_ref.empty()) {
    s.Where("(provider_session_ref = ? OR provider_payment_ref = ?)", {session_ref, payment_ref});
  } else if (!session_ref.empty()) {
    s.Where("provider_session_ref = ?", {session_ref});
  } else {
    s.Where("provider_payment_ref = ?", {payment_ref});
  }
  // Closes the parenthesis opened by EXISTS, so it has to follow the last condition.
  s.Add(")");
  auto row = runner.QueryRow(ctx, s);
  return row && row->Bool(0);
}

std::vector<PaymentIntentCharge> IntentCharges(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               std::string_view intent_id) {
  Statement s = Select(kIntentChargeColumns, "payment_intent_charges");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("intent_id = ?", {intent_id});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    // Fills the struct by position from the columns of kIntentChargeColumns; amount_cents is at 4
    // and open_flag at 5.
    return PaymentIntentCharge{r.Text(0), r.Text(1), r.Text(2),   r.Text(3),
                               r.Int(4),  r.Bool(5), r.TimeAt(6), r.TimeAt(7)};
  });
}

// Builds the SET list piece by piece. The first part is present in any case, so each optional
// piece can begin with a comma, and the conditions are added once the list is complete.
void SetIntentRefs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   const IntentRefs& refs) {
  // The CASE decides the move inside the statement, without a read before it: "created" becomes
  // "open", while an intent already "processing" or "succeeded" keeps its status.
  Statement s("UPDATE payment_intents SET version = version + 1, updated_at = ?, "
              "status = CASE WHEN status = 'created' THEN 'open' ELSE status END",
              {UTC(refs.now)});
  // A reference, once stored, names this intent for good.
  if (!refs.session_ref.empty()) {
    // COALESCE keeps the first value: on a row holding "A", a later "B" changes nothing and raises
    // no error. The emptiness check above keeps empty text from being stored as a reference.
    s.Add(", provider_session_ref = COALESCE(provider_session_ref, ?)", {refs.session_ref});
  }
  if (!refs.payment_ref.empty()) {
    s.Add(", provider_payment_ref = COALESCE(provider_payment_ref, ?)", {refs.payment_ref});
  }
  if (!refs.checkout_url.empty()) s.Add(", checkout_url = ?", {refs.checkout_url});
  // The zero time stands for no new expiry, so the stored one stays.
  if (refs.expires_at != Time{}) s.Add(", expires_at = ?", {UTC(refs.expires_at)});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {refs.id});
  try {
    runner.Exec(ctx, s);
  } catch (const Error& e) {
    // After this error on PostgreSQL the transaction is aborted, and the caller has to roll back
    // before it can go on.
    if (IsUniqueViolation(e)) throw Error(kErrConflict);
    throw;
  }
}

void SetIntentPaymentRef(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view intent_id, std::string_view payment_ref, Time now) {
  if (payment_ref.empty()) return;
  // ON CONFLICT is no option for an UPDATE, and on PostgreSQL a unique violation would abort
  // the caller's transaction: a reference held by another intent is skipped by the statement.
  try {
    // The inner read covers all marinas but a single provider, so the same reference text at
    // another provider does not block the update. The alias "other" is needed because both reads
    // use one table: without it, payment_intents.provider_code would mean the inner row.
    // payment_ref is bound twice, as the new value and for that check.
    runner.Exec(ctx,
                "UPDATE payment_intents SET provider_payment_ref = ?, updated_at = ? "
                "WHERE marina_id = ? AND id = ? AND provider_payment_ref IS NULL "
                "AND NOT EXISTS (SELECT 1 FROM payment_intents AS other "
                "WHERE other.provider_code = payment_intents.provider_code "
                "AND other.provider_payment_ref = ?)",
                {payment_ref, UTC(now), scope.ID(), intent_id, payment_ref});
  } catch (const Error& e) {
    // Only a concurrent writer of the same reference gets here; the reference stays with it.
    if (!IsUniqueViolation(e)) throw;
  }
}

// The allowed statuses are tested by the UPDATE itself, so two callers cannot both win. If both
// move an intent from "open" to "succeeded", the first changes one row and gets true; the second
// no longer finds "open", changes none and gets false.
bool SetIntentStatus(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view intent_id, const std::vector<std::string>& allowed,
                     std::string_view status, std::string_view failure_code, Time now) {
  // One time for the whole move, so updated_at, succeeded_at and the closed links agree.
  Time t = UTC(now);
  Statement s("UPDATE payment_intents SET status = ?, version = version + 1, updated_at = ?",
              {status, t});
  // An empty failure code leaves a stored one as it is; it does not clear it.
  if (!failure_code.empty()) s.Add(", failure_code = ?", {failure_code});
  if (status == "succeeded") s.Add(", succeeded_at = ?", {t});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {intent_id});
  s.Where("status IN (?)", {internal::IDList(allowed)});
  // Leaves before the links are touched: a caller that lost the race must not close links on
  // behalf of a move it did not make.
  if (runner.Exec(ctx, s).rows_affected != 1) return false;
  // Closing the links frees the charges for a new intent; a move to "processing" keeps them held.
  // Both updates belong in one transaction, or a failure between them would leave an ended intent
  // still holding its charges. The filter on open_flag keeps the updated_at of links closed
  // earlier.
  if (!IsLiveIntentStatus(status)) {
    runner.Exec(ctx,
                "UPDATE payment_intent_charges SET open_flag = ?, updated_at = ? "
                "WHERE marina_id = ? AND intent_id = ? AND open_flag = ?",
                {false, t, scope.ID(), intent_id, true});
  }
  return true;
}

// Leaves version and updated_at alone, since a check is no change to the intent. The stamp moves
// the intent to the back of the order in IntentsToReconcile.
void TouchIntentChecked(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view intent_id, Time now) {
  runner.Exec(ctx, "UPDATE payment_intents SET last_checked_at = ? WHERE marina_id = ? AND id = ?",
              {UTC(now), scope.ID(), intent_id});
}

std::vector<PaymentIntent> IntentsToReconcile(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, int64_t limit,
                                              Time cutoff) {
  Statement s = SelectIntents(scope);
  s.Where("status IN ('open','processing')");
  s.Where("created_at < ?", {UTC(cutoff)});
  // NULLS FIRST is spelled out because PostgreSQL sorts NULLs last in ascending order and SQLite
  // first. With intents never checked, checked at 10:00 and at 10:05, a limit of 2 takes the first
  // two; once stamped, they queue behind the third.
  s.Add(" ORDER BY last_checked_at ASC NULLS FIRST, id LIMIT ?", {limit});
  return QueryIntents(ctx, runner, s);
}

// Leaves "processing" out although it is a live status, so an intent in that status is not
// returned however old its expiry is.
std::vector<PaymentIntent> ExpiredOpenIntents(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, int64_t limit, Time now) {
  Statement s = SelectIntents(scope);
  s.Where("status IN ('created','open')");
  s.Where("expires_at IS NOT NULL");
  // Strictly before: an intent that expires exactly now is not returned yet.
  s.Where("expires_at < ?", {UTC(now)});
  s.Add(" ORDER BY id LIMIT ?", {limit});
  return QueryIntents(ctx, runner, s);
}

// The given arguments narrow the result together. With all three empty it returns every live
// intent of the marina, and there is no limit.
std::vector<PaymentIntent> LiveIntentsOf(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view request_id,
                                         std::string_view contract_id,
                                         std::string_view purpose) {
  Statement s = SelectIntents(scope);
  s.Where("status IN (?)", {LiveIntentStatuses()});
  if (!request_id.empty()) s.Where("request_id = ?", {request_id});
  if (!contract_id.empty()) s.Where("contract_id = ?", {contract_id});
  if (!purpose.empty()) s.Where("purpose = ?", {purpose});
  s.Add(" ORDER BY id");
  return QueryIntents(ctx, runner, s);
}

// The prefix should end with the separator of the key: "transit:c1:" counts the attempts for c1
// alone, while "transit:c1" would also count those for c12.
int64_t CountIntents(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view prefix) {
  // Purposes such as "rental_deposit" hold "_", a LIKE wildcard: the prefix is escaped so that
  // it counts only its own keys.
  auto row = runner.QueryRow(ctx,
                             "SELECT COUNT(*) FROM payment_intents WHERE marina_id = ? "
                             "AND idempotency_key LIKE ? ESCAPE '!'",
                             {scope.ID(), LikePrefixPattern(prefix)});
  return row ? row->Int(0) : 0;
}

// An empty request_id finds nothing: InsertPaymentIntent stores NULL for it, and NULL equals no
// value.
std::vector<PaymentIntent> IntentsOfRequest(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::string_view request_id) {
  Statement s = SelectIntents(scope);
  s.Where("request_id = ?", {request_id});
  s.Add(" ORDER BY id DESC");
  return QueryIntents(ctx, runner, s);
}

// The status guard sits in the statement, so a method arriving after SetIntentRefs has opened the
// intent changes nothing, and the caller is not told.
void SetIntentMethod(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view intent_id, std::string_view method, Time now) {
  runner.Exec(ctx,
              "UPDATE payment_intents SET method = ?, updated_at = ? "
              "WHERE marina_id = ? AND id = ? AND status = 'created'",
              {method, UTC(now), scope.ID(), intent_id});
}

// The payment points to its intent, not the other way round, so there may be several ids or none;
// none gives an empty vector.
std::vector<std::string> PaymentIDsOfIntent(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::string_view intent_id) {
  std::vector<std::string> out;
  runner.QueryEach(ctx,
                   Statement("SELECT id FROM payments WHERE marina_id = ? AND intent_id = ? "
                             "ORDER BY id",
                             {scope.ID(), intent_id}),
                   [&](const Row& r) { out.push_back(r.Text(0)); });
  return out;
}

// Each call starts at the lowest id, so refunds that stay pending fill the limit again the next
// time. PendingProviderRefundsAfter is the variant that moves past them.
std::vector<Refund> PendingProviderRefunds(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, int64_t limit,
                                           std::string_view payment_id, Time cutoff) {
  Statement s = Select(kRefundColumns, "refunds");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("status = 'pending'");
  s.Where("source = 'provider'");
  if (!payment_id.empty()) s.Where("payment_id = ?", {payment_id});
  if (cutoff != Time{}) s.Where("created_at < ?", {UTC(cutoff)});
  s.Add(" ORDER BY id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, ScanRefund);
}

// Reads in two parts, above the position and then from the lowest id up to it. With pending ids 1
// to 5, after_id 3 and limit 4, the first read gives 4 and 5 and the second, asked for the 2 still
// missing, gives 1 and 2.
std::vector<Refund> PendingProviderRefundsAfter(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope, int64_t limit,
                                                Time cutoff, std::string_view after_id) {
  // `cond` is empty or holds one placeholder, which takes after_id. The capture is by reference,
  // so the lambda sees after_id as it stands after the check below.
  auto read = [&](std::string_view cond, int64_t count) {
    Statement s = Select(kRefundColumns, "refunds");
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("status = 'pending'");
    s.Where("source = 'provider'");
    if (cutoff != Time{}) s.Where("created_at < ?", {UTC(cutoff)});
    if (!cond.empty()) s.Where(cond, {after_id});
    s.Add(" ORDER BY id LIMIT ?", {count});
    return internal::QueryAll(ctx, runner, s, ScanRefund);
  };
  if (!ValidID(after_id)) after_id = {};
  if (after_id.empty()) return read("", limit);
  std::vector<Refund> out = read("id > ?", limit);
  // A full page needs no second read; below this line the remaining count is at least 1 for a
  // positive limit.
  if (out.size() >= static_cast<size_t>(limit)) return out;
  // "<=" and ">" split the ids without overlap, so no refund comes twice, and the one at the
  // position itself is still reached at the end of the round.
  std::vector<Refund> wrapped = read("id <= ?", limit - static_cast<int64_t>(out.size()));
  // Appended without sorting: the result is in walking order, so the id of its last element is the
  // position to go on from. In the example that is 2, and the next walk begins at 3.
  std::move(wrapped.begin(), wrapped.end(), std::back_inserter(out));
  return out;
}

// A repeated authorisation finds authorized_at set, changes nothing and gets false. An intent
// already "processing" but not yet authorised still qualifies. A given payment reference replaces
// the stored one here, unlike in SetIntentRefs, which keeps the first.
bool MarkIntentAuthorized(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view intent_id, std::string_view payment_ref, Time now) {
  Time t = UTC(now);
  Statement s("UPDATE payment_intents SET status = ?, authorized_at = ?, updated_at = ?, "
              "version = version + 1",
              {"processing", t, t});
  if (!payment_ref.empty()) s.Add(", provider_payment_ref = ?", {payment_ref});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {intent_id});
  s.Where("authorized_at IS NULL");
  s.Where("status IN (?)", {LiveIntentStatuses()});
  return runner.Exec(ctx, s).rows_affected == 1;
}

// The counterpart of MarkIntentAuthorized for statuses that are no longer live. The two status
// lists do not overlap, so an intent fits at most one of them at a time, and a "succeeded" one
// fits neither.
bool MarkEndedIntentAuthorized(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view intent_id, std::string_view payment_ref,
                               Time now) {
  Time t = UTC(now);
  Statement s("UPDATE payment_intents SET authorized_at = ?, updated_at = ?, version = version + 1",
              {t, t});
  if (!payment_ref.empty()) s.Add(", provider_payment_ref = ?", {payment_ref});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {intent_id});
  s.Where("authorized_at IS NULL");
  s.Where("captured_at IS NULL");
  s.Where("voided_at IS NULL");
  // The status is not moved, and ReadAuthorizedPending depends on that: it picks such an intent by
  // its ended status together with authorized_at.
  s.Where("status IN ('cancelled','failed','expired')");
  return runner.Exec(ctx, s).rows_affected == 1;
}

// The guard keeps the first capture time, and a repeated call changes nothing without telling the
// caller. Once set, the time takes the intent out of the pending authorisations.
void MarkIntentCaptured(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view intent_id, Time now) {
  Time t = UTC(now);
  runner.Exec(ctx,
              "UPDATE payment_intents SET captured_at = ?, updated_at = ? "
              "WHERE marina_id = ? AND id = ? AND captured_at IS NULL",
              {t, t, scope.ID(), intent_id});
}

bool MarkIntentVoided(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view intent_id, Time now) {
  Time t = UTC(now);
  // The placeholders are bound in the order of the text: two times, the list of live statuses,
  // then the status that replaces them. So "processing" turns into "cancelled", while "expired"
  // stays and only gains the release time.
  Statement s("UPDATE payment_intents SET voided_at = ?, updated_at = ?, "
              "status = CASE WHEN status IN (?) THEN ? ELSE status END, version = version + 1",
              {t, t, LiveIntentStatuses(), "cancelled"});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {intent_id});
  // Lets the release be recorded once; a second call changes no row and returns false.
  s.Where("voided_at IS NULL");
  return runner.Exec(ctx, s).rows_affected == 1;
}

namespace {

// Shared by both reads of pending authorisations. `cond` must name payment_intent.id in full,
// because the joined tables have ids of their own.
std::vector<AuthorizedIntent> ReadAuthorizedPending(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope, int64_t limit,
                                                    std::string_view cond,
                                                    std::string_view after_id) {
  // The intent's columns come first so that ScanIntent can start at 0. The inner join drops
  // intents without a contract, while the left join keeps contracts without an online booking,
  // with no approval time.
  Statement s("SELECT " + ColumnList(kIntentColumns, "payment_intent") +
              ", c.status AS contract_status, ob.approved_at FROM payment_intents AS "
              "payment_intent JOIN contracts AS c ON c.id = payment_intent.contract_id "
              "LEFT JOIN online_bookings AS ob ON ob.contract_id = c.id");
  s.Where("payment_intent.marina_id = ?", {scope.ID()});
  s.Where("payment_intent.authorized_at IS NOT NULL");
  s.Where("payment_intent.captured_at IS NULL");
  s.Where("payment_intent.voided_at IS NULL");
  s.Where("payment_intent.status <> ?", {"succeeded"});
  // The outer parentheses keep the three alternatives apart from the conditions before them. A
  // contract awaiting approval counts only once its booking has approved_at; without a booking,
  // the intent is returned only if it has itself ended.
  s.Where("((c.status = 'awaiting_approval' AND ob.approved_at IS NOT NULL) "
          "OR c.status IN ('cancelled','expired') "
          "OR payment_intent.status IN ('cancelled','failed','expired'))");
  if (!cond.empty()) s.Where(cond, {after_id});
  s.Add(" ORDER BY payment_intent.id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return AuthorizedIntent{ScanIntent(r), r.Text(kIntentColumnCount),
                            r.TimeAt(kIntentColumnCount + 1)};
  });
}

}  // namespace

std::vector<AuthorizedIntent> AuthorizedIntentsPending(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope, int64_t limit) {
  return ReadAuthorizedPending(ctx, runner, scope, limit, "", "");
}

// Walks as PendingProviderRefundsAfter does: with pending ids 1 to 3, after_id 2 and limit 2, it
// returns 3 and then 1.
std::vector<AuthorizedIntent> AuthorizedIntentsPendingAfter(const Context& ctx, Runner& runner,
                                                            const MarinaScope& scope,
                                                            int64_t limit,
                                                            std::string_view after_id) {
  if (!ValidID(after_id)) after_id = {};
  if (after_id.empty()) return ReadAuthorizedPending(ctx, runner, scope, limit, "", "");
  std::vector<AuthorizedIntent> out =
      ReadAuthorizedPending(ctx, runner, scope, limit, "payment_intent.id > ?", after_id);
  // Stops at a full page; otherwise the second read asks only for what is missing, so the total
  // stays within the limit.
  if (out.size() >= static_cast<size_t>(limit)) return out;
  std::vector<AuthorizedIntent> wrapped =
      ReadAuthorizedPending(ctx, runner, scope, limit - static_cast<int64_t>(out.size()),
                            "payment_intent.id <= ?", after_id);
  std::move(wrapped.begin(), wrapped.end(), std::back_inserter(out));
  return out;
}

PaymentIntent LiveTransitIntent(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view contract_id) {
  return TransitIntent(ctx, runner, scope, contract_id, true);
}

// Can return an ended intent while an older one is still live, so a caller that wants the one in
// progress needs LiveTransitIntent.
PaymentIntent LatestTransitIntent(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view contract_id) {
  return TransitIntent(ctx, runner, scope, contract_id, false);
}

}  // namespace vorlo::store
