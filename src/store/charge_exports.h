// Charge exports: batches of charges handed to the marina's accountant, with one insert-only
// item per charge (a charge is in at most one first export), the selection of exportable
// charges and their flip to "exported"; the accountant's invoice reconciliations; the
// instalment lookups of the export files. Every function filters by the scope's marina first
// and runs inside the caller's transaction.
//
// A first export, in one transaction: CountExportable, ExportableCharges(lock), MarkExported,
// RefreshFiscalSnapshot per flipped charge, InsertChargeExport with an item per flipped charge.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/charges.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "charge_exports". Empty texts, zero dates and the empty re-export source are NULL.
struct ChargeExport {
  std::string id;
  std::string marina_id;
  std::string number;  // "E2026-0007"
  std::string kind = "export";  // "export", "reexport"
  std::string reexport_of;      // empty is NULL
  calendar::Date period_from;   // zero is NULL
  calendar::Date period_to;     // zero is NULL
  JSON filters;
  std::string delivery = "file";  // "file", "exporter"
  std::string exporter_code;      // empty is NULL
  std::string delivery_status = "none";  // "none", "pending", "sent", "failed"
  std::string delivery_error;     // empty is NULL
  std::string delivery_ref;       // empty is NULL
  int64_t charge_count = 0;
  int64_t line_count = 0;
  JSON totals;
  std::string csv_file_id;   // empty is NULL
  std::string xlsx_file_id;  // empty is NULL
  std::string pdf_file_id;   // empty is NULL
  std::string csv_sha256;    // empty is NULL
  std::string xlsx_sha256;   // empty is NULL
  std::string pdf_sha256;    // empty is NULL
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const ChargeExport&) const = default;
};

// A row of "charge_export_items". Insert-only.
struct ChargeExportItem {
  std::string id;
  std::string marina_id;
  std::string export_id;
  std::string charge_id;
  bool is_first = false;
  std::string row_snapshot_enc;  // empty is NULL
  Time created_at{};

  bool operator==(const ChargeExportItem&) const = default;
};

// One line of an export's item page.
struct ExportItemRow {
  std::string charge_id;
  std::string number;
  bool is_first = false;
  int64_t total_cents = 0;
  std::string customer_id;  // empty for a walk-in charge
  std::string item_id;      // the paging key

  bool operator==(const ExportItemRow&) const = default;
};

// The exportable charges: still "to_invoice", not cancelled, issued in the period (both ends
// included), and optionally of a customer, of some origin types, with a line of a revenue
// class.
struct ExportSelection {
  calendar::Date period_from;
  calendar::Date period_to;
  std::string customer_id;
  std::vector<std::string> origin_types;
  std::string revenue_class;
};

// A row of "invoice_reconciliations": one run that brought invoice numbers back. Empty
// export id, digest and user are NULL.
struct InvoiceReconciliation {
  std::string id;
  std::string marina_id;
  std::string source;  // "csv", "manual", "exporter"
  std::string export_id;
  std::string file_sha256;
  bool dry_run = false;
  int64_t row_count = 0;
  int64_t matched_count = 0;
  JSON report;  // [{row, charge_number, outcome}]
  std::string created_by_user_id;
  Time created_at{};
  Time updated_at{};

  bool operator==(const InvoiceReconciliation&) const = default;
};

int64_t CountExportable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        const ExportSelection& selection);
// Up to `limit` exportable charges taken in id order and returned by number; `lock` holds
// them FOR UPDATE on PostgreSQL.
std::vector<Charge> ExportableCharges(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, int64_t limit,
                                      const ExportSelection& selection, bool lock);
// Flips the charges still "to_invoice" and not cancelled to "exported" under the export, 500
// ids per statement, and returns the ids flipped. A guard refusal is kErrImmutable.
std::vector<std::string> MarkExported(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope,
                                      const std::vector<std::string>& charge_ids,
                                      std::string_view export_id, Time now);
// Sets the charge's sealed fiscal snapshot (empty is NULL) without raising its version.
void RefreshFiscalSnapshot(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view charge_id, std::string_view sealed);
// Inserts the export and its items (500 per statement). A charge already in a first export,
// or twice in this one, is kErrConflict; the export row's own errors pass unchanged.
void InsertChargeExport(const Context& ctx, Runner& runner, const ChargeExport& e,
                        const std::vector<ChargeExportItem>& items);
// kErrNotFound for a malformed id (no statement) or none in the marina.
ChargeExport GetChargeExport(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
// Newest first; kErrInvalidCursor for a bad cursor.
Page<ChargeExport> ListChargeExports(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, int64_t limit,
                                     std::string_view cursor);
// The export's items by charge number; the cursor names an item.
Page<ExportItemRow> ExportItems(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                int64_t limit, std::string_view export_id,
                                std::string_view cursor);
// The charge ids of the export, ascending.
std::vector<std::string> ExportChargeIDs(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view export_id);
// Charge id → sealed row snapshot, for the items that have one.
std::map<std::string, std::string> ExportItemSnapshots(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       std::string_view export_id);
// Records the export's file ids and digests (empty is NULL); no version change, no error
// when the export is missing.
void SetChargeExportFiles(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          const ChargeExport& e, Time now);
// Sets the delivery state (empty error and reference are NULL) and raises the version; no
// error when the export is missing.
void SetChargeExportDelivery(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view export_id, std::string_view status,
                             std::string_view error_code, std::string_view ref, Time now);
// The exporter exports in the delivery state, oldest first.
std::vector<ChargeExport> ExporterExports(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, int64_t limit,
                                          std::string_view delivery_status);

void InsertInvoiceReconciliation(const Context& ctx, Runner& runner,
                                 const InvoiceReconciliation& r);
// Newest first, dry runs included; kErrInvalidCursor for a bad cursor.
Page<InvoiceReconciliation> ListInvoiceReconciliations(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope, int64_t limit,
                                                       std::string_view cursor);
// Instalment id → its seq, for contract and holder instalments alike; malformed ids are
// dropped without a statement.
std::map<std::string, int64_t> InstallmentSeqs(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& ids);

}  // namespace vorlo::store
