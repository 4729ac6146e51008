// Charges: one amount billed to a customer, with its lines and the offsets that move credit
// from a credit charge onto a positive one; the gap-free yearly billing numbers; the reads of
// the charge ledger, the exports, payments and jobs. The money invariants are checks of the
// tables and issued charges are guarded by triggers, so a wrong amount or a change to a
// frozen charge fails in the database even where a caller forgot to refuse it.
//
// Every function filters by the scope's marina first, runs inside the caller's transaction
// (never beginning or ending one, so that a rollback also gives a billing number back) and
// keeps no state. Writes that a guard refuses answer "store: immutable" (MapChargeErr).
//
//   int64_t n = NextBillingNumber(ctx, tx, scope, 2026, "charge");   // "A2026-000042"
//   InsertCharge(ctx, tx, charge, lines);
//   if (!CancelChargeRow(ctx, tx, scope, charge.id, charge.version, "typo", now)) { ... }
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/customers.h"
#include "store/db/types.h"

namespace vorlo::store {

// ApplyOffset with an amount of 0 or less.
inline constexpr Sentinel kErrOffsetAmount{"store: offset amount must be positive"};

// A row of "charges". Fields marked "empty is NULL" write their empty text, zero date or zero
// time as NULL and read NULL back as empty.
struct Charge {
  std::string id;
  std::string marina_id;
  std::string number;       // "A2026-000042"
  std::string customer_id;  // empty is NULL: a walk-in receipt
  std::string origin_type;  // "installment", "transit", "manual", "adjustment", ...
  std::string origin_id;
  std::string contract_id;  // empty is NULL
  std::string vessel_id;    // empty is NULL
  std::string right_id;     // empty is NULL
  calendar::Date issued_on;
  calendar::Date due_on;
  calendar::Date service_from;  // zero is NULL
  calendar::Date service_to;    // zero is NULL
  int64_t total_cents = 0;      // never 0; negative for a credit charge
  int64_t net_cents = 0;
  int64_t vat_cents = 0;
  int64_t paid_amount_cents = 0;
  int64_t credited_cents = 0;
  std::string payment_status = "open";  // "open", "partially_paid", "paid", "cancelled"
  std::string invoicing_status = "to_invoice";  // "to_invoice", "exported", "invoiced"
  std::string fiscal_mode = "invoice";          // "invoice", "receipt"
  std::string corrects_charge_id;               // empty is NULL
  std::string correction_kind;                  // "delta", "replace"; empty is NULL
  std::string description;
  std::string fiscal_snapshot_enc;      // empty is NULL
  std::string external_invoice_number;  // empty is NULL
  calendar::Date external_invoice_date;  // zero is NULL
  std::string cancel_reason;            // empty is NULL
  std::string first_export_id;          // empty is NULL
  Time exported_at{};                   // zero is NULL
  Time invoiced_at{};                   // zero is NULL
  Time cancelled_at{};                  // zero is NULL
  std::string created_by_user_id;       // empty is NULL
  std::string created_by_actor;
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  // What is still owed: 0 for a credit charge and a cancelled one, else the total less what
  // was paid and credited.
  int64_t ResidualCents() const;

  bool operator==(const Charge&) const = default;
};

// A row of "charge_lines".
struct ChargeLine {
  std::string id;
  std::string marina_id;
  std::string charge_id;
  int64_t seq = 0;       // from 1
  std::string item_id;   // empty is NULL
  std::string item_code;
  std::string description;
  int64_t qty_milli = 1000;
  int64_t unit_cents = 0;
  int64_t discount_cents = 0;
  int64_t net_cents = 0;
  int64_t vat_cents = 0;
  int64_t gross_cents = 0;  // net + VAT
  int64_t vat_rate_bp = 0;
  std::string vat_nature;  // set exactly when the rate is 0; empty is NULL
  bool price_includes_vat = true;
  std::string revenue_class_code;
  std::string external_code;
  calendar::Date service_from;  // zero is NULL
  calendar::Date service_to;    // zero is NULL
  std::string plan_key;
  Time created_at{};
  Time updated_at{};

  bool operator==(const ChargeLine&) const = default;
};

// A row of "charge_offsets": `amount_cents` (positive) moved from a credit charge onto a
// positive one. Insert-only.
struct ChargeOffset {
  std::string id;
  std::string marina_id;
  std::string negative_charge_id;
  std::string target_charge_id;
  int64_t amount_cents = 0;
  Time created_at{};

  bool operator==(const ChargeOffset&) const = default;
};

// A counter of "billing_sequences".
struct BillingSequence {
  std::string marina_id;
  std::string series;
  std::string period;
  int64_t next_number = 1;
};

// The change set of EditCharge. An absent optional leaves its column alone; an absent `lines`
// leaves lines, amounts and service period alone, while a present one (also empty) replaces
// the lines and writes total, net, vat and the service period.
struct ChargeEdit {
  std::optional<std::string> customer_id;  // empty clears it
  std::optional<calendar::Date> due_on;
  std::optional<std::string> description;
  std::optional<std::string> fiscal_snapshot;  // empty clears it
  std::optional<std::vector<ChargeLine>> lines;
  int64_t total = 0;
  int64_t net = 0;
  int64_t vat = 0;
  calendar::Date service_from;  // zero is NULL
  calendar::Date service_to;    // zero is NULL
};

// The filter of ListCharges and AllCharges; empty fields add no condition. `number` matches
// the numbers that begin with it, whatever its case and surrounding blanks.
struct ChargeFilter {
  std::string payment_status;
  std::string invoicing_status;
  std::string origin_type;
  std::string customer_id;
  std::string contract_id;
  calendar::Date issued_from;
  calendar::Date issued_to;
  calendar::Date due_from;
  calendar::Date due_to;
  calendar::Date overdue_on;  // open or partly paid, positive, due before this day
  std::string revenue_class;  // a charge with at least one line of this class
  std::string number;
};

// An export that holds a charge, for the charge's detail.
struct ChargeExportRefRow {
  std::string export_id;
  std::string number;
  bool is_first = false;
  Time created_at{};

  bool operator==(const ChargeExportRefRow&) const = default;
};

// The column lists of "charges" and "charge_lines" with their scanners, for the other
// charge store files.
extern const Columns kChargeColumns;
Charge ScanCharge(const Row& r, size_t at = 0);
extern const Columns kChargeLineColumns;
ChargeLine ScanChargeLine(const Row& r);

// A guard trigger's "charge_immutable" refusal becomes "store: immutable: <database error>",
// which is kErrImmutable and still wraps the database error; anything else is unchanged.
Error MapChargeErr(const Error& err);
// Whether a unique violation names the one-live-primary-charge index the way SQLite does
// (by its columns).
bool IsOriginPrimaryViolation(const Error& err);
// The cleaned prefix pattern of a number search: trimmed, upper case, without "%" and "_",
// with one "%" appended.
std::string LikePrefix(std::string_view text);

// Writes -----------------------------------------------------------------------------------

// The next number of the series in the year (1 for the first of every year), counted in the
// caller's transaction: a rollback gives it back. Errors are "billing sequence seed: <cause>"
// and "billing sequence next: <cause>".
int64_t NextBillingNumber(const Context& ctx, Runner& runner, const MarinaScope& scope, int year,
                          std::string_view series);
// Inserts the charge as filled and its lines in one statement (none for an empty list). A
// second live primary charge of the same origin is kErrOriginAlreadyCharged; other errors
// (a check, a duplicate number) pass unchanged.
void InsertCharge(const Context& ctx, Runner& runner, const Charge& charge,
                  const std::vector<ChargeLine>& lines);
// Applies the edit where the charge's state allows it (see ChargeEdit and the statement);
// `expected` 0 checks no version. kErrNotFound, kErrVersionMismatch, or kErrImmutable when the
// charge is cancelled or the change is not allowed in its state.
void EditCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                std::string_view charge_id, int64_t expected, const ChargeEdit& edit, Time now);
// Cancels a fully open charge (open, unpaid, not credited, not exported); false when the guard
// or the version (when `expected` > 0) does not hold.
bool CancelChargeRow(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view charge_id, int64_t expected, std::string_view reason,
                     Time now);
// Cancels an opening balance for the undo of its import: a positive one while open, unpaid
// and not credited, a credit one while open or paid.
bool CancelImportedCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view charge_id, std::string_view reason, Time now);
// Credits `amount` on the target and records the offset from the credit charge; false (and
// nothing written) when the target is not positive, not open or partly paid, or would be
// over-settled. kErrOffsetAmount for an amount of 0 or less, without a statement.
bool ApplyOffset(const Context& ctx, Runner& runner, const MarinaScope& scope, int64_t amount,
                 std::string_view credit_charge_id, std::string_view target_charge_id, Time now);
// Marks an exported or invoiced charge invoiced with the accountant's number and date.
bool SetChargeInvoice(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view charge_id, std::string_view invoice_number,
                      calendar::Date invoice_date, Time now);
// Links the instalment to its charge once; false when it is linked already or missing.
bool SetInstallmentCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view installment_id, std::string_view charge_id, Time now);
bool SetHolderInstallmentCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view installment_id, std::string_view charge_id,
                                Time now);

// Reads ------------------------------------------------------------------------------------

// kErrNotFound for a malformed id (no statement) or none in the marina.
Charge GetCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                 std::string_view id);
// The charges found among the well-formed ids, by number.
std::vector<Charge> ChargesByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 const std::vector<std::string>& ids);
// The charges of these numbers, in no defined order.
std::vector<Charge> ChargesByNumbers(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope,
                                     const std::vector<std::string>& numbers);
// The lines of the charges, by charge id and seq within each batch of 500 ids.
std::vector<ChargeLine> ChargeLinesOf(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope,
                                      const std::vector<std::string>& charge_ids);
// The lines of the contract's charges that are not cancelled and come from one of the
// origins, by charge id and seq, in one statement; empty for a malformed id (no statement).
std::vector<ChargeLine> LiveChargeLinesOfContract(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  std::string_view contract_id,
                                                  const std::vector<std::string>& origin_types);
// The newest live charge of the origin that corrects nothing; kErrNotFound when none.
Charge LivePrimaryCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view origin_type, std::string_view origin_id);
// By number; empty for a malformed id.
std::vector<Charge> ChargesOfContract(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::string_view contract_id);
// The origin's charges with the adjustments made to them, and to those, by number; only
// charges not cancelled when `live_only`.
std::vector<Charge> ChargesOfOrigin(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view origin_type, std::string_view origin_id,
                                    bool live_only);
// The offsets given or received by the charges, by created_at, id.
std::vector<ChargeOffset> OffsetsOf(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    const std::vector<std::string>& charge_ids);
// The charges that correct this one, by number.
std::vector<Charge> CorrectionsOf(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view charge_id);
// The exports that hold the charge, oldest first.
std::vector<ChargeExportRefRow> ChargeExportRefs(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 std::string_view charge_id);
// One page, newest number first; kErrInvalidCursor for a bad cursor (no statement). A cursor
// naming no charge gives an empty page.
Page<Charge> ListCharges(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         const ChargeFilter& filter, std::string_view cursor, int64_t limit);
// A charge of a list page with the name parts of its customer: id, kind, first_name,
// last_name, company_name and anonymized_at, all empty for a charge without one.
struct ChargeListRow {
  Charge charge;
  Customer customer;
};
// ListCharges with each charge's customer read in the same statement.
Page<ChargeListRow> ListChargeRows(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   const ChargeFilter& filter, std::string_view cursor,
                                   int64_t limit);
// Every matching charge by number; kErrConflict when more than `limit` match.
std::vector<Charge> AllCharges(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               int64_t limit, const ChargeFilter& filter);
int64_t CountCharges(const Context& ctx, Runner& runner, const MarinaScope& scope);
// The ids of the marinas not archived, ascending: the billing jobs' work list.
std::vector<std::string> MarinasWithBillingWork(const Context& ctx, Runner& runner);

}  // namespace vorlo::store
