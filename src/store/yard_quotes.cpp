/*
 * Reads and writes quotes and their lines through column lists shared by the selects, the inserts
 * and the row scanners. Everything is matched by position: a scanner reads column n of its list,
 * and an insert supplies its values in that same order, so a new column has to be added at the
 * same place in each. Quotes change through a versioned update that covers only the editable
 * columns, while lines have no update and are deleted and inserted again as a set. Ids are checked
 * before any statement is built for them.
 */
#include "store/yard_quotes.h"

#include <fmt/format.h>

#include "store/db/errors.h"
#include "store/contracts.h"
#include "store/identity_sql.h"
#include "store/yard_common.h"

namespace vorlo::store {
namespace {

// The positions are the indexes ScanYardQuote uses: status is 8, net_cents 22, updated_at 34.
// InsertYardQuote also relies on the run from status to decline_reason having the same order as
// kYardQuoteEditable.
constexpr std::string_view kYardQuoteColumns[] = {
    "id",            "marina_id",        "number",        "year",         "kind",
    "work_order_id", "customer_id",      "vessel_id",     "status",       "quoted_on",
    "valid_until",   "expires_at",       "billing_mode",  "deposit_bp",   "deposit_cents",
    "conditions",    "notes",            "planned_start_on", "planned_delivery_on",
    "job_inputs",    "vessel_overrides", "snapshot",      "net_cents",    "vat_cents",
    "gross_cents",   "deposit_amount_cents", "estimated_hours", "sent_at", "decided_at",
    "accepted_via",  "decline_reason",   "created_by_user_id", "version", "created_at",
    "updated_at"};

// The columns an update writes, in the order of QuoteEditableValues.
constexpr std::string_view kYardQuoteEditable[] = {
    "status",        "quoted_on",        "valid_until",   "expires_at",   "billing_mode",
    "deposit_bp",    "deposit_cents",    "conditions",    "notes",        "planned_start_on",
    "planned_delivery_on", "job_inputs", "vessel_overrides", "snapshot",  "net_cents",
    "vat_cents",     "gross_cents",      "deposit_amount_cents", "estimated_hours", "sent_at",
    "decided_at",    "accepted_via",     "decline_reason", "updated_at"};

// Shared by ScanYardQuoteLine and the row built in ReplaceYardQuoteLines; both must follow any
// change in the order here.
constexpr std::string_view kYardQuoteLineColumns[] = {
    "id",           "marina_id",       "quote_id",        "seq",           "source",
    "package_id",   "package_version", "package_line_seq", "item_id",      "work_type_id",
    "qualification_id", "description", "qty_formula",     "price_formula", "qty_milli",
    "unit_cents",   "discount_cents",  "qty_overridden",  "price_overridden", "net_cents",
    "vat_cents",    "gross_cents",     "vat_rate_bp",     "vat_nature",    "price_includes_vat",
    "unit_cost_cents", "estimated_hours_milli", "price_list_id", "rule_id", "task",
    "issues",       "created_at",      "updated_at"};

// Feeds both the update and the insert. updated_at must stay last, because InsertYardQuote cuts
// off the final value and appends it again after the creator, version and creation time.
// Value::OrNull stores an unset time or text as NULL.
std::vector<Value> QuoteEditableValues(const YardQuote& q) {
  return {q.status,
          q.quoted_on,
          q.valid_until,
          q.expires_at,
          q.billing_mode,
          q.deposit_bp,
          q.deposit_cents,
          q.conditions,
          q.notes,
          q.planned_start_on,
          q.planned_delivery_on,
          q.job_inputs,
          q.vessel_overrides,
          q.snapshot,
          q.net_cents,
          q.vat_cents,
          q.gross_cents,
          q.deposit_amount_cents,
          q.estimated_hours,
          Value::OrNull(q.sent_at),
          Value::OrNull(q.decided_at),
          Value::OrNull(q.accepted_via),
          q.decline_reason,
          q.updated_at};
}

// Reads by index, so a column inserted in the middle of kYardQuoteColumns shifts every index after
// it.
YardQuote ScanYardQuote(const Row& r) {
  YardQuote q;
  q.id = r.Text(0);
  q.marina_id = r.Text(1);
  q.number = r.Int(2);
  q.year = r.Int(3);
  q.kind = r.Text(4);
  q.work_order_id = r.Text(5);
  q.customer_id = r.Text(6);
  q.vessel_id = r.Text(7);
  q.status = r.Text(8);
  q.quoted_on = r.DateAt(9);
  q.valid_until = r.DateAt(10);
  q.expires_at = r.TimeAt(11);
  q.billing_mode = r.Text(12);
  // The two deposit forms are read as optionals, which keeps "no deposit of this form" (NULL)
  // apart from a deposit of 0.
  q.deposit_bp = r.OptInt(13);
  q.deposit_cents = r.OptInt(14);
  q.conditions = r.Text(15);
  q.notes = r.Text(16);
  q.planned_start_on = r.DateAt(17);
  q.planned_delivery_on = r.DateAt(18);
  q.job_inputs = r.JsonAt(19);
  q.vessel_overrides = r.JsonAt(20);
  q.snapshot = r.JsonAt(21);
  q.net_cents = r.Int(22);
  q.vat_cents = r.Int(23);
  q.gross_cents = r.Int(24);
  q.deposit_amount_cents = r.Int(25);
  q.estimated_hours = r.JsonAt(26);
  q.sent_at = r.TimeAt(27);
  q.decided_at = r.TimeAt(28);
  q.accepted_via = r.Text(29);
  q.decline_reason = r.Text(30);
  q.created_by_user_id = r.Text(31);
  q.version = r.Int(32);
  q.created_at = r.TimeAt(33);
  q.updated_at = r.TimeAt(34);
  return q;
}

// Follows kYardQuoteLineColumns index by index. The package version and line seq are optional
// because only lines taken from a package have them.
YardQuoteLine ScanYardQuoteLine(const Row& r) {
  YardQuoteLine l;
  l.id = r.Text(0);
  l.marina_id = r.Text(1);
  l.quote_id = r.Text(2);
  l.seq = r.Int(3);
  l.source = r.Text(4);
  l.package_id = r.Text(5);
  l.package_version = r.OptInt(6);
  l.package_line_seq = r.OptInt(7);
  l.item_id = r.Text(8);
  l.work_type_id = r.Text(9);
  l.qualification_id = r.Text(10);
  l.description = r.Text(11);
  l.qty_formula = r.Text(12);
  l.price_formula = r.Text(13);
  l.qty_milli = r.Int(14);
  l.unit_cents = r.Int(15);
  l.discount_cents = r.Int(16);
  l.qty_overridden = r.Bool(17);
  l.price_overridden = r.Bool(18);
  l.net_cents = r.Int(19);
  l.vat_cents = r.Int(20);
  l.gross_cents = r.Int(21);
  l.vat_rate_bp = r.Int(22);
  l.vat_nature = r.Text(23);
  l.price_includes_vat = r.Bool(24);
  l.unit_cost_cents = r.Int(25);
  l.estimated_hours_milli = r.Int(26);
  l.price_list_id = r.Text(27);
  l.rule_id = r.Text(28);
  l.task = r.JsonAt(29);
  l.issues = r.JsonAt(30);
  l.created_at = r.TimeAt(31);
  l.updated_at = r.TimeAt(32);
  return l;
}

}  // namespace

YardQuote GetYardQuote(const Context& ctx, Runner& runner, const MarinaScope& scope, bool lock,
                       std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kYardQuoteColumns, "yard_quotes");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // SQLite has no FOR UPDATE clause, so the lock is requested on PostgreSQL only. It is useful
  // only inside a transaction, as otherwise it ends with the statement.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanYardQuote);
}

void InsertYardQuote(const Context& ctx, Runner& runner, const MarinaScope& scope, YardQuote& q) {
  // The scope decides the marina, overwriting whatever the caller had set in the quote.
  q.marina_id = scope.ID();
  if (q.version == 0) q.version = 1;
  // The 35 values are put together in three pieces in column order: 8 identifying ones, 23
  // editable ones and 4 closing ones.
  std::vector<Value> values = {q.id, q.marina_id, q.number, q.year, q.kind,
                               Value::OrNull(q.work_order_id), q.customer_id, q.vessel_id};
  std::vector<Value> editable = QuoteEditableValues(q);
  // end() - 1 leaves out updated_at, which in the table's column list comes after
  // created_by_user_id, version and created_at rather than directly after decline_reason.
  values.insert(values.end(), editable.begin(), editable.end() - 1);
  values.insert(values.end(), {Value::OrNull(q.created_by_user_id), q.version, q.created_at,
                               q.updated_at});
  runner.Exec(ctx, Insert("yard_quotes", kYardQuoteColumns, std::move(values)));
}

void UpdateYardQuote(const Context& ctx, Runner& runner, const MarinaScope& scope, YardQuote& q,
                     int64_t expected_version, Time now) {
  if (!ValidID(q.id)) throw Error(kErrNotFound);
  // Must be set before QuoteEditableValues copies the fields, or the row would keep the old time.
  q.updated_at = now;
  internal::YardVersionedUpdate(ctx, runner, scope, expected_version, "yard_quotes", "id", q.id,
                                kYardQuoteEditable, QuoteEditableValues(q));
  // Reached only when the update did not throw, so the caller's copy can be used for a further
  // update with its new version.
  q.version = expected_version + 1;
}

Page<YardQuote> ListYardQuotes(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               int64_t limit, const YardQuoteFilter& f) {
  std::string after = DecodeCursor(f.cursor);
  int lim = ClampLimit(limit);
  Statement s = Select(kYardQuoteColumns, "yard_quotes");
  s.Where("marina_id = ?", {scope.ID()});
  if (!f.status.empty()) s.Where("status = ?", {f.status});
  if (!f.kind.empty()) s.Where("kind = ?", {f.kind});
  // These filters are ids and are checked for form, unlike status and kind, which are compared as
  // plain text. The pointers refer to fields of the filter, which outlives the loop.
  const std::pair<std::string_view, const std::string*> id_filters[] = {
      {"customer_id = ?", &f.customer_id},
      {"vessel_id = ?", &f.vessel_id},
      {"work_order_id = ?", &f.work_order_id}};
  for (const auto& [cond, value] : id_filters) {
    if (value->empty()) continue;
    // No row can match a malformed id, so the result is an empty page rather than a list with that
    // filter ignored.
    if (!ValidID(*value)) return {};
    s.Where(cond, {*value});
  }
  // The cursor holds the id of a quote already delivered. As the order is descending by id, the
  // next page starts strictly below it, and quotes added or removed in between do not shift the
  // pages.
  if (!after.empty()) s.Where("id < ?", {after});
  // One row more than the page size is fetched to learn whether another page follows: with a limit
  // of 20, a 21st row means there is more.
  s.Add(" ORDER BY id DESC LIMIT ?", {lim + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanYardQuote), lim,
                [](const YardQuote& q) { return q.id; });
}

std::vector<YardQuoteLine> YardQuoteLines(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view quote_id) {
  // A malformed quote id reads as a quote without lines, whereas ReplaceYardQuoteLines throws
  // kErrNotFound for it.
  if (!ValidID(quote_id)) return {};
  Statement s = Select(kYardQuoteLineColumns, "yard_quote_lines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("quote_id = ?", {quote_id});
  s.Add(" ORDER BY seq");
  return internal::QueryAll(ctx, runner, s, ScanYardQuoteLine);
}

void ReplaceYardQuoteLines(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view quote_id, std::vector<YardQuoteLine>& lines) {
  if (!ValidID(quote_id)) throw Error(kErrNotFound);
  // The old lines go first, so new ones may reuse their seq numbers. Nothing here checks that the
  // quote itself exists.
  runner.Exec(ctx, "DELETE FROM yard_quote_lines WHERE marina_id = ? AND quote_id = ?",
              {scope.ID(), quote_id});
  // An empty list is a valid replacement that leaves the quote without lines, and an insert needs
  // at least one row.
  if (lines.empty()) return;
  std::vector<std::vector<Value>> rows;
  for (YardQuoteLine& l : lines) {
    // Written into the caller's lines too, so after the call they carry the marina and quote they
    // were stored under.
    l.marina_id = scope.ID();
    l.quote_id = std::string(quote_id);
    // The order must be that of kYardQuoteLineColumns. OrNull turns an empty package,
    // qualification, VAT nature, price list or rule into NULL.
    rows.push_back({
        l.id,           l.marina_id,   l.quote_id,     l.seq,           l.source,
        Value::OrNull(l.package_id), l.package_version, l.package_line_seq, l.item_id,
        l.work_type_id, Value::OrNull(l.qualification_id), l.description, l.qty_formula,
        l.price_formula, l.qty_milli,  l.unit_cents,   l.discount_cents, l.qty_overridden,
        l.price_overridden, l.net_cents, l.vat_cents,  l.gross_cents,   l.vat_rate_bp,
        Value::OrNull(l.vat_nature), l.price_includes_vat, l.unit_cost_cents,
        l.estimated_hours_milli, Value::OrNull(l.price_list_id), Value::OrNull(l.rule_id),
        l.task,         l.issues,      l.created_at,   l.updated_at});
  }
  runner.Exec(ctx, internal::InsertRows("yard_quote_lines", kYardQuoteLineColumns, rows));
}

std::vector<YardQuoteRef> ExpiringYardQuotes(const Context& ctx, Runner& runner, Time now,
                                             int64_t max, const std::optional<YardQuoteRef>& after) {
  // A maximum of zero or less asks for nothing and costs no statement.
  if (max < 1) return {};
  // This read crosses marinas, so each result carries its marina id for the caller to build the
  // right scope from.
  Statement s("SELECT id, marina_id, expires_at FROM yard_quotes");
  s.Where("status IN ('draft', 'sent')");
  s.Where("expires_at <= ?", {now});
  if (after) {
    // Continues strictly after the given quote, with the id deciding between equal times. After
    // (10:00, b), the quotes (10:00, c) and (10:05, a) qualify but (10:00, a) does not. A caller
    // can thus move past quotes that are still draft or sent instead of getting them again.
    s.Where("(expires_at > ? OR (expires_at = ? AND id > ?))",
            {after->expires_at, after->expires_at, after->id});
  }
  // The sort must use the same two columns as the condition above, or continuing from a quote
  // would skip or repeat rows.
  s.Add(" ORDER BY expires_at, id LIMIT ?", {max});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return YardQuoteRef{r.Text(0), r.Text(1), r.TimeAt(2)};
  });
}

}  // namespace vorlo::store
