/*
 * Keeps fiscal documents in the database: draws their daily numbers, inserts and reads them, moves
 * them between pending, issued, failed and void, and gathers issued ones for totals and export.
 * Status changes are guarded updates: the WHERE clause names the status the row must still have,
 * and the returned bool tells whether this call changed it. For a bridge, BridgeCandidates offers
 * ids, ClaimBridgeDocument leases one under a claim id, and SetBridgeOutcome or SetBridgeIssued
 * records the result. PendingFiscalDocumentsExcept is the one query that reads across marinas.
 */
#include "store/fiscal_documents.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {

namespace {

// ScanFiscalDocument reads these columns by position, 0 to 23, and InsertFiscalDocument lists its
// values in the same order. Appending a column means adding it at the end of all three places;
// inserting one in the middle renumbers those after it.
constexpr std::string_view kFiscalDocumentColumns[] = {
    "id",           "marina_id",        "payment_id",      "charge_id",          "refund_id",
    "driver",       "number",           "business_date",   "status",             "lines",
    "vat",          "total_cents",      "external_ref",    "error_code",         "attempts",
    "issued_at",    "voided_at",        "version",         "created_at",         "updated_at",
    "bridge_device_id", "bridge_claim_id", "bridge_claim_until", "bridge_attempts"};

// The export reads issued numbers in chunks, so that one IN list stays of a bounded size.
constexpr size_t kFiscalNumberChunk = 500;

FiscalDocument ScanFiscalDocument(const Row& r) {
  FiscalDocument d;
  d.id = r.Text(0);
  d.marina_id = r.Text(1);
  d.payment_id = r.Text(2);
  d.charge_id = r.Text(3);
  d.refund_id = r.Text(4);
  d.driver = r.Text(5);
  d.number = r.Text(6);
  d.business_date = r.DateAt(7);
  d.status = r.Text(8);
  d.lines = r.JsonAt(9);
  d.vat = r.JsonAt(10);
  d.total_cents = r.Int(11);
  d.external_ref = r.Text(12);
  d.error_code = r.Text(13);
  d.attempts = r.Int(14);
  d.issued_at = r.TimeAt(15);
  d.voided_at = r.TimeAt(16);
  d.version = r.Int(17);
  d.created_at = r.TimeAt(18);
  d.updated_at = r.TimeAt(19);
  d.bridge_device_id = r.Text(20);
  d.bridge_claim_id = r.Text(21);
  d.bridge_claim_until = r.TimeAt(22);
  d.bridge_attempts = r.Int(23);
  return d;
}

// Serves both the plain and the locking read. A malformed id is reported as not found before any
// query runs. FOR UPDATE is added on PostgreSQL alone, since SQLite has no such clause; the row
// lock lasts until the transaction ends, so a caller that wants it to hold must already be in one.
FiscalDocument FiscalDocumentByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view id, bool lock) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kFiscalDocumentColumns, "fiscal_documents");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanFiscalDocument);
}

// The updates that use this select by id, so the count is 1 or 0. A 0 doesn't tell a missing row
// from one in the wrong status or in another marina.
bool ChangedOne(const ExecResult& r) { return r.rows_affected == 1; }

}  // namespace

// Makes sure the day has a counter row, then raises it and returns the new value: the first call
// for a marina and day gives 1, the next 2. Call it in the transaction that inserts the document,
// so that a rollback takes the increment back along with the document and the number is not lost.
int64_t NextFiscalNumber(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         calendar::Date day) {
  try {
    // Seeding can be repeated: when the day's row exists, the conflict clause leaves its counter
    // as it is, also when two callers try to create the row at once.
    runner.Exec(ctx,
                "INSERT INTO fiscal_sequences (marina_id, day, last_number) VALUES (?, ?, 0) "
                "ON CONFLICT DO NOTHING",
                {scope.ID(), day});
  } catch (const Error& e) {
    throw errors::Wrap("fiscal sequence seed", e);
  }
  try {
    // The update holds the day's row until the transaction ends: numberers of one day queue.
    auto row = runner.QueryRow(ctx,
                               "UPDATE fiscal_sequences SET last_number = last_number + 1 "
                               "WHERE marina_id = ? AND day = ? RETURNING last_number",
                               {scope.ID(), day});
    // This throw is caught by the handler just below, so it leaves the function wrapped like a
    // database error.
    if (!row) throw Error(kErrNotFound);
    return row->Int(0);
  } catch (const Error& e) {
    throw errors::Wrap("fiscal sequence next", e);
  }
}

// The 7th of March 2031 with counter 12 gives "20310307-0012". Four digits is a minimum width, so
// counter 10000 is written with all five.
std::string FiscalNumber(calendar::Date day, int64_t counter) {
  return fmt::format("{:04d}{:02d}{:02d}-{:04d}", day.Year(), day.Month(), day.Day(), counter);
}

// Optional fields must go in as NULL and not as empty strings. The totals queries pick sale
// documents by refund_id IS NULL, and the bridge queries treat a NULL bridge_claim_until as
// unclaimed.
void InsertFiscalDocument(const Context& ctx, Runner& runner, const FiscalDocument& d) {
  runner.Exec(ctx, Insert("fiscal_documents", kFiscalDocumentColumns,
                          {d.id,
                           d.marina_id,
                           d.payment_id,
                           d.charge_id,
                           Value::OrNull(d.refund_id),
                           d.driver,
                           d.number,
                           d.business_date,
                           d.status,
                           d.lines,
                           d.vat,
                           d.total_cents,
                           Value::OrNull(d.external_ref),
                           Value::OrNull(d.error_code),
                           d.attempts,
                           Value::OrNull(d.issued_at),
                           Value::OrNull(d.voided_at),
                           d.version,
                           d.created_at,
                           d.updated_at,
                           Value::OrNull(d.bridge_device_id),
                           Value::OrNull(d.bridge_claim_id),
                           Value::OrNull(d.bridge_claim_until),
                           d.bridge_attempts}));
}

FiscalDocument GetFiscalDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view id) {
  return FiscalDocumentByID(ctx, runner, scope, id, false);
}

FiscalDocument LockFiscalDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view id) {
  return FiscalDocumentByID(ctx, runner, scope, id, true);
}

std::vector<FiscalDocument> FiscalDocumentsOfPayment(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     std::string_view payment_id) {
  // A malformed payment id has no documents, so the answer is an empty list, whereas a lookup by
  // document id throws.
  if (!ValidID(payment_id)) return {};
  Statement s = Select(kFiscalDocumentColumns, "fiscal_documents");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("payment_id = ?", {payment_id});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanFiscalDocument);
}

// Pages run by descending id, and the cursor resumes below the last id seen, so documents added
// with higher ids between two calls don't shift the later pages.
Page<FiscalDocument> ListFiscalDocuments(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const FiscalDocumentFilter& f, std::string_view cursor,
                                         int64_t limit) {
  int n = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  // A malformed session id names no session: nothing to list.
  if (!f.session_id.empty() && !ValidID(f.session_id)) return {};
  Statement s = Select(kFiscalDocumentColumns, "fiscal_documents");
  s.Where("marina_id = ?", {scope.ID()});
  // Both ends of the date range are inclusive, and an unset end leaves that side open.
  if (!f.from.IsZero()) s.Where("business_date >= ?", {f.from});
  if (!f.to.IsZero()) s.Where("business_date <= ?", {f.to});
  if (!f.status.empty()) s.Where("status = ?", {f.status});
  if (!f.session_id.empty()) {
    // The cash session is recorded on the payment, so the filter goes through payments, again
    // limited to this marina.
    s.Where("payment_id IN (SELECT id FROM payments WHERE marina_id = ? AND cash_session_id = ?)",
            {scope.ID(), f.session_id});
  }
  if (!after.empty()) s.Where("id < ?", {after});
  // One row more than the page holds shows whether another page follows: with n = 20, a 21st row
  // means there is more.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanFiscalDocument), n, &FiscalDocument::id);
}

// Stores the result of one attempt, taking the status, reference, error and issue time from d. A
// document already issued or void doesn't match, so a late result can't overwrite it. The counters
// rise in the database alone: d is const, and its version and attempts are out of date after a
// successful call.
bool SetFiscalOutcome(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      const FiscalDocument& d, Time now) {
  if (!ValidID(d.id)) return false;
  Statement s("UPDATE fiscal_documents SET status = ?, external_ref = ?, error_code = ?, "
              "attempts = attempts + 1, version = version + 1, updated_at = ?",
              {d.status, Value::OrNull(d.external_ref), Value::OrNull(d.error_code), UTC(now)});
  // This has to come before the conditions, because it extends the SET list and its argument must
  // follow those already bound. Other outcomes leave issued_at untouched.
  if (d.status == "issued") s.Add(", issued_at = ?", {UTC(d.issued_at)});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {d.id});
  s.Where("status IN ('pending', 'failed')");
  return ChangedOne(runner.Exec(ctx, s));
}

// An issued document can be voided once: a second call finds the status void, returns false and
// keeps the first voided_at.
bool VoidFiscalDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view id, Time now) {
  if (!ValidID(id)) return false;
  Time t = UTC(now);
  return ChangedOne(runner.Exec(ctx,
                                "UPDATE fiscal_documents SET status = 'void', voided_at = ?, "
                                "version = version + 1, updated_at = ? "
                                "WHERE marina_id = ? AND id = ? AND status = 'issued'",
                                {t, t, scope.ID(), id}));
}

// Puts a failed document back to pending, where BridgeCandidates and PendingFiscalDocumentsExcept
// can find it again. The error is cleared but attempts is kept, so the count runs on across
// retries.
bool RetryFiscalDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id, Time now) {
  if (!ValidID(id)) return false;
  return ChangedOne(runner.Exec(ctx,
                                "UPDATE fiscal_documents SET status = 'pending', error_code = NULL, "
                                "version = version + 1, updated_at = ? "
                                "WHERE marina_id = ? AND id = ? AND status = 'failed'",
                                {UTC(now), scope.ID(), id}));
}

std::vector<FiscalTotalsDoc> FiscalDocumentsForTotals(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      calendar::Date first, calendar::Date last) {
  std::vector<FiscalTotalsDoc> out;
  // The row passed to the callback holds views into the result being read, so the text is copied
  // into strings before it is kept.
  EachFiscalDocumentForTotals(ctx, runner, scope, first, last, [&](const FiscalTotalsDocRow& d) {
    out.push_back({std::string(d.id), std::string(d.payment_id), d.business_date,
                   JSON(std::string(d.vat)), d.total_cents, std::string(d.method)});
  });
  return out;
}

// Hands over issued sale documents one at a time, by date and then number, without collecting
// them. Documents of refunds are left out, as FiscalRefundsForTotals reports refunds from their
// own table, and a voided document drops out because its status is no longer issued.
void EachFiscalDocumentForTotals(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 calendar::Date first, calendar::Date last,
                                 const std::function<void(const FiscalTotalsDocRow&)>& fn) {
  Statement s(
      "SELECT fd.id, fd.payment_id, fd.business_date, fd.vat, fd.total_cents, p.method "
      "FROM fiscal_documents AS fd "
      "JOIN payments AS p ON p.id = fd.payment_id AND p.marina_id = fd.marina_id "
      "WHERE fd.marina_id = ? AND fd.status = 'issued' AND fd.refund_id IS NULL "
      "AND fd.business_date >= ? AND fd.business_date <= ? "
      "ORDER BY fd.business_date, fd.number",
      {scope.ID(), first, last});
  runner.QueryEach(ctx, s, [&](const Row& r) {
    // These positions follow the SELECT above and not kFiscalDocumentColumns. A NULL vat is passed
    // as an empty view. A callback that keeps any of the text must copy it.
    fn(FiscalTotalsDocRow{.id = r.field(0).text,
                          .payment_id = r.field(1).text,
                          .business_date = r.DateAt(2),
                          .vat = r.IsNull(3) ? std::string_view() : r.field(3).text,
                          .total_cents = r.Int(4),
                          .method = r.field(5).text});
  });
}

std::vector<FiscalRefund> FiscalRefundsForTotals(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope, calendar::Date first,
                                                 calendar::Date last) {
  // Each refund looks up its payment's documents by the payment's index: an IN over every
  // issued document of the marina read them all for a few refunds. On SQLite the unary plus
  // keeps the lookup off the (marina_id, status) index, which walks every issued document.
  const std::string sql = fmt::format(
      "SELECT r.id, r.payment_id, r.business_date, r.amount_cents, r.method FROM refunds AS r "
      "WHERE r.marina_id = ? AND r.status = 'succeeded' AND r.kind = 'refund' "
      "AND r.business_date >= ? AND r.business_date <= ? "
      "AND EXISTS (SELECT 1 FROM fiscal_documents AS fd WHERE fd.marina_id = ? "
      "AND fd.payment_id = r.payment_id AND {}fd.status = 'issued' AND fd.refund_id IS NULL) "
      "ORDER BY r.business_date, r.id",
      IsPostgres(runner) ? "" : "+");
  // The marina is bound twice, for the refunds and again inside the subquery, in the order of the
  // placeholders.
  Statement s(sql, {scope.ID(), first, last, scope.ID()});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return FiscalRefund{r.Text(0), r.Text(1), r.DateAt(2), r.Int(3), r.Text(4)};
  });
}

// Maps payments to the VAT of their issued sale document. A payment without one is missing from
// the map, so callers must look it up and not assume an entry.
std::map<std::string, JSON> FiscalVATOfPayments(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                const std::vector<std::string>& payment_ids) {
  std::map<std::string, JSON> out;
  std::vector<std::string> ids = ValidIDs(payment_ids);
  if (ids.empty()) return out;
  runner.QueryEach(ctx,
                   Statement("SELECT payment_id, vat FROM fiscal_documents "
                             "WHERE marina_id = ? AND status = 'issued' AND refund_id IS NULL "
                             "AND payment_id IN (?) ORDER BY id",
                             {scope.ID(), internal::IDList(ids)}),
                   [&](const Row& r) { out.try_emplace(r.Text(0), r.JsonAt(1)); });
  return out;
}

// Maps charges to an issued number, the lowest if there are several, since rows arrive by number
// and the first is kept. Unlike the VAT lookup, this one doesn't leave out documents of refunds.
std::map<std::string, std::string> FiscalDocumentNumbers(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& charge_ids) {
  std::vector<std::string> ids = ValidIDs(charge_ids);
  std::map<std::string, std::string> out;
  // For 1200 ids the loop starts at 0, 500 and 1000 and reads 500, 500 and 200 of them; the min
  // keeps the last chunk inside the list.
  for (size_t at = 0; at < ids.size(); at += kFiscalNumberChunk) {
    std::vector<std::string> chunk(
        ids.begin() + static_cast<std::ptrdiff_t>(at),
        ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + kFiscalNumberChunk)));
    runner.QueryEach(ctx,
                     Statement("SELECT charge_id, number FROM fiscal_documents "
                               "WHERE marina_id = ? AND charge_id IN (?) AND status = 'issued' "
                               "ORDER BY number",
                               {scope.ID(), internal::IDList(chunk)}),
                     [&](const Row& r) { out.try_emplace(r.Text(0), r.Text(1)); });
  }
  return out;
}

// Lists pending documents of one driver that nobody holds, lowest id first. Nothing is reserved
// here: two callers may get the same ids, and ClaimBridgeDocument settles who gets each.
std::vector<std::string> BridgeCandidates(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, int64_t limit,
                                          std::string_view driver, Time now) {
  Statement s("SELECT id FROM fiscal_documents WHERE marina_id = ? AND status = 'pending' "
              "AND driver = ? AND (bridge_claim_until IS NULL OR bridge_claim_until < ?) "
              "ORDER BY id LIMIT ?",
              {scope.ID(), driver, UTC(now), limit});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return r.Text(0); });
}

// Tests and takes the lease in a single UPDATE, so of two callers racing for a free document one
// gets true. A new claim replaces the claim id, after which SetBridgeOutcome refuses the earlier
// holder. bridge_attempts counts claims, while attempts counts recorded results.
bool ClaimBridgeDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id, std::string_view device_id,
                         std::string_view claim_id, Time now, Time lease_end) {
  if (!ValidID(id)) return false;
  Time t = UTC(now);
  return ChangedOne(runner.Exec(
      ctx,
      "UPDATE fiscal_documents SET bridge_device_id = ?, bridge_claim_id = ?, "
      "bridge_claim_until = ?, bridge_attempts = bridge_attempts + 1, updated_at = ? "
      "WHERE marina_id = ? AND id = ? AND status = 'pending' "
      "AND (bridge_claim_until IS NULL OR bridge_claim_until < ?)",
      {Value::OrNull(device_id), claim_id, UTC(lease_end), t, scope.ID(), id, t}));
}

// Records what the holder of a claim reports. "failed" and "issued" change the status and count an
// attempt; any other status just gives the lease back, leaving the document pending and free to be
// claimed at once.
bool SetBridgeOutcome(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, std::string_view claim_id, std::string_view status,
                      std::string_view external_ref, std::string_view error_code,
                      Time issued_at, Time now) {
  if (!ValidID(id)) return false;
  Time t = UTC(now);
  Statement s("UPDATE fiscal_documents SET version = version + 1, updated_at = ?", {t});
  if (status == "failed") {
    s.Add(", status = 'failed', error_code = ?, attempts = attempts + 1, "
          "bridge_claim_until = NULL",
          {Value::OrNull(error_code)});
  } else if (status == "issued") {
    s.Add(", status = 'issued', external_ref = ?, error_code = NULL, issued_at = ?, "
          "attempts = attempts + 1",
          {Value::OrNull(external_ref), UTC(issued_at)});
  } else {
    s.Add(", bridge_claim_until = NULL");
  }
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  s.Where("status = 'pending'");
  // Ties the report to the latest claim. The lease check below counts the end itself as valid,
  // while a new claim needs the end to be strictly past: with a lease until 12:05, a failure
  // reported at 12:05 is accepted and a claim at 12:05 is refused, so the two never overlap. After
  // a release the end is NULL, which fails that check.
  s.Where("bridge_claim_id = ?", {claim_id});
  // A printed receipt is recorded whenever its claim is still the last one; a lapsed claim
  // that nobody took over must not make the next claim print it a second time.
  if (status != "issued") s.Where("bridge_claim_until >= ?", {t});
  return ChangedOne(runner.Exec(ctx, s));
}

// Records a receipt by the device that holds the document, not by the claim: bridge_device_id must
// match, the lease end is not looked at, and the stored claim id is replaced by the one given. The
// document must still be pending, so repeating the call returns false.
bool SetBridgeIssued(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id, std::string_view device_id,
                     std::string_view claim_id, std::string_view external_ref, Time issued_at,
                     Time now) {
  if (!ValidID(id) || !ValidID(device_id)) return false;
  return ChangedOne(runner.Exec(
      ctx,
      "UPDATE fiscal_documents SET version = version + 1, updated_at = ?, status = 'issued', "
      "external_ref = ?, error_code = NULL, issued_at = ?, attempts = attempts + 1, "
      "bridge_claim_id = ?, bridge_claim_until = NULL WHERE marina_id = ? AND id = ? AND status = 'pending' AND bridge_device_id = ?",
      {UTC(now), Value::OrNull(external_ref), UTC(issued_at), claim_id, scope.ID(), id,
       device_id}));
}

// Reads a batch across marinas, resuming after the caller's last id and wrapping round to the
// oldest. With ids 1 to 5 pending, after_id 3 and a limit of 4, the first read gives 4 and 5, the
// second 1 and 2, so documents that stay pending don't hold back those behind them.
std::vector<FiscalDocument> PendingFiscalDocumentsExcept(const Context& ctx, Runner& runner,
                                                         std::string_view driver, int64_t limit,
                                                         std::string_view after_id) {
  int n = ClampLimit(limit);
  auto read = [&](std::string_view cond, std::string_view key, int64_t count) {
    Statement s = Select(kFiscalDocumentColumns, "fiscal_documents");
    s.Where("status = 'pending'");
    s.Where("driver <> ?", {driver});
    // Without a key the condition is dropped and the read starts at the oldest id.
    if (!key.empty()) s.Where(cond, {key});
    s.Add(" ORDER BY id LIMIT ?", {count});
    return internal::QueryAll(ctx, runner, s, ScanFiscalDocument);
  };
  // A malformed position counts as none. The first read then covers the whole range, and there is
  // nothing to wrap round to.
  if (!ValidID(after_id)) after_id = {};
  std::vector<FiscalDocument> out = read("id > ?", after_id, n);
  if (after_id.empty() || out.size() >= static_cast<size_t>(n)) return out;
  // The walk reached the newest: go on from the oldest, up to where this call started.
  std::vector<FiscalDocument> wrapped =
      read("id <= ?", after_id, n - static_cast<int64_t>(out.size()));
  // The halves can't overlap, because one takes ids above after_id and the other ids up to and
  // including it.
  std::move(wrapped.begin(), wrapped.end(), std::back_inserter(out));
  return out;
}

// An empty device id clears the setting to NULL. The result is not checked, so a marina without a
// settings row is left unchanged and no error is raised.
void SetFiscalBridgeDevice(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view device_id) {
  runner.Exec(ctx, "UPDATE billing_settings SET fiscal_bridge_device_id = ? WHERE marina_id = ?",
              {Value::OrNull(device_id), scope.ID()});
}

// Returns the payments' documents in any status, those of refunds included, unlike the totals
// queries. The id breaks ties between documents created at the same time, which keeps the order
// stable.
std::vector<FiscalDocument> LedgerFiscalDocuments(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const std::vector<std::string>& payment_ids) {
  if (payment_ids.empty()) return {};
  Statement s = Select(kFiscalDocumentColumns, "fiscal_documents");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("payment_id IN (?)", {internal::IDList(payment_ids)});
  s.Add(" ORDER BY created_at, id");
  return internal::QueryAll(ctx, runner, s, ScanFiscalDocument);
}

}  // namespace vorlo::store
