// Fiscal documents: the receipts recorded for payments of charges billed as receipts, with
// their lines, VAT buckets, driver and issuing status; their numbers from a counter per marina
// and business day; the outcomes the drivers report; voiding; the reads behind the takings
// totals; and the claims through which a paired desktop (the "bridge" driver) prints them.
//
// Every function runs on the caller's runner and filters by the scope's marina first, except
// InsertFiscalDocument (its row carries the marina), FiscalNumber (no database) and
// PendingFiscalDocumentsExcept (the issuing job's walk over every marina). Issued and void
// documents are guarded by a trigger ("fiscal_document_immutable"), whose error is passed on.
// An id that is not UUID text names no document: reads by it answer kErrNotFound or nothing,
// and guarded updates answer false, without a statement.
//
//   int64_t n = NextFiscalNumber(ctx, tx, scope, day);    // inside the inserting transaction
//   doc.number = FiscalNumber(day, n);                     // "20260301-0007"
//   InsertFiscalDocument(ctx, tx, doc);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "fiscal_documents". Fields marked "empty is NULL" write their empty text or zero
// time as NULL and read NULL back as empty.
struct FiscalDocument {
  std::string id;
  std::string marina_id;
  std::string payment_id;
  std::string charge_id;
  std::string refund_id;  // empty is NULL
  std::string driver;
  std::string number;  // "YYYYMMDD-NNNN"
  calendar::Date business_date;
  std::string status;  // "pending", "issued", "failed", "void"
  JSON lines{std::string("[]")};
  JSON vat{std::string("[]")};
  int64_t total_cents = 0;
  std::string external_ref;  // empty is NULL
  std::string error_code;    // empty is NULL
  int64_t attempts = 0;      // outcomes recorded
  Time issued_at{};          // zero is NULL
  Time voided_at{};          // zero is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};
  std::string bridge_device_id;  // empty is NULL
  std::string bridge_claim_id;   // empty is NULL
  Time bridge_claim_until{};     // zero is NULL
  int64_t bridge_attempts = 0;   // claims made

  bool operator==(const FiscalDocument&) const = default;
};

// Conditions of ListFiscalDocuments; an empty text or a zero date means none.
struct FiscalDocumentFilter {
  calendar::Date from;
  calendar::Date to;
  std::string status;
  std::string session_id;  // documents of the payments taken in this cash session
};

// An issued sale document, for the takings totals.
struct FiscalTotalsDoc {
  std::string id;
  std::string payment_id;
  calendar::Date business_date;
  JSON vat;
  int64_t total_cents = 0;
  std::string method;  // of the document's payment

  bool operator==(const FiscalTotalsDoc&) const = default;
};

// The same document as its row gives it, for a caller that sums documents as they are read: the
// texts borrow the engine's row and stay valid only during the call that receives them.
struct FiscalTotalsDocRow {
  std::string_view id;
  std::string_view payment_id;
  calendar::Date business_date;
  std::string_view vat;  // the stored breakdown's JSON text
  int64_t total_cents = 0;
  std::string_view method;
};

// A succeeded refund of a payment with an issued sale document, for the takings totals.
struct FiscalRefund {
  std::string id;
  std::string payment_id;
  calendar::Date business_date;
  int64_t amount_cents = 0;
  std::string method;

  bool operator==(const FiscalRefund&) const = default;
};

// The next counter of the marina's business day: 1 for its first document. Runs in the
// caller's transaction: a rollback gives the number back, and on PostgreSQL a second numberer
// of the same day waits for the first. Errors come back as "fiscal sequence seed: <cause>" or
// "fiscal sequence next: <cause>".
int64_t NextFiscalNumber(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         calendar::Date day);
// "YYYYMMDD-NNNN": the day and the counter in at least four digits (never cut).
std::string FiscalNumber(calendar::Date day, int64_t counter);

// Inserts every column as given; database errors (a duplicate number) unchanged.
void InsertFiscalDocument(const Context& ctx, Runner& runner, const FiscalDocument& doc);
// kErrNotFound for a malformed id (without a statement) or none in the marina.
FiscalDocument GetFiscalDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view id);
// The same, holding the row's lock on PostgreSQL until the transaction ends.
FiscalDocument LockFiscalDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view id);
// The payment's documents in creation order.
std::vector<FiscalDocument> FiscalDocumentsOfPayment(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     std::string_view payment_id);
// Keyset page, newest first; limit clamped as everywhere; kErrInvalidCursor for a bad cursor.
Page<FiscalDocument> ListFiscalDocuments(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const FiscalDocumentFilter& filter,
                                         std::string_view cursor, int64_t limit);
// Records a driver's outcome carried by `doc` (status, external_ref, error_code, and issued_at
// for "issued") on a pending or failed document, counting the attempt. False when the document
// is issued, void, missing or foreign.
bool SetFiscalOutcome(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      const FiscalDocument& doc, Time now);
// Issued → void; false for any other status or a missing document.
bool VoidFiscalDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view id, Time now);
// Failed → pending with the error code cleared; the counters stay. False for any other status
// or a missing document.
bool RetryFiscalDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id, Time now);
// Issued sale documents (no refund) of the days first..last inclusive, by day and number.
std::vector<FiscalTotalsDoc> FiscalDocumentsForTotals(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      calendar::Date first, calendar::Date last);
// The same documents in the same order, each handed to `fn` as it is read and kept nowhere: a
// year's takings read a hundred thousand of them. What `fn` throws ends the statement and
// comes out of the call.
void EachFiscalDocumentForTotals(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 calendar::Date first, calendar::Date last,
                                 const std::function<void(const FiscalTotalsDocRow&)>& fn);
// Succeeded refunds (not payouts) of the days first..last of payments with an issued sale
// document, by day and id.
std::vector<FiscalRefund> FiscalRefundsForTotals(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope, calendar::Date first,
                                                 calendar::Date last);
// Payment id → the VAT buckets of its earliest issued sale document; no statement for an empty
// list; payments without one are absent.
std::map<std::string, JSON> FiscalVATOfPayments(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                const std::vector<std::string>& payment_ids);
// Charge id → the lowest number of its issued documents, for the charge export. Malformed ids
// are dropped; no statement when none is left; charges without an issued document are absent.
std::map<std::string, std::string> FiscalDocumentNumbers(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope,
                                                         const std::vector<std::string>& charge_ids);

// Bridge claims. A pending document is free to claim while it has no lease or its lease ended
// strictly before now; an outcome is accepted from the claim in force, its last instant
// included, so a claim and an outcome never overlap.

// Ids of the marina's pending documents of `driver` free to claim, oldest first.
std::vector<std::string> BridgeCandidates(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, int64_t limit,
                                          std::string_view driver, Time now);
// Claims the pending document for `device_id` under `claim_id` until `lease_end`, counting the
// claim. False when it is claimed by someone else, no longer pending or missing.
bool ClaimBridgeDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id, std::string_view device_id,
                         std::string_view claim_id, Time now, Time lease_end);
// The outcome of the claim `claim_id` on a pending document: "issued" (with the external
// reference and issue time), "failed" (with the error code; the lease is released), or any
// other status for a deferral (only the lease is released). "failed" and deferrals need the
// lease to last until now. "issued" is accepted from the claim's holder also after the lease
// lapsed, as long as no other claim took the document over: the receipt has been printed, and
// refusing it would have a later claim print it again. False otherwise.
bool SetBridgeOutcome(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, std::string_view claim_id, std::string_view status,
                      std::string_view external_ref, std::string_view error_code,
                      Time issued_at, Time now);
// Records a printed receipt reported by the device that claimed the pending document, under
// whichever of its claims: the receipt exists, and refusing the report would have the next
// claim print it again. The document keeps the reporting claim as its last one. False when
// the document is no longer pending, was never claimed by `device_id`, or is missing.
bool SetBridgeIssued(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id, std::string_view device_id,
                     std::string_view claim_id, std::string_view external_ref, Time issued_at,
                     Time now);
// Pending documents of every marina whose driver is not `driver`, for the issuing job, at most
// `limit` (clamped to 1..200), in id order starting after `after_id` and wrapping round to the
// oldest: passing the last id of one call to the next walks every pending document in turn,
// so documents that stay pending cannot hold back the ones behind them. An empty `after_id`
// starts at the oldest.
std::vector<FiscalDocument> PendingFiscalDocumentsExcept(const Context& ctx, Runner& runner,
                                                         std::string_view driver, int64_t limit,
                                                         std::string_view after_id = {});
// Names the desktop device that may claim the marina's bridge documents (empty clears it).
// A marina without billing settings is no error.
void SetFiscalBridgeDevice(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view device_id);

// The fiscal documents of the payments for the payments ledger, by created_at, id; none for an
// empty list (no statement).
std::vector<FiscalDocument> LedgerFiscalDocuments(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const std::vector<std::string>& payment_ids);

}  // namespace vorlo::store
