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

#include "calendar/date.h"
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

// a + b and a - b of amounts in cents, or money's overflow error rather than a wrapped total.
int64_t AddCents(int64_t a, int64_t b);
int64_t SubCents(int64_t a, int64_t b);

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

// The totals of one item in a common-charge run: AllocatedCents always equals AmountCents.
struct ItemTotal {
  std::string ItemID;
  std::string Name;
  int64_t AmountCents = 0;
  int64_t AllocatedCents = 0;
  int64_t MarinaShareCents = 0;
  bool operator==(const ItemTotal&) const = default;
};

// What a run allotted: its items in budget order, the run total (marina shares included) and
// the number of distinct customers with a row.
struct RunTotals {
  std::vector<ItemTotal> Items;
  int64_t TotalCents = 0;
  int64_t Holders = 0;
};
std::string EncodeRunTotals(const RunTotals& t);
// Empty totals for a text that does not decode.
RunTotals DecodeRunTotals(std::string_view text);

// A stored run with its totals decoded.
struct CommonRun {
  store::CommonChargeRun Row;
  RunTotals Totals;
};
CommonRun CommonRunOf(store::CommonChargeRun row);

// An allocation row with its berth code and the customer's display name (empty on the
// marina's share and without "customers.read").
struct CommonAllocation {
  store::CommonChargeAllocation Row;
  std::string BerthCode;
  std::string DisplayName;
};

struct CommonAllocationPage {
  std::vector<CommonAllocation> Items;
  std::string NextCursor;
};

// The printed statements of a run. A party is the customer as the documents print it.
struct StatementParty {
  std::string Kind;
  std::string DisplayName;
  std::string FirstName;
  std::string LastName;
  std::string CompanyName;
  std::string FiscalCode;
  std::string VATNumber;
};

struct StatementInstallment {
  int64_t Seq = 0;
  std::string Kind;
  calendar::Date IssueOn;
  calendar::Date DueOn;
  int64_t AmountCents = 0;
  std::string Status;
};

struct StatementMarina {
  std::string Name;
  calendar::Date ConcessionExpiresOn;
};

struct CommonChargeLine {
  std::string Item;
  std::string Table;
  std::string Berth;
  int64_t Millis = 0;
  int64_t ItemAmountCents = 0;
  int64_t BerthShareCents = 0;
  int64_t HolderAmountCents = 0;
};

// One holder's part of a run, line by line, with the holder's instalments of the run.
struct HolderStatement {
  StatementMarina Marina;
  std::string CustomerID;
  StatementParty Holder;
  int64_t Year = 0;
  std::string Kind;
  std::vector<CommonChargeLine> Lines;
  int64_t TotalCents = 0;
  std::vector<StatementInstallment> Installments;
};

struct CommonChargeItemTotal {
  std::string Item;
  std::string Table;
  int64_t AmountCents = 0;
  int64_t AllocatedCents = 0;
  int64_t MarinaShareCents = 0;
};

// Every item of a run with what it allotted and what fell on the marina.
struct ItemsStatement {
  StatementMarina Marina;
  int64_t Year = 0;
  std::string Kind;
  std::vector<CommonChargeItemTotal> Items;
  int64_t TotalCents = 0;
};

}  // namespace vorlo::rights
