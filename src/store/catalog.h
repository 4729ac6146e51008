// The catalogue tables of a marina: its pricing settings (one row), revenue classes, items and
// berth categories, and the counts of the price classes that harbour elements carry.
//
// The rules (codes, texts, VAT, the two-level class tree, usage checks) belong to the catalogue
// service; these functions write what they are given, inside the caller's transaction, and
// filter every statement by the scope's marina first. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "pricing_settings", one per marina.
struct PricingSettings {
  std::string id;
  std::string marina_id;
  int64_t default_vat_rate_bp = 2200;
  bool default_price_includes_vat = false;
  int64_t activation_seq = 0;
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// A row of "revenue_classes".
struct RevenueClass {
  std::string id;
  std::string marina_id;
  std::string code;
  JSON name;
  std::string parent_id;  // empty is NULL: a top class
  int64_t sort_order = 0;
  Time archived_at;  // zero is NULL
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// A row of "items".
struct Item {
  std::string id;
  std::string marina_id;
  std::string code;
  JSON name;
  JSON description;
  std::string item_type;
  std::string unit;
  int64_t vat_rate_bp = 0;
  std::string vat_nature;  // empty is NULL
  bool price_includes_vat = false;
  std::string revenue_class_id;
  std::string external_code;
  bool active = true;
  bool online_visible = false;
  int64_t sort_order = 0;
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// The columns of items in record order and the scan of such a row, for the reads of the other
// store files.
extern const Columns kItemRecordColumns;
Item ScanItem(const Row& r);

// A row of "berth_categories".
struct BerthCategory {
  std::string id;
  std::string marina_id;
  std::string code;
  JSON name;
  Strings applies_to;
  int64_t sort_order = 0;
  Time archived_at;  // zero is NULL
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// The filter of ListItems; empty fields add no condition.
struct ItemFilter {
  std::string item_type;
  std::optional<bool> active;
  std::string search;  // found in the code or a text of the name, folded by FoldText
};

// Pricing settings. GetPricingSettings: kErrNotFound before the first EnsurePricingSettings.
PricingSettings GetPricingSettings(const Context& ctx, Runner& runner, const MarinaScope& scope);
// Inserts `s` for the scope's marina unless the marina has a row, then answers the stored row.
PricingSettings EnsurePricingSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                      PricingSettings s);
// Writes the rate, the flag and updated_at under `expected_version` and raises the version;
// on success s.version becomes expected_version + 1. kErrNotFound without a row,
// kErrVersionMismatch for a stale version.
void UpdatePricingSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           PricingSettings& s, int64_t expected_version);
// Raises activation_seq by one and nothing else; the write lock it takes serialises the price
// list activations of one marina. kErrNotFound without a row.
void BumpActivationSeq(const Context& ctx, Runner& runner, const MarinaScope& scope);

// Revenue classes, ordered by sort_order, then code.
std::vector<RevenueClass> ListRevenueClasses(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, bool include_archived);
// Every class of the marina, archived ones included.
int64_t CountRevenueClasses(const Context& ctx, Runner& runner, const MarinaScope& scope);
RevenueClass GetRevenueClass(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
// kErrConflict for a code the marina already uses.
void InsertRevenueClass(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        RevenueClass& c);
// Writes code, name, parent, sort order, archive time and updated_at under `expected_version`;
// kErrConflict for a code of another class, kErrNotFound, kErrVersionMismatch.
void UpdateRevenueClass(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        RevenueClass& c, int64_t expected_version);
// kErrNotFound, kErrVersionMismatch; a reference failure passes unchanged (a child class
// fails the commit).
void DeleteRevenueClass(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view id, int64_t expected_version);
// Class id → number of items (inactive ones included); classes without items are absent.
std::map<std::string, int64_t> RevenueClassItemCounts(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope);
// The classes whose parent is `id`, archived ones included.
int64_t CountRevenueClassChildren(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view id);

// One page of items in (sort_order, code) order. The cursor names the last item of the
// previous page; a malformed cursor, or one whose item can no longer be read, gives
// kErrInvalidCursor.
Page<Item> ListItems(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     int64_t limit, const ItemFilter& filter, std::string_view cursor);
Item GetItem(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id);
// The item whose code is exactly `code`.
Item ItemByCode(const Context& ctx, Runner& runner, const MarinaScope& scope,
                std::string_view code);
// The marina's items among `ids` (malformed ids dropped), ordered by code.
std::vector<Item> ItemsByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const std::vector<std::string>& ids);
// kErrConflict for a code the marina already uses; other refusals pass unchanged.
void InsertItem(const Context& ctx, Runner& runner, const MarinaScope& scope, Item& item);
// Writes the fourteen editable columns under `expected_version`; kErrConflict for a code of
// another item, kErrNotFound, kErrVersionMismatch.
void UpdateItem(const Context& ctx, Runner& runner, const MarinaScope& scope, Item& item,
                int64_t expected_version);
// kErrNotFound, kErrVersionMismatch; kErrConflict while another row names the item.
void DeleteItem(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id,
                int64_t expected_version);

// Berth categories, ordered by sort_order, then code.
std::vector<BerthCategory> ListBerthCategories(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, bool include_archived);
BerthCategory GetBerthCategory(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id);
// kErrConflict for a code the marina already uses, archived categories included.
void InsertBerthCategory(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         BerthCategory& c);
// Writes name, applies_to, sort order, archive time and updated_at (never the code) under
// `expected_version`; kErrNotFound, kErrVersionMismatch.
void UpdateBerthCategory(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         BerthCategory& c, int64_t expected_version);
// kErrNotFound, kErrVersionMismatch; a reference failure passes unchanged.
void DeleteBerthCategory(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id, int64_t expected_version);

// The resource types that carry a price class, in their fixed order.
inline constexpr std::string_view kPriceClassTargets[] = {"berth", "dynamic_area",
                                                          "land_resource"};
// Resource type → price class → number of elements (active or not) carrying it; one grouped
// query per resource table. Every type is present, with an empty map when it has no class.
std::map<std::string, std::map<std::string, int64_t>> PriceClassCounts(const Context& ctx,
                                                                       Runner& runner,
                                                                       const MarinaScope& scope);
// Resource type → number of active elements without a price class (NULL or empty).
std::map<std::string, int64_t> ElementsWithoutPriceClass(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope);

}  // namespace vorlo::store
