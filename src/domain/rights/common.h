// Thousandths tables of a marina: each berth's share, in thousandths, of a kind of common cost.
// A table is drafted, filled (from a list or a "berth code;millis" text), activated once its
// entries add up to exactly 1000 and archived when no longer used; only a draft's entries can
// change.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "csvimport/report.h"
#include "store/common_charges.h"
#include "store/millesimal.h"

namespace vorlo::rights {

inline constexpr int64_t kMaxMillesimalEntries = 5000;

// A stored table with the count and sum of its entries.
struct MillesimalTable {
  store::MillesimalTable Row;
  int64_t EntriesCount = 0;
  int64_t SumMillis = 0;
};

struct MillesimalEntry {
  std::string BerthID;
  std::string BerthCode;
  int64_t Millis = 0;
  bool operator==(const MillesimalEntry&) const = default;
};

// Entries by berth code (then berth id); Rejected holds the rows of a refused text only.
struct MillesimalEntries {
  std::string TableID;
  std::vector<MillesimalEntry> Entries;
  int64_t SumMillis = 0;
  std::vector<csvimport::Issue> Rejected;
};

struct MillesimalTablePatch {
  std::optional<std::string> Name;
  bool Archive = false;
};

struct MillesimalEntryInput {
  std::string BerthID;
  int64_t Millis = 0;
};

// A text, when given, replaces the list.
struct MillesimalEntriesInput {
  std::vector<MillesimalEntryInput> Entries;
  std::optional<std::string> CSV;
};

// The rows of a "berth code;millis" text (CSV or an XLSX data URL) against the marina's berths
// by code: the accepted entries and the rejected rows, both in row order. A first row whose
// thousandths are not a number is a header and skipped. A code that names berths of two maps
// is refused ("ambiguous_berth"). Throws the reader's error for a text it cannot read.
struct ParsedEntries {
  std::vector<MillesimalEntry> Accepted;
  std::vector<csvimport::Issue> Rejected;
};
ParsedEntries ParseEntriesCSV(std::string_view text,
                              const std::map<std::string, store::Berth>& berths_by_code,
                              const std::set<std::string>& shared_codes);

// A budget with the sums of its items: ActualCents only once every item has an actual amount.
struct Budget {
  store::CommonChargeBudget Row;
  int64_t BudgetCents = 0;
  std::optional<int64_t> ActualCents;
  int64_t ItemsCount = 0;
};

// An item with what the issued advance runs allotted to it.
struct BudgetItem {
  store::CommonChargeItem Row;
  int64_t AdvancesCents = 0;
};

// An absent field is left as stored.
struct BudgetItemInput {
  std::optional<std::string> Name;
  std::optional<std::string> TableID;
  std::optional<int64_t> BudgetCents;
  std::optional<int64_t> Sort;
};

struct BudgetActual {
  std::string ItemID;
  int64_t ActualCents = 0;
};

}  // namespace vorlo::rights
