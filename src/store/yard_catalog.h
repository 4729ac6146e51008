// Yard settings and the yard catalogue: work types, qualifications (the trades of the yard, each
// sold through one labour item) and the yard data of catalogue items.
//
// Every function filters by the scope's marina first, runs on the runner it is given and opens
// no transaction of its own. A malformed id reads as a missing row without a statement.
// Database errors (unique codes, CHECK ranges, references to rows of another marina) come back
// unchanged unless a function says otherwise. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/catalog.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// The marina's row of "yard_settings"; a marina without one works with the yard's defaults.
struct YardSettings {
  std::string marina_id;
  JSON test_vessel;
  int64_t quote_validity_days = 30;
  int64_t deposit_bp = 3000;
  bool advance_on_accept = true;
  int64_t external_markup_bp = 2000;
  std::string external_item_id;  // empty is NULL
  bool fixed_includes_external = false;
  bool workers_issue_materials = false;
  int64_t lift_from_slot = 28;  // quarter hours of the lifting window, end excluded
  int64_t lift_to_slot = 76;
  bool lift_request_on_move = false;
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// A row of "work_types".
struct WorkType {
  std::string id;
  std::string marina_id;
  std::string code;
  JSON name;
  std::string revenue_class_id;  // empty is NULL
  bool active = true;
  int64_t sort_order = 0;
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// A row of "yard_qualifications".
struct YardQualification {
  std::string id;
  std::string marina_id;
  std::string code;
  JSON name;
  std::string labour_item_id;
  int64_t default_cost_cents = 0;
  bool lift_operator = false;
  bool active = true;
  int64_t sort_order = 0;
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// A row of "yard_item_settings": the yard data of one catalogue item.
struct YardItemSettings {
  std::string item_id;
  std::string marina_id;
  bool yard_enabled = true;
  int64_t cost_cents = 0;
  std::string qualification_id;  // empty is NULL
  std::string qty_formula;
  std::string price_formula;
  std::string category;
  JSON test_case;  // empty is NULL
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// One entry of the yard item list: the item and its yard data, absent when it has none.
struct YardItemRow {
  Item item;
  std::optional<YardItemSettings> settings;
};

// The filter of ListYardItems; empty texts, an absent flag and an empty list filter nothing.
struct YardItemFilter {
  std::string search;     // matched in the code and in any language of the name
  std::string category;   // yard data category
  std::string item_type;  // one item type
  std::optional<bool> yard_enabled;
  std::vector<std::string> item_types;
  std::string cursor;
};

// The marina's settings; kErrNotFound when it never saved them.
YardSettings GetYardSettings(const Context& ctx, Runner& runner, const MarinaScope& scope);
// Expected version 0 inserts the row (version 1, created_at = updated_at = now; a row already
// there gives kErrVersionMismatch); any other version is a versioned update of every setting.
void SaveYardSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      YardSettings& settings, int64_t expected_version, Time now);

// All work types, ordered by sort_order, code; only those with `active` as given.
std::vector<WorkType> ListWorkTypes(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::optional<bool> active);
WorkType GetWorkType(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id);
// Inserts with version 1 (the caller gives id and both times).
void InsertWorkType(const Context& ctx, Runner& runner, const MarinaScope& scope, WorkType& type);
// Versioned update of code, name, revenue class, active, sort order; kErrVersionMismatch,
// kErrNotFound.
void UpdateWorkType(const Context& ctx, Runner& runner, const MarinaScope& scope, WorkType& type,
                    int64_t expected_version, Time now);

std::vector<YardQualification> ListYardQualifications(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      std::optional<bool> active);
YardQualification GetYardQualification(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view id);
void InsertYardQualification(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             YardQualification& q);
void UpdateYardQualification(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             YardQualification& q, int64_t expected_version, Time now);

// A page of the marina's items by code with their yard data. A category or a yard-enabled flag
// keeps only items whose yard data match it. kErrInvalidCursor before any statement.
Page<YardItemRow> ListYardItems(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                int64_t limit, const YardItemFilter& filter);
YardItemSettings GetYardItemSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     std::string_view item_id);
// The yard data of the well-formed ids, keyed by item id; items without a row are absent.
std::map<std::string, YardItemSettings> YardItemSettingsByIDs(const Context& ctx, Runner& runner,
                                                              const MarinaScope& scope,
                                                              const std::vector<std::string>& ids);
// The rows that carry a quantity or price formula, ordered by item id.
std::vector<YardItemSettings> AllYardItemSettings(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope);
// As SaveYardSettings, keyed by item; an insert over an existing row fails with the database's
// unique violation.
void SaveYardItemSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          YardItemSettings& settings, int64_t expected_version, Time now);

}  // namespace vorlo::store
