// The work-order account (the final account): what was budgeted beside what was done, line by
// line, priced under the order's billing mode, with revenue, cost, margin, VAT and the comparison
// with the quote; and what a billing should charge (target lines, progress and final parts) and
// the order's completion from its tasks. Pure functions over plain records: no database, no
// state. Money is in cents, quantities and hours in thousandths, rates and margins in basis
// points. Every sum is checked: an overflow throws (qty::kErrOverflow, money::kErrOverflow) and
// nothing partial is returned.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "money/cents.h"
#include "pricing/chargeplan.h"
#include "qty/milli.h"

namespace vorlo::workorder::account {

using money::Cents;
using qty::Milli;

inline constexpr Sentinel kErrInvalidBillingMode{"workorder/account: invalid billing mode"};
inline constexpr Sentinel kErrAmountAboveRemaining{
    "workorder/account: amount above the remaining gross"};

inline constexpr std::string_view kModeFixed = "fixed";
inline constexpr std::string_view kModeActual = "actual";
inline constexpr std::string_view kModeProgress = "progress";

inline constexpr std::string_view kSourceLabour = "labour";
inline constexpr std::string_view kSourceMaterial = "material";
inline constexpr std::string_view kSourceService = "service";
inline constexpr std::string_view kSourceExternal = "external";

// The VAT treatment of an item.
struct VAT {
  int64_t rate_bp = 0;
  std::string nature;
  bool price_includes_vat = false;
};

struct BudgetLine {
  std::string line_id;
  std::string item_id;
  std::string item_type;  // filled by Assemble
  std::string work_type_id;
  std::string qualification_id;
  Milli qty;
  Cents unit;
  Cents discount;  // of the whole line
  Cents net;
  Cents vat;
  Cents gross;
  Cents unit_cost;  // frozen; 0 when none was recorded
  std::optional<Milli> consumed_qty;
};

struct SourceEntry {
  std::string id;
  std::string employee_id;
  std::string task_id;
  std::string qualification_id;
  std::string work_type_id;
  Milli hours;
  Cents cost_cents;
  bool late = false;
};

struct SourceMovement {
  std::string id;
  std::string task_id;
  std::string item_id;
  bool is_return = false;
  Milli qty;  // positive
  Cents unit_cost;
  Cents unit_price;
  bool late = false;
};

struct ExternalCost {
  std::string id;
  std::string item_id;
  std::string work_type_id;
  Cents cost;
  bool billable = false;
  Cents price;
  bool late = false;
};

// Everything loaded for one work order.
struct Source {
  std::string mode;
  bool fixed_includes_external = false;
  std::string order_work_type;
  std::map<std::string, Cents> units;                     // item → unit price (frozen)
  std::map<std::string, std::string> labour_items;        // qualification → labour item
  std::map<std::string, VAT> snapshot_vat;                // item → VAT (frozen)
  std::map<std::string, std::string> item_type;           // item → catalogue item type
  std::map<std::string, VAT> item_vat;                    // item → current VAT
  std::map<std::string, Cents> item_cost;                 // item → current unit cost
  std::vector<BudgetLine> lines;
  std::map<std::string, std::string> task_work_type;      // task → work type
  std::map<std::string, std::vector<std::string>> employee_quals;  // ascending
  std::vector<SourceEntry> entries;
  std::vector<SourceMovement> movements;
  std::vector<ExternalCost> external;
};

struct RateSnapshot {
  std::map<std::string, Cents> units;
  std::map<std::string, std::string> labour_items;
  std::string order_work_type;
};

struct ApprovedEntry {
  std::string id;
  std::string qualification_id;
  std::string work_type_id;
  Milli hours;
  Cents cost_cents;
  bool late = false;
};

struct Movement {
  std::string id;
  std::string item_id;
  std::string work_type_id;
  bool is_return = false;
  Milli qty;
  Cents unit_cost;
  Cents unit_price;
  bool late = false;
};

struct Input {
  std::string mode;
  bool fixed_includes_external = false;
  std::vector<BudgetLine> budget;
  RateSnapshot rates;
  std::vector<ApprovedEntry> entries;
  std::vector<Movement> movements;
  std::vector<ExternalCost> external;
  std::map<std::string, VAT> item_vat;
  std::map<std::string, Cents> item_cost;
};

struct Line {
  std::string key;
  std::string source;
  std::string item_id;
  std::string qualification_id;
  std::string work_type_id;
  Milli qty;
  Cents revenue;
  Cents cost;
  Cents margin;
  std::optional<int64_t> margin_bp;
  VAT vat;
  Cents vat_cents;
  Cents gross;
  Milli budget_qty;
  Cents budget_net;
  Cents delta_net;
};

struct Totals {
  Cents revenue;
  Cents cost;
  Cents margin;
  std::optional<int64_t> margin_bp;
  Cents revenue_labour, revenue_material, revenue_service, revenue_ext;
  Cents cost_labour, cost_material, cost_service, cost_ext;
  Milli hours_labour;
  Cents vat_cents;
  Cents gross;
};

struct WorkTypeTotals {
  std::string work_type_id;
  Cents revenue;
  Cents cost;
  Cents margin;
  std::optional<int64_t> margin_bp;
};

struct TargetLine {
  std::string plan_key;
  std::string item_id;
  std::string description;  // always empty here; the billing supplies descriptions
  Milli qty;
  Cents net;
  VAT vat;
  Cents vat_cents;
  Cents gross;
};

struct Account {
  std::vector<Line> lines;
  Totals totals;
  std::vector<WorkTypeTotals> by_work_type;
  Cents quote_net;
  Cents delta_net;
  std::vector<TargetLine> target;
};

// The plan key of an item within a work type: "item:<item>|wt:<work type>".
std::string ItemKey(const std::string& item_id, const std::string& work_type_id);

Input Assemble(const Source& src);

// Throws kErrInvalidBillingMode for a mode other than "fixed", "actual" and "progress", and the
// overflow errors of quantities and money.
Account Build(const Input& in);

// margin × 10000 / revenue, half to even on the magnitude; absent when the revenue is 0.
// Throws money::kErrOverflow when the quotient leaves the 64-bit range.
std::optional<int64_t> MarginBP(Cents margin, Cents revenue);

std::vector<TargetLine> BudgetTarget(const std::vector<BudgetLine>& lines,
                                     const std::map<std::string, VAT>& vat,
                                     const std::string& order_work_type);

// The weighted mean of the progress values (basis points) by estimate, or their plain mean when
// the estimates add up to 0. Throws for lists of different length, a progress outside 0..10000
// or a negative estimate.
int64_t Completion(const std::vector<int64_t>& progress_bp, const std::vector<Milli>& estimates);

// Spreads `amount` over what remains positively to charge. Throws kErrAmountAboveRemaining when
// the amount is not positive or exceeds it.
std::vector<pricing::chargeplan::Part> Partial(
    const std::vector<TargetLine>& target,
    const std::vector<pricing::chargeplan::ChargedLine>& charged, Cents amount);

// Everything that remains, negative remainders included.
std::vector<pricing::chargeplan::Part> Final(
    const std::vector<TargetLine>& target,
    const std::vector<pricing::chargeplan::ChargedLine>& charged);

struct NetVAT {
  Cents net;
  Cents vat;
};
// The net and VAT of an amount under a VAT treatment (half to even). A negative rate with a
// gross price is a programming error.
NetVAT vatOf(Cents amount, const VAT& vat);

}  // namespace vorlo::workorder::account
