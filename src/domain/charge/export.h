// The selection of a first export, its preview and the too-large error of every export and
// download.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "calendar/date.h"
#include "domain/charge/exportfile.h"
#include "ext/charge_export.h"
#include "store/charge_exports.h"

namespace vorlo::charge {

// The selection of a first export.
struct ExportFilter {
  calendar::Date period_from;  // required
  calendar::Date period_to;    // required, not before period_from
  std::string customer_id;
  std::vector<std::string> origin_types;  // each one with an origin label
  std::string revenue_class;
};

// A customer whose fiscal identity is not enough to invoice, with its selected charges.
struct Warning {
  std::string code = "customer_fiscal_incomplete";
  std::string customer_id;
  std::vector<std::string> charge_ids;
  bool operator==(const Warning&) const = default;
};

struct Preview {
  ExportTotals totals;
  std::vector<Warning> warnings;
};

// At most this many charges go into an export or a download.
inline constexpr int64_t kExportLimit = 20000;

// One page of an export's items, with the customers' display names for a caller who may read
// customers.
struct ExportDetail {
  store::ChargeExport export_;
  std::vector<store::ExportItemRow> items;
  std::map<std::string, std::string> names;
  std::string next_cursor;
};

// The bytes of an export's file and the export's number, which names the download.
struct ExportDownload {
  std::string bytes;
  std::string number;
};

// The selection stored with an export; malformed JSON or dates give zero values.
ExportFilter ExportFiltersOf(const store::ChargeExport& e);
// The totals stored with an export; malformed JSON gives zero totals.
ExportTotals TotalsOfExport(const store::ChargeExport& e);

// One row of the accountant's answer: the charge by id or number, the invoice number and date.
struct ReconcileRow {
  int64_t row = 0;  // from 1; 0 takes the position in the list
  std::string charge_id;
  std::string charge_number;
  std::string invoice_number;
  std::string invoice_date;
};

// What happened to one row: "ok", "unknown_charge", "duplicate_row", "cancelled",
// "not_exported" or "invalid_date"; the number of the charge found, if any.
struct ReportRow {
  int64_t row = 0;
  std::string charge_number;
  std::string outcome;
  bool operator==(const ReportRow&) const = default;
};

struct Reconciled {
  store::InvoiceReconciliation reconciliation;
  std::vector<ReportRow> report;
};

// The rows of the accountant's CSV: the separator guessed from the first line, the headers
// "id addebito" and/or "numero addebito", "numero fattura" and "data" (or "data fattura")
// found whatever their case, blanks and underscores. "csvimport: invalid csv" when the text is
// not UTF-8, cannot be read, lacks a column or holds more than 20,000 rows.
std::vector<ReconcileRow> ParseReconcileCSV(std::string_view text);
// The stored report of a reconciliation; empty when it does not decode.
std::vector<ReportRow> ReportOf(const store::InvoiceReconciliation& r);

// A charge id from a file or a request body as stored: trimmed, a well-formed id in lower case.
std::string NormalisedChargeID(std::string_view id);

// The batch an exporter receives for the export: the charges of ExportRows with their lines;
// a charge without lines is left out.
ext::ChargeBatch BatchOf(const store::ChargeExport& e, const std::vector<ExportCharge>& charges);
// The code recorded for a failed delivery: the ext::ExportFailure the error carries, cut to 64
// characters, else "exporter_error".
std::string ExporterErrorCode(const std::exception& err);

// The error for `count` charges or rows: kErrExportTooLarge carrying ExportTooLargeError.
Error ExportTooLarge(int64_t count);

}  // namespace vorlo::charge
