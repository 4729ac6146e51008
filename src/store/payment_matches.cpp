/*
 * Stores how payments are allotted to charges and keeps the paid amount and status of those
 * charges in step. Inserting a match does not touch its charge: AddChargePaid or AddChargesPaid
 * moves the paid amount, and AddMatchReversed records how much of a match has been taken back, so
 * a caller needs one transaction around the calls that belong together. These updates carry their
 * limits in the WHERE clause and report a refusal in their result instead of throwing. The
 * remaining functions read matches, charges and VAT sums for one marina.
 */
#include "store/payment_matches.h"

#include <algorithm>

#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order matters in three more places: ScanPaymentMatch reads by position, and both insert
// functions list their values in this order. A new column has to be added to all of them at the
// same index.
constexpr std::string_view kPaymentMatchColumns[] = {
    "id",        "marina_id",         "payment_id",         "charge_id",        "amount_cents",
    "reverses_match_id", "reversed_cents", "created_by_user_id", "created_by_actor",
    "created_at"};

// Id lists of the export lookups go to the database in batches of this many.
constexpr size_t kMatchIDBatch = 500;

PaymentMatch ScanPaymentMatch(const Row& r) {
  PaymentMatch m;
  m.id = r.Text(0);
  m.marina_id = r.Text(1);
  m.payment_id = r.Text(2);
  m.charge_id = r.Text(3);
  m.amount_cents = r.Int(4);
  m.reverses_match_id = r.Text(5);
  m.reversed_cents = r.Int(6);
  m.created_by_user_id = r.Text(7);
  m.created_by_actor = r.Text(8);
  m.created_at = r.TimeAt(9);
  return m;
}

// The column name goes into the SQL text as it is, so it must be a constant from the code; the two
// callers pass "payment_id" and "charge_id". Reversing matches are returned along with the ones
// they reverse. The id settles the order of matches created at the same time.
std::vector<PaymentMatch> MatchesBy(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view column,
                                    const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  Statement s = Select(kPaymentMatchColumns, "payment_matches");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where(std::string(column) + " IN (?)", {internal::IDList(ids)});
  s.Add(" ORDER BY created_at, id");
  return internal::QueryAll(ctx, runner, s, ScanPaymentMatch);
}

// Starts each ledger charge query with the marina condition, so the callers add only their own
// filters. The selected columns are those ScanCharge reads.
Statement SelectLedgerCharges(const MarinaScope& scope) {
  Statement s = Select(kChargeColumns, "charges");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

}  // namespace

// The marina comes from the match itself, as there is no scope argument; the caller must have set
// it correctly. An ordinary match has to store NULL in reverses_match_id, because AddMatchReversed
// recognises it by that.
void InsertPaymentMatch(const Context& ctx, Runner& runner, const PaymentMatch& m) {
  runner.Exec(ctx, Insert("payment_matches", kPaymentMatchColumns,
                          {m.id, m.marina_id, m.payment_id, m.charge_id, m.amount_cents,
                           Value::OrNull(m.reverses_match_id), m.reversed_cents,
                           Value::OrNull(m.created_by_user_id), m.created_by_actor,
                           m.created_at}));
}

void InsertPaymentMatches(const Context& ctx, Runner& runner,
                          const std::vector<PaymentMatch>& matches) {
  constexpr size_t kRowsPerStatement = 1000;  // 10,000 arguments, within both engines' limits
  // 2,500 matches go out as statements of 1,000, 1,000 and 500 rows, and an empty list sends none.
  // The statements are separate, so if a later one fails, the earlier rows stay unless the
  // caller's transaction is rolled back.
  for (size_t at = 0; at < matches.size(); at += kRowsPerStatement) {
    std::vector<std::vector<Value>> rows;
    for (size_t i = at; i < std::min(matches.size(), at + kRowsPerStatement); ++i) {
      const PaymentMatch& m = matches[i];
      rows.push_back({m.id, m.marina_id, m.payment_id, m.charge_id, m.amount_cents,
                      Value::OrNull(m.reverses_match_id), m.reversed_cents,
                      Value::OrNull(m.created_by_user_id), m.created_by_actor, m.created_at});
    }
    runner.Exec(ctx, internal::InsertRows("payment_matches", kPaymentMatchColumns, rows));
  }
}

// Adds to the reversed part of an original match, never beyond its amount. With 5000 matched and
// 3000 reversed, 2000 more gives {5000, true}, while 2001 gives {0, false}. An unknown id, another
// marina's match, a match that is itself a reversal and an amount of zero or less give the same
// refusal, so the result does not tell the reasons apart.
std::pair<int64_t, bool> AddMatchReversed(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view match_id,
                                          int64_t amount) {
  // Check and addition are one statement, so two reversals at the same time cannot both pass on
  // the same old value.
  auto row = runner.QueryRow(ctx,
                             "UPDATE payment_matches SET reversed_cents = reversed_cents + ? "
                             "WHERE marina_id = ? AND id = ? AND reverses_match_id IS NULL "
                             "AND amount_cents > 0 AND ? > 0 "
                             "AND reversed_cents + ? <= amount_cents RETURNING reversed_cents",
                             {amount, scope.ID(), match_id, amount, amount});
  if (!row) return {0, false};
  return {row->Int(0), true};
}

// Moves the paid amount by delta, which may be negative, and derives the status from the new sum.
// With total 12200, credited 2200 and paid 5000, a delta of 5000 reaches 12200 and gives "paid"; a
// delta of -5000 leaves the credit of 2200 and gives "partially_paid". Only without any credit
// would it go back to "open".
ChargePaidResult AddChargePaid(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view charge_id, int64_t delta, Time now) {
  // A paid charge takes back a reversal or a zero move, never more money.
  Value allowed = delta > 0 ? Value::List({"open", "partially_paid"})
                            : Value::List({"open", "partially_paid", "paid"});
  // The right-hand sides of SET see the old column values, so the CASE has to add delta again by
  // itself. The arguments follow the order of the question marks: delta three times for SET, then
  // time, marina and id, then delta twice for the limits.
  auto row = runner.QueryRow(
      ctx,
      "UPDATE charges SET paid_amount_cents = paid_amount_cents + ?, payment_status = CASE "
      "WHEN paid_amount_cents + ? + credited_cents = total_cents THEN 'paid' "
      "WHEN paid_amount_cents + ? + credited_cents = 0 THEN 'open' "
      "ELSE 'partially_paid' END, version = version + 1, updated_at = ? "
      "WHERE marina_id = ? AND id = ? AND total_cents > 0 "
      "AND paid_amount_cents + credited_cents + ? <= total_cents "
      "AND paid_amount_cents + ? >= 0 AND payment_status IN (?) "
      "RETURNING payment_status, paid_amount_cents",
      {delta, delta, delta, UTC(now), scope.ID(), charge_id, delta, delta, allowed});
  // No row means that a guard refused the move or the charge was not found, and nothing was
  // written.
  if (!row) return {};
  return {row->Text(0), row->Int(1), true};
}

// Does the work of AddChargePaid for many charges with one UPDATE per batch. A charge missing from
// the returned map was not moved. Each charge should appear once in deltas: when several rows of
// the FROM table fit one target row, UPDATE applies just one of them.
std::map<std::string, ChargePaidResult, std::less<>> AddChargesPaid(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<ChargePaidDelta>& deltas, Time now) {
  std::map<std::string, ChargePaidResult, std::less<>> out;
  // These pointers refer into deltas, which the caller keeps alive for the whole call.
  std::vector<const ChargePaidDelta*> valid;
  valid.reserve(deltas.size());
  for (const ChargePaidDelta& d : deltas) {
    // A malformed id is dropped here and so is missing from the result. Sent on, it would make the
    // uuid cast fail on PostgreSQL and with it the whole batch.
    if (ValidID(d.charge_id)) valid.push_back(&d);
  }
  // PostgreSQL types the rows of VALUES from their texts: the columns need their casts.
  const bool pg = IsPostgres(runner);
  const std::string_view row = pg ? "(CAST(? AS uuid), CAST(? AS bigint))" : "(?, ?)";
  // Taken once, so that charges in different batches get the same update time.
  const Time t = UTC(now);
  for (size_t at = 0; at < valid.size(); at += kMatchIDBatch) {
    size_t end = std::min(valid.size(), at + kMatchIDBatch);
    // Here i counts within the batch: in the second batch, where at is 500, row 3 is valid[503].
    Statement s = internal::ValuesTable("moves (id, delta)", row, end - at, [&](size_t i) {
      return std::array<Value, 2>{valid[at + i]->charge_id, valid[at + i]->delta};
    });
    // The guards and the status of AddChargePaid, row by row.
    s.Add(
        " UPDATE charges SET paid_amount_cents = charges.paid_amount_cents + moves.delta, "
        "payment_status = CASE "
        "WHEN charges.paid_amount_cents + moves.delta + charges.credited_cents = "
        "charges.total_cents THEN 'paid' "
        "WHEN charges.paid_amount_cents + moves.delta + charges.credited_cents = 0 THEN 'open' "
        "ELSE 'partially_paid' END, version = charges.version + 1, updated_at = ? FROM moves",
        {t});
    s.Where("charges.id = moves.id");
    // SQLite is kept on the key, off the (marina_id, ...) indexes.
    s.Where(pg ? "charges.marina_id = ?" : "+charges.marina_id = ?", {scope.ID()});
    s.Where("charges.total_cents > 0");
    s.Where("charges.paid_amount_cents + charges.credited_cents + moves.delta <= "
            "charges.total_cents");
    s.Where("charges.paid_amount_cents + moves.delta >= 0");
    // A paid charge takes back a reversal or a zero move, never more money.
    s.Where("(charges.payment_status IN ('open', 'partially_paid') OR "
            "(moves.delta <= 0 AND charges.payment_status = 'paid'))");
    s.Add(" RETURNING charges.id, charges.payment_status, charges.paid_amount_cents");
    // RETURNING yields only the rows that passed the guards, with their new values, so each entry
    // can be marked as moved.
    runner.QueryEach(ctx, s, [&](const Row& r) {
      out.insert_or_assign(r.Text(0), ChargePaidResult{r.Text(1), r.Int(2), true});
    });
  }
  return out;
}

PaymentMatch GetPaymentMatch(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  // A malformed id gets the error of a missing match, without a statement being sent.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kPaymentMatchColumns, "payment_matches");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanPaymentMatch);
}

std::vector<PaymentMatch> MatchesOfPayments(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            const std::vector<std::string>& payment_ids) {
  return MatchesBy(ctx, runner, scope, "payment_id", payment_ids);
}

std::vector<PaymentMatch> MatchesOfCharges(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& charge_ids) {
  return MatchesBy(ctx, runner, scope, "charge_id", charge_ids);
}

// Sums the lines of each charge per VAT rate and nature. Two lines with the same rate and nature
// and net amounts of 1000 and 500 become one bucket of 1500. The VAT is the sum of the line
// amounts, not worked out again from the net sum, so rounding done per line is kept. A charge
// without lines has no entry.
std::map<std::string, std::vector<ChargeVATBucket>> ChargeVATBuckets(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& charge_ids) {
  std::map<std::string, std::vector<ChargeVATBucket>> out;
  if (charge_ids.empty()) return out;
  Statement s(
      "SELECT charge_id, vat_rate_bp, COALESCE(vat_nature, '') AS nature, SUM(net_cents), "
      "SUM(vat_cents), SUM(gross_cents) FROM charge_lines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("charge_id IN (?)", {internal::IDList(charge_ids)});
  s.Add(" GROUP BY charge_id, vat_rate_bp, COALESCE(vat_nature, '') "
        "ORDER BY charge_id, vat_rate_bp, nature");
  runner.QueryEach(ctx, s, [&](const Row& r) {
    ChargeVATBucket b{r.Text(0), r.Int(1), r.Text(2), r.Int(3), r.Int(4), r.Int(5)};
    // The key is looked up before the bucket is emptied: std::move is only a cast, and the move
    // itself happens inside push_back.
    out[b.charge_id].push_back(std::move(b));
  });
  return out;
}

std::vector<Charge> LedgerChargesByIDs(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope,
                                       const std::vector<std::string>& charge_ids) {
  // All ids are checked before the first query, and one malformed id fails the whole call, unlike
  // in AddChargesPaid, which skips it.
  for (const std::string& id : charge_ids) {
    if (!ValidID(id)) throw Error(kErrNotFound);
  }
  if (charge_ids.empty()) return {};
  return internal::QueryAllByIDs(
      ctx, runner, charge_ids,
      [&](const Value& list) {
        Statement s = SelectLedgerCharges(scope);
        s.Where("id IN (?)", {list});
        return s;
      },
      [](const Row& r) { return ScanCharge(r); });
}

// Ids that are unknown or belong to another marina are simply absent from the map, so a caller
// must not expect an entry for each id.
std::map<std::string, std::string> LedgerChargeNumbers(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& charge_ids) {
  std::map<std::string, std::string> out;
  if (charge_ids.empty()) return out;
  Statement s("SELECT id, number FROM charges");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id IN (?)", {internal::IDList(charge_ids)});
  runner.QueryEach(ctx, s, [&](const Row& r) { out.emplace(r.Text(0), r.Text(1)); });
  return out;
}

// The filters on total and status match what AddChargePaid demands for a positive delta, so these
// are the charges that can still take money. They come earliest due date first, with the number
// settling ties.
std::vector<Charge> LedgerOpenChargesOfContract(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                std::string_view contract_id) {
  Statement s = SelectLedgerCharges(scope);
  s.Where("contract_id = ?", {contract_id});
  s.Where("total_cents > 0");
  s.Where("payment_status IN ('open','partially_paid')");
  s.Add(" ORDER BY due_on, number");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanCharge(r); });
}

Charge LedgerCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view charge_id) {
  if (!ValidID(charge_id)) throw Error(kErrNotFound);
  Statement s = SelectLedgerCharges(scope);
  s.Where("id = ?", {charge_id});
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return ScanCharge(r); });
}

std::string LedgerOriginItemID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view origin_key) {
  auto row = runner.QueryRow(
      ctx, "SELECT item_id FROM charge_origin_items WHERE marina_id = ? AND origin_key = ?",
      {scope.ID(), origin_key});
  // A missing origin key is an error here, not an empty result.
  if (!row) throw Error(kErrNotFound);
  return row->Text(0);
}

// Counts rows, not money: a charge whose matches of 5000 and -5000 cancel out still has matches,
// although MatchedChargeNumbers would leave it out.
bool HasMatches(const Context& ctx, Runner& runner, const MarinaScope& scope,
                std::string_view charge_id) {
  auto row = runner.QueryRow(
      ctx, "SELECT COUNT(*) FROM payment_matches WHERE marina_id = ? AND charge_id = ?",
      {scope.ID(), charge_id});
  return row && row->Int(0) > 0;
}

std::vector<ChargeMatchRow> ChargeMatches(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view charge_id) {
  // COALESCE needs both its arguments in one type, hence the cast of the id to TEXT. The payment
  // is joined only for its number; the marina condition applies to the match.
  Statement s(
      "SELECT m.id, m.payment_id, p.number AS payment_number, m.amount_cents, "
      "COALESCE(CAST(m.reverses_match_id AS TEXT), '') AS reverses_match_id, m.created_at "
      "FROM payment_matches AS m JOIN payments AS p ON p.id = m.payment_id");
  s.Where("m.marina_id = ?", {scope.ID()});
  s.Where("m.charge_id = ?", {charge_id});
  s.Add(" ORDER BY m.created_at, m.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ChargeMatchRow{r.Text(0), r.Text(1), r.Text(2), r.Int(3), r.Text(4), r.TimeAt(5)};
  });
}

// Lists for each payment the numbers of the charges it still pays. Matches of 5000 and -5000 on a
// charge sum to 0 and drop it, while 5000 and -2000 leave 3000 and keep it. A payment with nothing
// left has no entry.
std::map<std::string, std::vector<std::string>> MatchedChargeNumbers(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& payment_ids) {
  std::map<std::string, std::vector<std::string>> out;
  std::vector<std::string> ids = ValidIDs(payment_ids);
  // Batches are cut by payment id, so all the matches of one payment fall into the same statement
  // and the sums in HAVING are complete. With 1,001 ids there are three statements, the last for a
  // single id.
  for (size_t at = 0; at < ids.size(); at += kMatchIDBatch) {
    std::vector<std::string> batch(
        ids.begin() + static_cast<ptrdiff_t>(at),
        ids.begin() + static_cast<ptrdiff_t>(std::min(ids.size(), at + kMatchIDBatch)));
    Statement s("SELECT m.payment_id, c.number FROM payment_matches AS m "
                "JOIN charges AS c ON c.id = m.charge_id");
    s.Where("m.marina_id = ?", {scope.ID()});
    s.Where("m.payment_id IN (?)", {internal::IDList(batch)});
    s.Add(" GROUP BY m.payment_id, c.number HAVING SUM(m.amount_cents) <> 0 "
          "ORDER BY m.payment_id, c.number");
    runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(0)].push_back(r.Text(1)); });
  }
  return out;
}

}  // namespace vorlo::store
