// Records of the yard catalogue operations: work types, qualifications, the yard settings of
// items and the work packages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/catalog/service.h"
#include "domain/yardquote/validator.h"
#include "store/catalog.h"
#include "store/yard_catalog.h"
#include "store/yard_formulas.h"

namespace vorlo::yardquote {

using catalog::I18nText;

// The item types the yard sells.
inline constexpr const char* kYardItemTypes[] = {"service", "labour", "material", "product",
                                                 "fee"};
bool IsYardItemType(std::string_view type);

struct WorkTypeInput {
  std::string code;
  I18nText name;
  std::string revenue_class_id;  // empty: none
  std::optional<bool> active;
  std::optional<int64_t> sort_order;
};

// An absent field keeps the stored value; an empty revenue class clears it.
struct WorkTypePatch {
  std::optional<std::string> code;
  std::optional<I18nText> name;
  std::optional<std::string> revenue_class_id;
  std::optional<bool> active;
  std::optional<int64_t> sort_order;
};

struct QualificationInput {
  std::string code;
  I18nText name;
  std::string labour_item_id;
  std::optional<int64_t> default_cost_cents;
  std::optional<bool> lift_operator;
  std::optional<bool> active;
  std::optional<int64_t> sort_order;
};

struct QualificationPatch {
  std::optional<std::string> code;
  std::optional<I18nText> name;
  std::optional<std::string> labour_item_id;
  std::optional<int64_t> default_cost_cents;
  std::optional<bool> lift_operator;
  std::optional<bool> active;
  std::optional<int64_t> sort_order;
};

// A catalogue item with its yard settings (absent when never configured) and their test case.
struct YardItem {
  store::Item item;
  std::optional<store::YardItemSettings> settings;
  std::optional<TestCase> test_case;
};

struct ItemFilter {
  std::string query;
  std::string category;
  std::string item_type;
  std::optional<bool> yard_enabled;
};

struct ItemPage {
  std::vector<YardItem> items;
  std::string next_cursor;
};

// Every field optional: absent keeps the stored value. `clear_test_case` wins over `test_case`.
struct ItemSettingsInput {
  std::optional<bool> yard_enabled;
  std::optional<int64_t> cost_cents;
  std::optional<std::string> qualification_id;  // empty clears
  std::optional<std::string> qty_formula;
  std::optional<std::string> price_formula;
  std::optional<std::string> category;
  std::optional<TestCase> test_case;
  bool clear_test_case = false;
};

struct PackageInput {
  std::string code;
  I18nText name;
  std::string work_type_id;
  std::optional<bool> active;
  std::vector<PackageLine> lines;
  std::vector<std::string> job_vars;
};

struct VersionInput {
  std::optional<I18nText> name;
  std::optional<std::string> work_type_id;
  std::vector<PackageLine> lines;
  std::vector<std::string> job_vars;
};

struct PackageFilter {
  std::optional<bool> active;
  std::string work_type_id;  // empty: any
};

struct PackageView {
  store::WorkPackage row;
  std::optional<store::WorkPackageVersion> content;
  std::vector<PackageLine> lines;
  std::vector<store::WorkPackageVersionBrief> versions;  // newest first; empty in lists
};

struct PackagePage {
  std::vector<PackageView> items;
  std::string next_cursor;
};

// The stored JSON of package lines, in the order given.
std::string LinesJSON(const std::vector<PackageLine>& lines);

}  // namespace vorlo::yardquote
