/*
 * Maps charges and their lines between records and table rows, and carries out the writes on them.
 * Each table has a column list, a function that produces values and a scanner, and these agree by
 * position alone. Updates put their preconditions in the WHERE clause, so the check and the change
 * are one statement, and a row count other than one means that the charge was not in the required
 * state. Most of these updates report that as false, while EditCharge turns it into an error.
 * Every change to a charge also raises its version, which callers can pass back to detect an edit
 * made in between.
 */
#include "store/charges.h"

#include <fmt/format.h>

#include "store/contracts.h"
#include "store/db/errors.h"

namespace vorlo::store {

namespace {

// The order is a contract with ChargeValues and ScanCharge, which work by position. A new column
// has to go in at the same place in all three, otherwise values land in the wrong columns;
// ListChargeRows also takes its customer offset from the length of this list.
constexpr std::string_view kChargeColumnNames[] = {
    "id",
    "marina_id",
    "number",
    "customer_id",
    "origin_type",
    "origin_id",
    "contract_id",
    "vessel_id",
    "right_id",
    "issued_on",
    "due_on",
    "service_from",
    "service_to",
    "total_cents",
    "net_cents",
    "vat_cents",
    "paid_amount_cents",
    "credited_cents",
    "payment_status",
    "invoicing_status",
    "fiscal_mode",
    "corrects_charge_id",
    "correction_kind",
    "description",
    "fiscal_snapshot_enc",
    "external_invoice_number",
    "external_invoice_date",
    "cancel_reason",
    "first_export_id",
    "exported_at",
    "invoiced_at",
    "cancelled_at",
    "created_by_user_id",
    "created_by_actor",
    "version",
    "created_at",
    "updated_at"};

// ChargeLineValues and ScanChargeLine follow this order by position, so the three have to change
// together.
constexpr std::string_view kChargeLineColumnNames[] = {
    "id",          "marina_id",     "charge_id",    "seq",
    "item_id",     "item_code",     "description",  "qty_milli",
    "unit_cents",  "discount_cents", "net_cents",   "vat_cents",
    "gross_cents", "vat_rate_bp",   "vat_nature",   "price_includes_vat",
    "revenue_class_code", "external_code", "service_from", "service_to",
    "plan_key",    "created_at",    "updated_at"};

// MapChargeErr recognises the database guard by this name, so it must stay equal to the name under
// which the guard reports.
constexpr std::string_view kChargeImmutableGuard = "charge_immutable";

// One value for each entry of kChargeColumnNames, in that order. Optional references and texts go
// through OrNull so that an empty one is stored as NULL; queries such as LivePrimaryCharge test
// corrects_charge_id with IS NULL and would miss an empty string.
std::vector<Value> ChargeValues(const Charge& c) {
  return {c.id,
          c.marina_id,
          c.number,
          Value::OrNull(c.customer_id),
          c.origin_type,
          c.origin_id,
          Value::OrNull(c.contract_id),
          Value::OrNull(c.vessel_id),
          Value::OrNull(c.right_id),
          c.issued_on,
          c.due_on,
          c.service_from,
          c.service_to,
          c.total_cents,
          c.net_cents,
          c.vat_cents,
          c.paid_amount_cents,
          c.credited_cents,
          c.payment_status,
          c.invoicing_status,
          c.fiscal_mode,
          Value::OrNull(c.corrects_charge_id),
          Value::OrNull(c.correction_kind),
          c.description,
          Value::OrNull(c.fiscal_snapshot_enc),
          Value::OrNull(c.external_invoice_number),
          c.external_invoice_date,
          Value::OrNull(c.cancel_reason),
          Value::OrNull(c.first_export_id),
          Value::OrNull(c.exported_at),
          Value::OrNull(c.invoiced_at),
          Value::OrNull(c.cancelled_at),
          Value::OrNull(c.created_by_user_id),
          c.created_by_actor,
          c.version,
          c.created_at,
          c.updated_at};
}

// Follows kChargeLineColumnNames. Only item_id and vat_nature become NULL when empty; the other
// texts are stored as they are.
std::vector<Value> ChargeLineValues(const ChargeLine& l) {
  return {l.id,
          l.marina_id,
          l.charge_id,
          l.seq,
          Value::OrNull(l.item_id),
          l.item_code,
          l.description,
          l.qty_milli,
          l.unit_cents,
          l.discount_cents,
          l.net_cents,
          l.vat_cents,
          l.gross_cents,
          l.vat_rate_bp,
          Value::OrNull(l.vat_nature),
          l.price_includes_vat,
          l.revenue_class_code,
          l.external_code,
          l.service_from,
          l.service_to,
          l.plan_key,
          l.created_at,
          l.updated_at};
}

// The lines in one multi-row statement; errors through MapChargeErr.
void InsertChargeLines(const Context& ctx, Runner& runner, const std::vector<ChargeLine>& lines) {
  // A multi-row INSERT needs at least one row, so no lines means no statement.
  if (lines.empty()) return;
  std::vector<std::vector<Value>> rows;
  rows.reserve(lines.size());
  for (const ChargeLine& l : lines) rows.push_back(ChargeLineValues(l));
  try {
    runner.Exec(ctx, internal::InsertRows("charge_lines", kChargeLineColumns, rows));
  } catch (const Error& e) {
    throw MapChargeErr(e);
  }
}

// Runs a guarded update of one charge and reports whether it changed a row; errors through
// MapChargeErr.
bool ChargeUpdated(const Context& ctx, Runner& runner, const Statement& s) {
  try {
    // False says only that no row met the conditions: the charge may be absent, in another marina,
    // at another version or in the wrong state. A caller that needs the reason has to read the
    // charge again, as EditCharge does.
    return runner.Exec(ctx, s).rows_affected == 1;
  } catch (const Error& e) {
    throw MapChargeErr(e);
  }
}

}  // namespace

const Columns kChargeColumns = kChargeColumnNames;
const Columns kChargeLineColumns = kChargeLineColumnNames;

// Reads from column `at` onwards, so a charge can be scanned out of a wider row. Each field takes
// the next index in a statement of its own, which fixes the order of reading; skipping or swapping
// one shifts every field after it.
Charge ScanCharge(const Row& r, size_t at) {
  Charge c;
  size_t i = at;
  c.id = r.Text(i++);
  c.marina_id = r.Text(i++);
  c.number = r.Text(i++);
  c.customer_id = r.Text(i++);
  c.origin_type = r.Text(i++);
  c.origin_id = r.Text(i++);
  c.contract_id = r.Text(i++);
  c.vessel_id = r.Text(i++);
  c.right_id = r.Text(i++);
  c.issued_on = r.DateAt(i++);
  c.due_on = r.DateAt(i++);
  c.service_from = r.DateAt(i++);
  c.service_to = r.DateAt(i++);
  c.total_cents = r.Int(i++);
  c.net_cents = r.Int(i++);
  c.vat_cents = r.Int(i++);
  c.paid_amount_cents = r.Int(i++);
  c.credited_cents = r.Int(i++);
  c.payment_status = r.Text(i++);
  c.invoicing_status = r.Text(i++);
  c.fiscal_mode = r.Text(i++);
  c.corrects_charge_id = r.Text(i++);
  c.correction_kind = r.Text(i++);
  c.description = r.Text(i++);
  c.fiscal_snapshot_enc = r.Text(i++);
  c.external_invoice_number = r.Text(i++);
  c.external_invoice_date = r.DateAt(i++);
  c.cancel_reason = r.Text(i++);
  c.first_export_id = r.Text(i++);
  c.exported_at = r.TimeAt(i++);
  c.invoiced_at = r.TimeAt(i++);
  c.cancelled_at = r.TimeAt(i++);
  c.created_by_user_id = r.Text(i++);
  c.created_by_actor = r.Text(i++);
  c.version = r.Int(i++);
  c.created_at = r.TimeAt(i++);
  c.updated_at = r.TimeAt(i++);
  return c;
}

ChargeLine ScanChargeLine(const Row& r) {
  ChargeLine l;
  size_t i = 0;
  l.id = r.Text(i++);
  l.marina_id = r.Text(i++);
  l.charge_id = r.Text(i++);
  l.seq = r.Int(i++);
  l.item_id = r.Text(i++);
  l.item_code = r.Text(i++);
  l.description = r.Text(i++);
  l.qty_milli = r.Int(i++);
  l.unit_cents = r.Int(i++);
  l.discount_cents = r.Int(i++);
  l.net_cents = r.Int(i++);
  l.vat_cents = r.Int(i++);
  l.gross_cents = r.Int(i++);
  l.vat_rate_bp = r.Int(i++);
  l.vat_nature = r.Text(i++);
  l.price_includes_vat = r.Bool(i++);
  l.revenue_class_code = r.Text(i++);
  l.external_code = r.Text(i++);
  l.service_from = r.DateAt(i++);
  l.service_to = r.DateAt(i++);
  l.plan_key = r.Text(i++);
  l.created_at = r.TimeAt(i++);
  l.updated_at = r.TimeAt(i++);
  return l;
}

// What is still owed: a total of 10000 with 3000 paid and 2000 credited leaves 5000. Cancelled
// charges and those with a zero or negative total owe nothing, so the result for a credit is 0 and
// not its negative amount.
int64_t Charge::ResidualCents() const {
  if (total_cents <= 0 || payment_status == "cancelled") return 0;
  return total_cents - paid_amount_cents - credited_cents;
}

// Returns the error for the caller to throw. A violation of the immutability guard is joined with
// kErrImmutable, so callers can test for that while the database error stays available; other
// errors pass through unchanged.
Error MapChargeErr(const Error& err) {
  if (!IsGuardViolation(err, kChargeImmutableGuard)) return err;
  return errors::Join(fmt::format("{}: {}", kErrImmutable.text(), err.message()),
                      {Error(kErrImmutable), err});
}

// Recognises a unique violation whose message lists the columns instead of the index name. Both
// columns must appear, and the caller checks first that the error is a unique violation at all.
bool IsOriginPrimaryViolation(const Error& err) {
  std::string_view text = err.what();
  return text.find("charges.origin_type") != std::string_view::npos &&
         text.find("charges.origin_id") != std::string_view::npos;
}

// Builds a LIKE pattern for a prefix search: " ab_1% " is trimmed to "ab_1%", loses its wildcards
// and becomes "AB1%". Only ASCII letters are upper-cased, and empty or blank text gives "%".
std::string LikePrefix(std::string_view text) {
  size_t b = text.find_first_not_of(" \t\n\r\f\v");
  size_t e = text.find_last_not_of(" \t\n\r\f\v");
  std::string out;
  if (b != std::string_view::npos) {
    for (char c : text.substr(b, e - b + 1)) {
      // Wildcards typed by the user are dropped, not escaped, so the closing % is the only one in
      // the pattern.
      if (c == '%' || c == '_') continue;
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  out += '%';
  return out;
}

// Hands out the next number of a series for one marina and year. The first call seeds the counter
// with 1, raises it to 2 and returns 1; the second raises it to 3 and returns 2. Each marina,
// series and year counts separately.
int64_t NextBillingNumber(const Context& ctx, Runner& runner, const MarinaScope& scope, int year,
                          std::string_view series) {
  std::string period = fmt::format("{:04d}", year);
  try {
    // The seed does nothing when the counter exists, so it can run on every call without resetting
    // the count.
    runner.Exec(ctx,
                "INSERT INTO billing_sequences (marina_id, series, period, next_number) "
                "VALUES (?, ?, ?, 1) ON CONFLICT DO NOTHING",
                {scope.ID(), series, period});
  } catch (const Error& e) {
    throw errors::Wrap("billing sequence seed", e);
  }
  std::optional<Row> row;
  try {
    // Raising the counter and reading it are one statement, so no other caller can take the same
    // number in between. RETURNING sees the raised value, hence the minus 1.
    row = runner.QueryRow(ctx,
                          "UPDATE billing_sequences SET next_number = next_number + 1 "
                          "WHERE marina_id = ? AND series = ? AND period = ? "
                          "RETURNING next_number - 1",
                          {scope.ID(), series, period});
  } catch (const Error& e) {
    throw errors::Wrap("billing sequence next", e);
  }
  if (!row) throw errors::Wrap("billing sequence next", Error(kErrNotFound));
  return row->Int(0);
}

// Writes the charge before its lines, which refer to it by charge_id. These are two statements and
// no transaction is opened here, so the caller has to hold one if a failure in the lines must also
// undo the charge.
void InsertCharge(const Context& ctx, Runner& runner, const Charge& charge,
                  const std::vector<ChargeLine>& lines) {
  try {
    runner.Exec(ctx, Insert("charges", kChargeColumns, ChargeValues(charge)));
  } catch (const Error& e) {
    // The violated constraint may be named by its index or by its columns, so both forms are
    // checked. Other unique violations, such as a repeated id, are rethrown unchanged and not
    // taken for an origin that is already charged.
    if (IsUniqueViolation(e) && (std::string_view(e.what()).find("charges_origin_primary_uidx") !=
                                     std::string_view::npos ||
                                 IsOriginPrimaryViolation(e))) {
      throw Error(kErrOriginAlreadyCharged);
    }
    throw;
  }
  if (lines.empty()) return;
  std::vector<std::vector<Value>> rows;
  rows.reserve(lines.size());
  for (const ChargeLine& l : lines) rows.push_back(ChargeLineValues(l));
  runner.Exec(ctx, internal::InsertRows("charge_lines", kChargeLineColumns, rows));
}

// Changes only the fields that are set in the edit. The conditions grow stricter with what is
// changed, and the charge's row is updated first so that they are settled before any line is
// touched. When the edit is refused, the charge is read again to pick the error.
void EditCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                std::string_view charge_id, int64_t expected, const ChargeEdit& edit, Time now) {
  if (!ValidID(charge_id)) throw Error(kErrNotFound);
  // The SET list starts with columns that always change, so each optional one can be added with a
  // leading comma. All of them must be added before the first Where.
  Statement s("UPDATE charges SET updated_at = ?, version = version + 1", {now});
  if (edit.due_on) s.Add(", due_on = ?", {*edit.due_on});
  if (edit.description) s.Add(", description = ?", {*edit.description});
  // A field that is not set is left alone, while one set to empty clears the column to NULL.
  if (edit.customer_id) s.Add(", customer_id = ?", {Value::OrNull(*edit.customer_id)});
  if (edit.fiscal_snapshot) {
    s.Add(", fiscal_snapshot_enc = ?", {Value::OrNull(*edit.fiscal_snapshot)});
  }
  // The totals and the service period are taken from the edit as given, not worked out from the
  // lines, so the caller has to supply figures that match.
  if (edit.lines) {
    s.Add(", total_cents = ?, net_cents = ?, vat_cents = ?, service_from = ?, service_to = ?",
          {edit.total, edit.net, edit.vat, edit.service_from, edit.service_to});
  }
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {charge_id});
  s.Where("payment_status <> 'cancelled'");
  // An expected version of 0 or less skips the version check.
  if (expected > 0) s.Where("version = ?", {expected});
  // Customer, lines and fiscal snapshot can change only while the charge is still to be invoiced.
  // The due date and description stay editable afterwards, as long as the charge is not cancelled.
  if (edit.customer_id || edit.lines || edit.fiscal_snapshot) {
    s.Where("invoicing_status = 'to_invoice'");
  }
  // New lines or another customer also require that nothing has been paid or credited; changing
  // the snapshot alone does not.
  if (edit.lines || edit.customer_id) s.Where("paid_amount_cents = 0 AND credited_cents = 0");
  if (ChargeUpdated(ctx, runner, s)) {
    if (!edit.lines) return;
    try {
      // The lines are replaced as a set: all old ones go before the new ones are inserted. A set
      // but empty list therefore leaves the charge without lines.
      runner.Exec(ctx, "DELETE FROM charge_lines WHERE marina_id = ? AND charge_id = ?",
                  {scope.ID(), charge_id});
    } catch (const Error& e) {
      throw MapChargeErr(e);
    }
    InsertChargeLines(ctx, runner, *edit.lines);
    return;
  }
  Charge current = GetCharge(ctx, runner, scope, charge_id);
  // The version is compared first, so a caller that expected 3 and finds 4 learns that its copy is
  // stale. If the version fits or was not checked, the charge's state is taken as the reason.
  if (expected > 0 && current.version != expected) throw Error(kErrVersionMismatch);
  throw Error(kErrImmutable);
}

namespace {

// The cancellation of one charge of the marina; the caller adds the guard of its kind.
Statement CancelChargeStatement(const MarinaScope& scope, std::string_view charge_id,
                                std::string_view reason, Time now) {
  // Without the caller's guard this would cancel a charge in any state, so it must not be run as
  // returned here. The same time is bound for cancelled_at and updated_at.
  Statement s(
      "UPDATE charges SET payment_status = 'cancelled', cancel_reason = ?, cancelled_at = ?, "
      "updated_at = ?, version = version + 1",
      {reason, now, now});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {charge_id});
  return s;
}

}  // namespace

bool CancelChargeRow(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view charge_id, int64_t expected, std::string_view reason,
                     Time now) {
  if (!ValidID(charge_id)) return false;
  Statement s = CancelChargeStatement(scope, charge_id, reason, now);
  // Only an untouched charge qualifies: open, still to be invoiced and with nothing paid or
  // credited. Having this in the WHERE clause means a payment recorded just before makes the
  // update match no row.
  s.Where(
      "payment_status = 'open' AND invoicing_status = 'to_invoice' AND paid_amount_cents = 0 "
      "AND credited_cents = 0");
  if (expected > 0) s.Where("version = ?", {expected});
  return ChargeUpdated(ctx, runner, s);
}

bool CancelImportedCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view charge_id, std::string_view reason, Time now) {
  if (!ValidID(charge_id)) return false;
  Statement s = CancelChargeStatement(scope, charge_id, reason, now);
  // Opening balances have a guard of their own: status paid is accepted as long as no payment
  // amount is recorded. A credited amount blocks only charges that are not negative, so a total of
  // 5000 with 1000 credited is refused, while a total of -5000 with a credited amount can be
  // cancelled.
  s.Where(
      "origin_type = 'opening_balance' AND payment_status IN ('open', 'paid') AND "
      "paid_amount_cents = 0 AND (credited_cents = 0 OR total_cents < 0)");
  return ChargeUpdated(ctx, runner, s);
}

// Credits an amount to the target charge and records the offset. With a total of 10000, 3000 paid
// and 2000 credited, an offset of 5000 reaches the total and sets paid; 4000 makes 9000 and sets
// partially_paid; 6000 would exceed the total, matches no row and returns false. Only the target's
// row in charges is changed; the credit charge is just named in the offset.
bool ApplyOffset(const Context& ctx, Runner& runner, const MarinaScope& scope, int64_t amount,
                 std::string_view credit_charge_id, std::string_view target_charge_id, Time now) {
  if (amount <= 0) throw Error(kErrOffsetAmount);
  if (!ValidID(target_charge_id) || !ValidID(credit_charge_id)) return false;
  // The expressions in SET read the values from before the update, so the CASE has to add the
  // amount again to credited_cents. That is why the amount is bound twice here and once more in
  // the condition.
  Statement s(
      "UPDATE charges SET credited_cents = credited_cents + ?, payment_status = CASE WHEN "
      "paid_amount_cents + credited_cents + ? >= total_cents THEN 'paid' ELSE 'partially_paid' "
      "END, updated_at = ?, version = version + 1",
      {amount, amount, now});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {target_charge_id});
  s.Where(
      "total_cents > 0 AND payment_status IN ('open', 'partially_paid') AND "
      "paid_amount_cents + credited_cents + ? <= total_cents",
      {amount});
  // The offset is recorded only after the target has accepted the amount, so a refused one leaves
  // no row in charge_offsets.
  if (!ChargeUpdated(ctx, runner, s)) return false;
  runner.Exec(ctx,
              "INSERT INTO charge_offsets (id, marina_id, negative_charge_id, target_charge_id, "
              "amount_cents, created_at) VALUES (?, ?, ?, ?, ?, ?)",
              {NewID(), scope.ID(), credit_charge_id, target_charge_id, amount, now});
  return true;
}

bool SetChargeInvoice(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view charge_id, std::string_view invoice_number,
                      calendar::Date invoice_date, Time now) {
  if (!ValidID(charge_id)) return false;
  Statement s(
      "UPDATE charges SET invoicing_status = 'invoiced', external_invoice_number = ?, "
      "external_invoice_date = ?, invoiced_at = ?, updated_at = ?, version = version + 1",
      {Value::OrNull(invoice_number), invoice_date, now, now});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {charge_id});
  // An invoice can be set once the charge is exported, and set again later to replace number and
  // date, which also renews invoiced_at. A charge that is still to be invoiced is refused.
  s.Where("invoicing_status IN ('exported', 'invoiced')");
  return ChargeUpdated(ctx, runner, s);
}

namespace {

// Links a charge to an installment that has none yet. The first link wins: a second call finds
// charge_id filled, changes nothing and returns false, so an installment is not moved to another
// charge.
bool LinkInstallmentCharge(const Context& ctx, Runner& runner, std::string_view table,
                           const MarinaScope& scope, std::string_view installment_id,
                           std::string_view charge_id, Time now) {
  if (!ValidID(installment_id)) return false;
  return runner
             .Exec(ctx,
                   fmt::format("UPDATE {} SET charge_id = ?, updated_at = ? WHERE marina_id = ? "
                               "AND id = ? AND charge_id IS NULL",
                               table),
                   {charge_id, now, scope.ID(), installment_id})
             .rows_affected == 1;
}

}  // namespace

bool SetInstallmentCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view installment_id, std::string_view charge_id,
                          Time now) {
  return LinkInstallmentCharge(ctx, runner, "installments", scope, installment_id, charge_id,
                               now);
}

bool SetHolderInstallmentCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view installment_id, std::string_view charge_id,
                                Time now) {
  return LinkInstallmentCharge(ctx, runner, "holder_installments", scope, installment_id,
                               charge_id, now);
}

}  // namespace vorlo::store
