// The catalogue of a marina: its pricing settings, the two-level tree of revenue classes, the
// items that price lists and charges name, and the berth categories (the price classes of
// harbour elements). Reads need pricing.read, writes pricing.configure; every write holds its
// change, one audit entry and the event "config.pricing_changed" in one transaction. Missing
// records, records of another marina and malformed ids are store::kErrNotFound. The service
// holds no mutable state and is shared by every thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "domain/auth/principal.h"
#include "domain/catalog/errors.h"
#include "store/catalog.h"
#include "store/db/db.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event

namespace vorlo::catalog {

using Principal = auth::Principal;

// A text in Italian and, optionally, English; a present `en` is kept even when empty.
struct I18nText {
  std::string it;
  std::optional<std::string> en;
  bool operator==(const I18nText&) const = default;
};

// Both languages optional; empty ones are left out of the stored JSON.
struct I18nTextOptional {
  std::string it;
  std::string en;
  bool operator==(const I18nTextOptional&) const = default;
};

struct ItemUsage {
  int64_t price_lists = 0;
};

struct Item {
  std::string id;
  std::string code;
  I18nText name;
  I18nTextOptional description;
  std::string item_type;
  std::string unit;
  int64_t vat_rate_bp = 0;
  std::string vat_nature;  // empty: none
  bool price_includes_vat = false;
  std::string revenue_class_id;
  std::string external_code;
  bool active = true;
  bool online_visible = false;
  int64_t sort_order = 0;
  std::optional<ItemUsage> usage;  // single-item operations only
  int64_t version = 0;
  Time updated_at;
};

struct ItemInput {
  std::string code;
  I18nText name;
  I18nTextOptional description;
  std::string item_type;
  std::string unit;
  std::optional<int64_t> vat_rate_bp;  // absent: the pricing settings' default
  std::string vat_nature;
  std::optional<bool> price_includes_vat;  // absent: the pricing settings' default
  std::string revenue_class_id;
  std::string external_code;
  std::optional<bool> active;  // absent: true
  bool online_visible = false;
  std::optional<int64_t> sort_order;
};

// Absent fields stay; a present empty vat_nature clears the nature.
struct ItemPatch {
  std::optional<std::string> code;
  std::optional<I18nText> name;
  std::optional<I18nTextOptional> description;
  std::optional<std::string> item_type;
  std::optional<std::string> unit;
  std::optional<int64_t> vat_rate_bp;
  std::optional<std::string> vat_nature;
  std::optional<bool> price_includes_vat;
  std::optional<std::string> revenue_class_id;
  std::optional<std::string> external_code;
  std::optional<bool> active;
  std::optional<bool> online_visible;
  std::optional<int64_t> sort_order;
};

struct ItemFilter {
  std::string type;  // empty: any
  std::optional<bool> active;
  std::string q;
};

struct ItemPage {
  std::vector<Item> items;
  std::string next_cursor;  // empty on the last page
};

struct Settings {
  int64_t default_vat_rate_bp = 2200;
  bool default_price_includes_vat = false;
  int64_t version = 1;
};

// The update replaces both values.
struct SettingsInput {
  int64_t default_vat_rate_bp = 0;
  bool default_price_includes_vat = false;
};

struct RevenueClass {
  std::string id;
  std::string code;
  I18nText name;
  std::string parent_id;  // empty: a top class
  int64_t sort_order = 0;
  bool archived = false;
  int64_t item_count = 0;
  int64_t version = 0;
};

struct RevenueClassInput {
  std::string code;
  I18nText name;
  std::string parent_id;  // empty: a top class
  std::optional<int64_t> sort_order;  // absent: after the last class
};

// Absent fields stay; a present empty parent_id makes the class a top class.
struct RevenueClassPatch {
  std::optional<std::string> code;
  std::optional<I18nText> name;
  std::optional<std::string> parent_id;
  std::optional<int64_t> sort_order;
  std::optional<bool> archived;
};

// The elements (active or not) and price-list places that name a category's code.
struct CategoryUsage {
  int64_t berths = 0;
  int64_t dynamic_areas = 0;
  int64_t land_resources = 0;
  int64_t rules = 0;
};

struct BerthCategory {
  std::string id;
  std::string code;
  I18nText name;
  std::vector<std::string> applies_to;  // canonical order: berth, dynamic_area, land_resource
  int64_t sort_order = 0;
  bool archived = false;
  CategoryUsage usage;
  int64_t version = 0;
};

struct CodeCount {
  std::string code;
  int64_t count = 0;
};

struct CategoryList {
  std::vector<BerthCategory> items;
  // Price classes that elements carry and no category (live or archived) defines.
  std::vector<CodeCount> unknown_in_use;
};

struct CustomerCategoryCounts {
  std::vector<CodeCount> items;  // one per customer category, in the fixed order
  int64_t uncategorised = 0;
};

struct CategoryInput {
  std::string code;
  I18nText name;
  std::vector<std::string> applies_to;
  std::optional<int64_t> sort_order;  // absent: after the last category
};

// The code never changes.
struct CategoryPatch {
  std::optional<I18nText> name;
  std::optional<std::vector<std::string>> applies_to;
  std::optional<int64_t> sort_order;
  std::optional<bool> archived;
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  log::Logger log;
};

// What the event of a change names besides its kind.
struct PricingChange {
  std::string change;  // "item", "revenue_class", "settings" or "category"
  std::string item_id;
  std::string revenue_class_id;
  std::string category_id;
  int64_t version = 0;  // left out when 0
};

class Service {
 public:
  explicit Service(Deps deps);

  // Items.
  ItemPage ListItems(const Context& ctx, const Principal& p, std::string_view marina_id,
                     std::string_view cursor, int64_t limit, const ItemFilter& filter) const;
  Item GetItem(const Context& ctx, const Principal& p, std::string_view marina_id,
               std::string_view item_id) const;
  Item CreateItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                  const ItemInput& in) const;
  Item UpdateItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                  std::string_view item_id, int64_t expected_version,
                  const ItemPatch& patch) const;
  void DeleteItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                  std::string_view item_id, int64_t expected_version) const;

  // Pricing settings: a marina without a row reads the defaults (2200, false, version 1).
  Settings GetSettings(const Context& ctx, const Principal& p, std::string_view marina_id) const;
  Settings UpdateSettings(const Context& ctx, const Principal& p, std::string_view marina_id,
                          int64_t expected_version, const SettingsInput& in) const;
  // The marina's settings row, created with the defaults when missing; no permission checked.
  store::PricingSettings EnsureSettingsRow(const Context& ctx, store::Runner& runner,
                                           const store::MarinaScope& scope) const;

  // Revenue classes. Listing and creating seed the nine default classes into an empty marina.
  std::vector<RevenueClass> ListRevenueClasses(const Context& ctx, const Principal& p,
                                               std::string_view marina_id,
                                               bool include_archived) const;
  RevenueClass CreateRevenueClass(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, const RevenueClassInput& in) const;
  RevenueClass UpdateRevenueClass(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view class_id,
                                  int64_t expected_version, const RevenueClassPatch& patch) const;
  void DeleteRevenueClass(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view class_id, int64_t expected_version) const;

  // Berth categories.
  CategoryList ListCategories(const Context& ctx, const Principal& p, std::string_view marina_id,
                              bool include_archived) const;
  BerthCategory CreateCategory(const Context& ctx, const Principal& p,
                               std::string_view marina_id, const CategoryInput& in) const;
  BerthCategory UpdateCategory(const Context& ctx, const Principal& p,
                               std::string_view marina_id, std::string_view category_id,
                               int64_t expected_version, const CategoryPatch& patch) const;
  void DeleteCategory(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view category_id, int64_t expected_version) const;
  // Creates the categories that the harbour's price-class rule (or the built-in width rule)
  // and the elements name and that do not exist yet; answers the created ones.
  std::vector<BerthCategory> SyncCategories(const Context& ctx, const Principal& p,
                                            std::string_view marina_id) const;
  catalog::CustomerCategoryCounts CustomerCategoryCounts(const Context& ctx, const Principal& p,
                                                std::string_view marina_id) const;

 private:
  Time Now() const;
  void Write(const Context& ctx, store::Runner& r, const Principal* p, std::string_view action,
             const store::MarinaScope& scope, std::string_view entity_type,
             std::string_view entity_id, std::string diff,
             const PricingChange& change) const;
  void EnsureDefaultClasses(const Context& ctx, const store::MarinaScope& scope) const;
  store::BerthCategory InsertCategory(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope, const std::string& code,
                                      const I18nText& name, std::vector<std::string> targets,
                                      std::optional<int64_t> sort_order) const;
  BerthCategory CategoryView(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope,
                             const store::BerthCategory& row) const;

  Deps d_;
};

// The marina's stored settings row; when it has none, `factory` builds the default row and it
// is inserted (a concurrent insert wins and is answered). No permission is checked.
store::PricingSettings EnsureSettings(const Context& ctx, store::Runner& runner,
                                      const store::MarinaScope& scope,
                                      const std::function<store::PricingSettings()>& factory);
// Class id → code for every class of the marina, archived ones included.
std::map<std::string, std::string> RevenueClassCodes(const Context& ctx, store::Runner& runner,
                                                     const store::MarinaScope& scope);
// The codes of the live categories, ordered by sort order, then code.
std::vector<std::string> CategoryCodes(const Context& ctx, store::Runner& runner,
                                       const store::MarinaScope& scope);

// Stored texts read leniently: what cannot be read stays empty, reading never fails.
I18nText ReadI18nText(const store::JSON& j);
I18nTextOptional ReadI18nTextOptional(const store::JSON& j);

}  // namespace vorlo::catalog
