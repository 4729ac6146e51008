/*
 * Stores quotes as three levels: a quote, its options, and the placements of each option, tied
 * together by ids. The column arrays fix one order that the inserts and the scan functions share.
 * Changes to a quote go through UpdateQuote, which checks the version the caller read, while a few
 * link and sending fields are written apart from it without that check. Options and placements are
 * inserted and loaded in batches, so a caller can load quotes, then their options, then the
 * placements of those options with one statement for each level.
 */
#include "store/quotes.h"

#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/search.h"

namespace vorlo::store {
namespace {

// The order is a contract: ScanQuote reads these 29 columns by index 0 to 28, and InsertQuote
// lists its values in the same sequence. A new column must be added to all three at the same
// place.
constexpr std::string_view kQuoteColumns[] = {
    "id",          "marina_id",       "number",          "year",
    "status",      "kind",            "term",            "customer_id",
    "vessel_id",   "starts_on",       "ends_on",         "valid_until",
    "expires_at",  "channel",         "policy",          "notes",
    "inquiry_id",  "accepted_option_id", "contract_id",  "sent_at",
    "decided_at",  "decline_reason",  "link_rotated_at", "sent_count",
    "accepted_via", "created_by_user_id", "version",     "created_at",
    "updated_at"};

// What UpdateQuote may change, in the order of its values. Number, year, kind, creator and
// creation time are missing, so they stay as inserted; version is raised by an expression instead
// of a value.
constexpr std::string_view kQuoteWritten[] = {
    "status",     "term",       "customer_id",        "vessel_id",   "starts_on",
    "ends_on",    "valid_until", "expires_at",        "channel",     "policy",
    "notes",      "inquiry_id", "accepted_option_id", "contract_id", "sent_at",
    "decided_at", "decline_reason", "updated_at"};

// UpdateQuote does not write these, so changing them on a Quote has no effect in the table until
// SetQuoteM4 is called.
constexpr std::string_view kQuoteM4Written[] = {"link_rotated_at", "sent_count", "accepted_via"};

// Shared by ScanQuoteOption, by index 0 to 13, and by the rows built in InsertQuoteOptions.
constexpr std::string_view kQuoteOptionColumns[] = {
    "id",          "marina_id",      "quote_id",     "seq",           "label",
    "hold",        "price_list_id",  "price_snapshot", "engine_version", "total_cents",
    "deposit_cents", "fit_override", "created_at",   "updated_at"};

// Shared by ScanQuotePlacement, by index 0 to 13, and by the rows built in InsertQuotePlacements.
constexpr std::string_view kQuotePlacementColumns[] = {
    "id",        "marina_id",   "option_id",  "seq",           "resource_type",
    "resource_id", "x_cm",      "y_cm",       "rotation_dd",   "first_night",
    "last_night", "allocation_id", "created_at", "updated_at"};

Quote ScanQuote(const Row& r) {
  Quote q;
  q.id = r.Text(0);
  q.marina_id = r.Text(1);
  q.number = r.Int(2);
  q.year = r.Int(3);
  q.status = r.Text(4);
  q.kind = r.Text(5);
  // Stored as NULL when empty and read back as an empty string, like the other optional text
  // columns.
  q.term = r.Text(6);
  q.customer_id = r.Text(7);
  q.vessel_id = r.Text(8);
  q.starts_on = r.DateAt(9);
  q.ends_on = r.DateAt(10);
  q.valid_until = r.DateAt(11);
  q.expires_at = r.TimeAt(12);
  q.channel = r.Text(13);
  q.policy = r.JsonAt(14);
  q.notes = r.Text(15);
  q.inquiry_id = r.Text(16);
  q.accepted_option_id = r.Text(17);
  q.contract_id = r.Text(18);
  q.sent_at = r.TimeAt(19);
  q.decided_at = r.TimeAt(20);
  q.decline_reason = r.Text(21);
  q.link_rotated_at = r.TimeAt(22);
  q.sent_count = r.Int(23);
  q.accepted_via = r.Text(24);
  q.created_by_user_id = r.Text(25);
  q.version = r.Int(26);
  q.created_at = r.TimeAt(27);
  q.updated_at = r.TimeAt(28);
  return q;
}

QuoteOption ScanQuoteOption(const Row& r) {
  QuoteOption o;
  o.id = r.Text(0);
  o.marina_id = r.Text(1);
  o.quote_id = r.Text(2);
  o.seq = r.Int(3);
  o.label = r.Text(4);
  o.hold = r.Bool(5);
  o.price_list_id = r.Text(6);
  o.price_snapshot = r.JsonAt(7);
  o.engine_version = r.Int(8);
  o.total_cents = r.Int(9);
  o.deposit_cents = r.Int(10);
  o.fit_override = r.JsonAt(11);
  o.created_at = r.TimeAt(12);
  o.updated_at = r.TimeAt(13);
  return o;
}

QuoteOptionPlacement ScanQuotePlacement(const Row& r) {
  QuoteOptionPlacement p;
  p.id = r.Text(0);
  p.marina_id = r.Text(1);
  p.option_id = r.Text(2);
  p.seq = r.Int(3);
  p.resource_type = r.Text(4);
  p.resource_id = r.Text(5);
  // The position is optional, so a placement without one stays distinct from a placement at 0.
  p.x_cm = r.OptInt(6);
  p.y_cm = r.OptInt(7);
  p.rotation_dd = r.OptInt(8);
  p.first_night = r.DateAt(9);
  p.last_night = r.DateAt(10);
  p.allocation_id = r.Text(11);
  p.created_at = r.TimeAt(12);
  p.updated_at = r.TimeAt(13);
  return p;
}

// The common path of GetQuote and LockQuote, so both report a malformed id and an absent quote
// alike.
Quote SelectQuote(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view id, bool lock) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kQuoteColumns, "quotes");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // SQLite has no FOR UPDATE clause, so the lock is asked for on PostgreSQL only. There it lasts
  // until the transaction ends, which means the runner must be inside one for the lock to outlive
  // this statement.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanQuote);
}

}  // namespace

// OrNull stores an unset optional value as NULL; an empty string would not pass as a UUID on
// PostgreSQL. Customer and vessel are not wrapped, so the caller must supply both. The version is
// stored as given.
void InsertQuote(const Context& ctx, Runner& runner, const Quote& q) {
  internal::InsertUnique(
      ctx, runner,
      Insert("quotes", kQuoteColumns,
             {q.id, q.marina_id, q.number, q.year, q.status, q.kind, Value::OrNull(q.term),
              q.customer_id, q.vessel_id, q.starts_on, q.ends_on, q.valid_until, q.expires_at,
              q.channel, q.policy, q.notes, Value::OrNull(q.inquiry_id),
              Value::OrNull(q.accepted_option_id), Value::OrNull(q.contract_id),
              Value::OrNull(q.sent_at), Value::OrNull(q.decided_at), q.decline_reason,
              Value::OrNull(q.link_rotated_at), q.sent_count, Value::OrNull(q.accepted_via),
              Value::OrNull(q.created_by_user_id), q.version, q.created_at, q.updated_at}));
}

Quote GetQuote(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id) {
  return SelectQuote(ctx, runner, scope, id, false);
}

Quote LockQuote(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id) {
  return SelectQuote(ctx, runner, scope, id, true);
}

// Writes only if the row still has the expected version. With expected 4 and the row at 4, the row
// and q move to 5; a second writer that also read 4 then matches no row and gets
// kErrVersionMismatch. The check uses the expected argument, not q.version.
void UpdateQuote(const Context& ctx, Runner& runner, const MarinaScope& scope, int64_t expected,
                 Quote& q) {
  Statement s = Update(
      "quotes", kQuoteWritten,
      {q.status, Value::OrNull(q.term), q.customer_id, q.vessel_id, q.starts_on, q.ends_on,
       q.valid_until, q.expires_at, q.channel, q.policy, q.notes, Value::OrNull(q.inquiry_id),
       Value::OrNull(q.accepted_option_id), Value::OrNull(q.contract_id), Value::OrNull(q.sent_at),
       Value::OrNull(q.decided_at), q.decline_reason, q.updated_at});
  // Extends the SET list, so it has to come before the first Where.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {q.id});
  s.Where("version = ?", {expected});
  if (runner.Exec(ctx, s).rows_affected == 0) {
    // Called for its exception: it throws kErrNotFound if the quote is absent, so the mismatch
    // below is reported only for a quote that exists.
    GetQuote(ctx, runner, scope, q.id);
    throw Error(kErrVersionMismatch);
  }
  // Reached only after a successful write; on an exception q keeps its old version, and the caller
  // must read the quote again before retrying.
  q.version = expected + 1;
}

// Neither checks nor raises the version, so a caller holding version 4 can still pass 4 to
// UpdateQuote afterwards. updated_at stays as it was, and a quote that does not exist is passed
// over without an error.
void SetQuoteM4(const Context& ctx, Runner& runner, const MarinaScope& scope, const Quote& q) {
  Statement s = Update("quotes", kQuoteM4Written,
                       {Value::OrNull(q.link_rotated_at), q.sent_count,
                        Value::OrNull(q.accepted_via)});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {q.id});
  runner.Exec(ctx, s);
}

Page<Quote> ListQuotes(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       int64_t limit, const QuoteFilter& f, std::string_view cursor) {
  int lim = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  // No quote can belong to a malformed customer id, so the page is empty and no statement runs.
  if (!f.customer_id.empty() && !ValidID(f.customer_id)) return {};
  Statement s("SELECT " + ColumnList(kQuoteColumns, "quote") + " FROM quotes AS quote");
  // Pages walk the primary key backwards and stop after limit + 1 rows; SQLite would rather
  // take an index led by marina_id and sort the whole marina for every page: the unary plus
  // keeps it off those indexes.
  s.Where(IsPostgres(runner) ? "quote.marina_id = ?" : "+quote.marina_id = ?", {scope.ID()});
  if (!f.status.empty()) s.Where("quote.status = ?", {f.status});
  if (!f.kind.empty()) s.Where("quote.kind = ?", {f.kind});
  if (!f.customer_id.empty()) s.Where("quote.customer_id = ?", {f.customer_id});
  if (!f.search.empty()) {
    // EXISTS keeps one row per quote, and the marina comparison ties the vessel to the quote's own
    // marina. The exclamation mark is the escape character for wildcards in the pattern.
    constexpr std::string_view kVesselMatch =
        "EXISTS (SELECT 1 FROM vessels AS v WHERE v.id = quote.vessel_id AND "
        "v.marina_id = quote.marina_id AND v.search_text LIKE ? ESCAPE '!')";
    if (f.number > 0) {
      // A positive number widens the search: a quote matches by its vessel or by its number. The
      // brackets keep the OR from reaching past the marina and status conditions joined with AND.
      // The values must follow the placeholders, pattern first.
      s.Where("(" + std::string(kVesselMatch) + " OR quote.number = ?)",
              {LikePattern(f.search), f.number});
    } else {
      s.Where(kVesselMatch, {LikePattern(f.search)});
    }
  }
  // The list runs from high ids to low, so the next page starts strictly below the id in the
  // cursor and does not repeat that row.
  if (!after.empty()) s.Where("quote.id < ?", {after});
  // A limit of 20 fetches 21 rows; the extra one shows whether another page follows.
  s.Add(" ORDER BY quote.id DESC LIMIT ?", {lim + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanQuote), lim, &Quote::id);
}

void InsertQuoteOptions(const Context& ctx, Runner& runner, const std::vector<QuoteOption>& opts) {
  // An INSERT without any rows is not valid SQL, so an empty list ends here as a success.
  if (opts.empty()) return;
  std::vector<std::vector<Value>> rows;
  rows.reserve(opts.size());
  for (const QuoteOption& o : opts) {
    rows.push_back({o.id, o.marina_id, o.quote_id, o.seq, o.label, o.hold,
                    Value::OrNull(o.price_list_id), o.price_snapshot, o.engine_version,
                    o.total_cents, o.deposit_cents, o.fit_override, o.created_at, o.updated_at});
  }
  // All options go in with one statement, so they are stored together or not at all.
  runner.Exec(ctx, internal::InsertRows("quote_options", kQuoteOptionColumns, rows));
}

// Works like InsertQuoteOptions. Each placement names its option by id, and allocation_id is
// stored as NULL while the placement has no allocation.
void InsertQuotePlacements(const Context& ctx, Runner& runner,
                           const std::vector<QuoteOptionPlacement>& placements) {
  if (placements.empty()) return;
  std::vector<std::vector<Value>> rows;
  rows.reserve(placements.size());
  for (const QuoteOptionPlacement& p : placements) {
    rows.push_back({p.id, p.marina_id, p.option_id, p.seq, p.resource_type, p.resource_id, p.x_cm,
                    p.y_cm, p.rotation_dd, p.first_night, p.last_night,
                    Value::OrNull(p.allocation_id), p.created_at, p.updated_at});
  }
  runner.Exec(ctx,
              internal::InsertRows("quote_option_placements", kQuotePlacementColumns, rows));
}

// Removes the options of the quote in one go. A quote without options, or one of another marina,
// deletes nothing and raises no error.
void DeleteQuoteOptions(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view quote_id) {
  // PostgreSQL would refuse a malformed id as a UUID; it names no quote on either engine.
  if (!ValidID(quote_id)) return;
  runner.Exec(ctx, "DELETE FROM quote_options WHERE marina_id = ? AND quote_id = ?",
              {scope.ID(), quote_id});
}

// Malformed ids are dropped and the valid ones still load. Rows come grouped by quote and in seq
// order within it, so one pass can hand them out; a quote without options simply has no rows.
std::vector<QuoteOption> OptionsOfQuotes(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const std::vector<std::string>& quote_ids) {
  std::vector<std::string> valid = ValidIDs(quote_ids);
  if (valid.empty()) return {};
  Statement s = Select(kQuoteOptionColumns, "quote_options");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("quote_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY quote_id, seq");
  return internal::QueryAll(ctx, runner, s, ScanQuoteOption);
}

// The second step after OptionsOfQuotes, fed with the option ids it returned. The order by option
// and seq again allows handing the rows out in a single pass.
std::vector<QuoteOptionPlacement> PlacementsOfOptions(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& option_ids) {
  std::vector<std::string> valid = ValidIDs(option_ids);
  if (valid.empty()) return {};
  Statement s = Select(kQuotePlacementColumns, "quote_option_placements");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("option_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY option_id, seq");
  return internal::QueryAll(ctx, runner, s, ScanQuotePlacement);
}

// The comparison includes the moment itself: a quote that expires at 12:00 is returned when now is
// 12:00. Rows are read without a lock, so the caller should pass the version it got here to
// UpdateQuote. A quote keeps coming back until its status or expiry changes, so a loop over
// batches must change one of them to make progress.
std::vector<Quote> QuotesToExpire(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  int64_t limit, Time now) {
  Statement s = Select(kQuoteColumns, "quotes");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("status IN ('draft','sent')");
  s.Where("expires_at <= ?", {UTC(now)});
  s.Add(" ORDER BY id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, ScanQuote);
}

std::string QuoteOfAllocation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view allocation_id) {
  if (!ValidID(allocation_id)) return {};
  // A placement does not carry its quote, so the join goes up through its option. The marina is
  // checked on the placement.
  auto row = runner.QueryRow(
      ctx,
      "SELECT o.quote_id FROM quote_option_placements AS p JOIN quote_options AS o ON o.id = "
      "p.option_id\nWHERE p.marina_id = ? AND p.allocation_id = ?",
      {scope.ID(), allocation_id});
  return row ? row->Text(0) : std::string();
}

// Points the placement at the new allocation and copies its resource, position and nights, so that
// the quote shows where the stay now is. The option's price snapshot and totals are not touched.
// Once relinked to a different id, a repeat with the old one finds nothing and returns false.
bool RelinkQuotePlacement(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          const Allocation& next, std::string_view old_allocation_id, Time now) {
  // PostgreSQL would refuse a malformed id as a UUID; no placement holds one.
  if (!ValidID(old_allocation_id)) return false;
  // Must keep the same order as the values passed to Update.
  constexpr std::string_view kRelinked[] = {"allocation_id", "resource_type", "resource_id",
                                            "x_cm",          "y_cm",          "rotation_dd",
                                            "first_night",   "last_night",    "updated_at"};
  Statement s = Update("quote_option_placements", kRelinked,
                       {next.id, next.resource_type, next.resource_id, next.x_cm, next.y_cm,
                        next.rotation_dd, next.first_night, next.last_night, now});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("allocation_id = ?", {old_allocation_id});
  return runner.Exec(ctx, s).rows_affected > 0;
}

}  // namespace vorlo::store
