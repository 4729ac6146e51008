// What customers still owe: the age buckets of a due date, the due list of open charges and
// scheduled instalments with its totals by age, the ageing report by customer, and the CSV and
// XLSX files of both. Pure parts here; the reads are Service operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/date.h"
#include "domain/payment/ageing/ageing.h"
#include "store/collections.h"

namespace vorlo::payment {


// The most lines a download of the due list carries; a larger selection is refused.
inline constexpr size_t kMaxReceivablesDownload = 50000;

// The due dates of a bucket, both ends included; a zero date is open.
std::pair<calendar::Date, calendar::Date> DueRange(std::string_view bucket, calendar::Date today);

struct Ageing {
  int64_t NotDue = 0;
  int64_t D0To30 = 0;
  int64_t D31To60 = 0;
  int64_t D61To90 = 0;
  int64_t D90Plus = 0;
  int64_t Total = 0;

  // Adds to the bucket and the total; a code that names no bucket changes nothing. Sums
  // leaving the 64-bit range are "money: overflow".
  void Add(std::string_view bucket, int64_t amount);
  Ageing Plus(const Ageing& o) const;
  bool operator==(const Ageing&) const = default;
};

struct Receivable {
  store::ReceivableRow Row;
  std::string CustomerName;
  std::string ContractCode;
  std::string Bucket;
  std::string LastReminderLevel;
  bool Excluded = false;
};

// The lines of the due list handed out: those after the line `after` (from the first when
// empty), at most `limit` of them (0: all).
struct ReceivableWindow {
  std::string after;
  size_t limit = 0;
};

struct ReceivableFilter {
  calendar::Date DueFrom;
  calendar::Date DueTo;
  std::string Bucket;
  std::string Status;  // "open", "overdue", "scheduled" or empty
  std::string CustomerID;
  std::string ContractID;
  std::string GroupID;
  std::string OriginType;
};

struct ReceivablePage {
  std::vector<Receivable> Items;
  std::string NextCursor;
  Ageing Totals;
};

struct AgeingRow {
  std::string CustomerID;
  std::string CustomerName;
  Ageing Amounts;
  int64_t Credit = 0;
};

struct AgeingReport {
  std::vector<AgeingRow> Rows;
  Ageing Totals;
};

// The office files: ";" separated, LF, Italian headers, amounts with a decimal comma; names
// and descriptions guarded against spreadsheet formulas.
std::string ReceivablesCSV(const std::vector<Receivable>& items);
std::string AgeingCSV(const AgeingReport& r);
// Sheets "Scadenzario" and "Sospesi".
std::string ReceivablesXLSX(const std::vector<Receivable>& items);
std::string AgeingXLSX(const AgeingReport& r);

}  // namespace vorlo::payment
