// The price snapshot of a yard quote and the pricing of its lines. A snapshot holds everything
// the prices depend on (vessel variables, overrides, job inputs, derived variables, band tables,
// line specifications, unit prices, item data, deposit terms), so that a stored quote keeps its
// figures while the catalogue changes. Nothing here reads a database or a clock: the same
// snapshot always gives the same lines and totals.
//
// Amounts are Cents, quantities Milli; both are written in JSON as plain integers. Every function
// is pure and may run on any number of threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "domain/formula/formula.h"
#include "money/cents.h"
#include "qty/milli.h"

namespace vorlo::yardquote::price {

using money::Cents;
using qty::Milli;

inline constexpr Sentinel kErrDerivedCycle{"yardquote/price: derived cycle"};

// One typed variable value. `kind` is "number", "bool" or "enum"; empty only in a derived value
// whose computation failed.
struct VariableValue {
  std::string kind;
  Milli num;
  bool b = false;
  std::string enum_text;
  bool operator==(const VariableValue&) const = default;
};

using Values = std::map<std::string, VariableValue>;
using Texts = std::map<std::string, std::string>;  // locale to text

// "bool" and "enum" give their values; any other kind text gives a number.
formula::Value ToValue(const VariableValue& v);
VariableValue FromValue(const formula::Value& v);

struct DerivedSnapshot {
  std::string name;
  std::string src;
  VariableValue value;
  bool operator==(const DerivedSnapshot&) const = default;
};

struct TableRowSnapshot {
  std::optional<Milli> up_to;  // null: the open last row
  Milli value;
  bool operator==(const TableRowSnapshot&) const = default;
};

struct TableSnapshot {
  std::string name;
  std::vector<TableRowSnapshot> rows;
  bool operator==(const TableSnapshot&) const = default;
};

struct TaskSpec {
  Texts title;
  std::vector<std::string> checklist;
  bool operator==(const TaskSpec&) const = default;
};

struct LineSpec {
  int64_t seq = 0;
  std::string source;  // "item", "package" or "manual"
  std::string package_id;
  int64_t package_version = 0;
  int64_t package_line_seq = 0;
  std::string item_id;
  std::string work_type_id;
  std::string description;
  std::string qty_formula;
  std::string price_formula;
  std::optional<TaskSpec> task;
  std::optional<Milli> manual_qty;
  std::optional<Cents> manual_unit;
  bool operator==(const LineSpec&) const = default;
};

struct Override {
  int64_t seq = 0;
  std::optional<Milli> qty;
  std::optional<Cents> unit;
  std::optional<Cents> discount;
  std::optional<std::string> description;
  bool remove = false;
  bool operator==(const Override&) const = default;
};

struct UnitPrice {
  std::string item_id;
  Cents unit_cents;
  std::string price_list_id;
  std::string rule_id;
  bool price_includes_vat = false;
  bool found = false;
  bool operator==(const UnitPrice&) const = default;
};

struct ItemVAT {
  int64_t rate_bp = 0;
  std::string nature;
  bool price_includes_vat = false;
  bool operator==(const ItemVAT&) const = default;
};

struct ItemData {
  std::string item_id;
  std::string code;
  std::string item_type;
  std::string unit;
  ItemVAT vat;
  Cents cost_cents;
  std::string qualification_id;
  bool operator==(const ItemData&) const = default;
};

struct Selection {
  std::string package_id;
  std::string item_id;
  bool operator==(const Selection&) const = default;
};

struct JobVar {
  std::string name;
  std::string kind;
  std::string unit;
  Texts label;
  std::optional<Milli> min;
  std::optional<Milli> max;
  std::optional<VariableValue> def;
  std::vector<std::string> enum_values;
  bool operator==(const JobVar&) const = default;
};

struct Snapshot {
  int64_t language_version = 0;
  std::string quoted_on;  // YYYY-MM-DD
  Values vessel;
  Values vessel_overrides;
  Values job_inputs;
  std::vector<DerivedSnapshot> derived;
  std::vector<TableSnapshot> tables;
  std::vector<LineSpec> lines;
  std::vector<Override> overrides;
  std::map<std::string, UnitPrice> prices;
  std::map<std::string, ItemData> items;
  std::optional<int64_t> deposit_bp;
  std::optional<Cents> deposit_cents;
  std::vector<Selection> selections;
  std::string customer_category;
  std::vector<JobVar> job_vars;
  bool operator==(const Snapshot&) const = default;
};

// A problem of one priced line. `field`: "qty_formula", "price_formula" or "unit_cents".
struct LineIssue {
  std::string code;
  std::string field;
  int pos = 0;
  std::string ref;
  bool operator==(const LineIssue&) const = default;
};

struct Line {
  LineSpec spec;
  std::string qualification_id;
  Milli qty;
  Cents unit;
  Cents discount;
  bool qty_overridden = false;
  bool price_overridden = false;
  Cents net;
  Cents vat;
  Cents gross;
  ItemVAT vat_data;
  Cents unit_cost;
  Milli estimated_hours;
  std::string price_list_id;
  std::string rule_id;
  std::vector<LineIssue> issues;
  bool operator==(const Line&) const = default;
};

struct VATBucket {
  int64_t rate_bp = 0;
  std::string nature;
  Cents net;
  Cents vat;
  Cents gross;
  bool operator==(const VATBucket&) const = default;
};

struct Totals {
  Cents net;
  Cents vat;
  Cents gross;
  Cents deposit;
  std::vector<VATBucket> buckets;
  std::map<std::string, Milli> estimated_hours;  // qualification id to hours
  bool blocking = false;
  bool operator==(const Totals&) const = default;
};

// ---- Pricing ----

struct EvalEnv {
  std::map<std::string, formula::Value, std::less<>> vars;
  formula::TableMap tables;
};

// The evaluation environment of `s`: tables, vessel values with the overrides, the derived
// variables in their order (a failing one is left out), then the job inputs. Throws
// kErrDerivedCycle when the derived variables read each other in a cycle.
EvalEnv Env(const Snapshot& s);

struct Priced {
  std::vector<Line> lines;  // in seq order, removed lines left out
  Totals totals;
};

// Prices every line and sums them. Formula problems stay on their lines as issues; the whole
// computation fails only with kErrDerivedCycle, the "overflow" formula error of a found price
// that does not fit in thousandths, "money: overflow" (wrapping "qty: overflow") of a line
// amount or a sum, and "qty: overflow" of a qualification's hours.
Priced Compute(const Snapshot& s);
// Compute, under the name the quote view and document use for a stored snapshot.
Priced Recompute(const Snapshot& s);

// The deposit of a gross total: 0 for a gross of 0 or less; a given amount clamped to 0 and the
// gross; else the basis points clamped to 0..10000 of the gross, half to even; else 0.
Cents Deposit(Cents gross, std::optional<int64_t> bp, std::optional<Cents> amount);

// ---- JSON ----

// The stored form of a snapshot, members in field order, empty members left out as listed with
// the records. Decoding takes a missing member as its zero value, null as empty, and ignores
// unknown members; malformed JSON or a member of the wrong type throws json::kErrInvalidJSON.
std::string MarshalSnapshot(const Snapshot& s);
Snapshot UnmarshalSnapshot(std::string_view text);

std::string MarshalLine(const Line& l);
std::string MarshalLines(const std::vector<Line>& lines);
std::string MarshalTotals(const Totals& t);
std::string MarshalLineIssues(const std::vector<LineIssue>& issues);
std::vector<LineIssue> UnmarshalLineIssues(std::string_view text);
// A map of variable values as a JSON object ("{}" when empty), and back; null reads as empty.
std::string MarshalValues(const Values& values);
Values UnmarshalValues(std::string_view text);
// A line's task as a JSON object: "title", then "checklist" when it has items.
std::string MarshalTask(const TaskSpec& task);

}  // namespace vorlo::yardquote::price
