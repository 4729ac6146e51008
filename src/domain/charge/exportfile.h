// The accountant's export files: the rows of an export (one per charge line, by charge number
// then line seq), the 38-column CSV, the XLSX workbook with the sheets "Righe", "Riepilogo
// IVA" and "Addebiti", the totals stored with an export, and the Italian formatters shared
// with the downloads. Pure functions over plain records.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "domain/charge/service.h"
#include "pricing/breakdown.h"
#include "store/charges.h"
#include "xlsx/writer.h"

namespace vorlo::charge {

// One charge as an export hands it over, with its lines and the references shown beside it.
struct ExportCharge {
  store::Charge charge;
  std::vector<store::ChargeLine> lines;
  FiscalSnapshot fiscal;
  std::string contract_code;
  int64_t installment_seq = 0;  // 0: the charge bills no instalment
  std::string vessel_name;
  std::string vessel_reg;
  std::string corrects_number;
  std::string fiscal_document;
};

// One row of the files: a charge line with its charge (shared by the charge's rows).
struct ExportRow {
  const ExportCharge* charge = nullptr;
  store::ChargeLine line;

  // The 38 texts of the row's CSV record; `sep` is the decimal separator.
  std::vector<std::string> Texts(std::string_view sep) const;
};

struct OriginTotal {
  std::string key;
  int64_t count = 0;
  int64_t total = 0;
  bool operator==(const OriginTotal&) const = default;
};

struct ExportTotals {
  int64_t net = 0;
  int64_t vat = 0;
  int64_t gross = 0;
  std::vector<pricing::VATBucket> by_vat;
  std::vector<OriginTotal> by_origin;
  std::vector<OriginTotal> by_revenue;
  int64_t charge_count = 0;
  int64_t line_count = 0;
  int64_t charge_totals = 0;

  // The stored JSON form, keys in a fixed order, every list an array.
  std::string JSON() const;
};

// The charges' rows: charges by number (byte order), each charge's lines by seq. A charge
// without lines has no row. The input is left untouched; the rows point into it.
std::vector<ExportRow> ExportRows(const std::vector<ExportCharge>& charges);
// The CSV file: byte-order mark, ";" between fields, CR LF after every row.
std::string ExportCSV(const std::vector<ExportRow>& rows);
// The three sheets of the workbook, and the workbook; the spreadsheet writer's errors pass
// through.
std::vector<xlsx::Sheet> ExportSheets(const std::vector<ExportRow>& rows);
std::string ExportXLSX(const std::vector<ExportRow>& rows);
// Sums of the charges and of all their lines; an overflow is money's kErrOverflow.
ExportTotals TotalsOf(const std::vector<store::Charge>& charges,
                      const std::vector<store::ChargeLine>& lines);
// The map's values by key, ascending.
std::vector<OriginTotal> SortedTotals(const std::map<std::string, OriginTotal>& totals);

// The Italian label of an origin type and of a payment status; empty for an unknown one.
std::string OriginLabel(std::string_view origin_type);
std::string PaymentStatusLabel(std::string_view status);

// Formatters: "1234,50" / "-0,05"; "05/03/2025" (empty for the zero date); thousandths with
// trailing zeros dropped ("1,5"); basis points as a percentage ("5,5"); a text guarded
// against formulas.
std::string ItCents(int64_t cents);
std::string ItDate(calendar::Date d);
std::string DecimalMilli(int64_t milli, std::string_view sep);
std::string RatePercent(int64_t bp, std::string_view sep);
std::string CSVText(std::string_view text);

}  // namespace vorlo::charge
