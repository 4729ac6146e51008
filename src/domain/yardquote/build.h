// The quote build: from what the office chose (packages, items, manual lines, job inputs,
// vessel corrections, line changes) to a frozen, priced snapshot, and the functions that the
// quote views and the recomputation use around it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "domain/catalog/service.h"
#include "domain/yardquote/errors.h"
#include "domain/yardquote/price/snapshot.h"
#include "store/yard_catalog.h"

namespace vorlo::yardquote {

// The most selections, manual lines and overrides one build takes.
inline constexpr size_t kMaxSelections = 50;
inline constexpr size_t kMaxManualLines = 50;
inline constexpr size_t kMaxOverrides = 200;

// A line typed by the office.
struct ManualLine {
  std::string item_id;
  std::string work_type_id;  // empty: the default work type
  std::string description;   // empty: the item's name
  qty::Milli qty;
  money::Cents unit;
  money::Cents discount;
  bool operator==(const ManualLine&) const = default;
};

struct BuildInput {
  std::string customer_id;
  std::string vessel_id;
  std::vector<price::Selection> selections;
  price::Values job_inputs;
  price::Values vessel_overrides;
  std::vector<price::Override> overrides;
  std::vector<ManualLine> manual_lines;
  calendar::Date quoted_on;
  std::optional<int64_t> deposit_bp;
  std::optional<int64_t> deposit_cents;
  bool allow_inactive = false;  // only the recomputation of a draft
};

struct Built {
  price::Snapshot snap;
  std::vector<price::Line> lines;
  price::Totals totals;
};

struct LineView {
  price::Line line;
  std::string item_code;
  std::string item_type;
  std::string item_unit;
  // The quantity or price was set by hand, or the line was typed by the office.
  bool Manual() const {
    return line.qty_overridden || line.price_overridden || line.spec.source == "manual";
  }
};

struct HoursView {
  std::string qualification_id;
  qty::Milli hours;
  money::Cents cost;
};

struct VariableAsk {
  std::string name;
  std::string source;  // "job" or "vessel"
  std::string kind;
  std::string unit;
  catalog::I18nText label;
  std::optional<qty::Milli> min;
  std::optional<qty::Milli> max;
  std::optional<price::VariableValue> def;
  std::vector<std::string> enum_values;
  bool required = false;
  std::optional<price::VariableValue> value;
};

struct Preview {
  std::vector<LineView> lines;
  price::Totals totals;
  std::vector<HoursView> hours;
  std::vector<VariableAsk> variables;
  std::vector<price::LineIssue> issues;
  bool blocking = false;
};

// Prices a snapshot, filling the values of its derived variables. A derived cycle is a
// FormulaError with the one issue ("derived_cycle", "derived").
Built ComputeBuilt(price::Snapshot snap);
Preview PreviewOf(const std::vector<price::Line>& lines,
                  const std::map<std::string, store::YardQualification>& quals,
                  const price::Snapshot& snap, const price::Totals& totals);
std::vector<VariableAsk> AsksOf(const price::Snapshot& snap);
std::vector<Issue> JobInputIssues(const std::vector<price::JobVar>& decls,
                                  const price::Values& inputs);
std::vector<Issue> VesselOverrideIssues(const price::Values& overrides);
// `manual_before`: the number of manual lines before this one.
std::string LineKey(int64_t manual_before, const price::LineSpec& spec);
std::map<int64_t, std::string> LineKeys(const std::vector<price::LineSpec>& specs);
// The overrides that still have their line, moved to its new number. Of two new lines with one
// key, the one with the lowest number receives the override.
std::vector<price::Override> RemapOverrides(const std::vector<price::Override>& overrides,
                                            const std::vector<price::LineSpec>& old_specs,
                                            const std::vector<price::LineSpec>& new_specs);
std::vector<ManualLine> ManualLinesOf(const price::Snapshot& snap);

}  // namespace vorlo::yardquote
