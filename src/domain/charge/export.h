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

// A charge id from a file or a request body as stored: trimmed, a well-formed id in lower case.
std::string NormalisedChargeID(std::string_view id);

// The error for `count` charges or rows: kErrExportTooLarge carrying ExportTooLargeError.
Error ExportTooLarge(int64_t count);

}  // namespace vorlo::charge
