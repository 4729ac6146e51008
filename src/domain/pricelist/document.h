// The price-list document (a list with its settings, periods, bands, rules and current issues,
// as the admin API shows it and a draft is saved), and the one way to the pricing catalogue of
// a list: a draft prices with the live catalogue items, a published list with the snapshots
// its activation took. Pure functions over values, or reads through the given runner.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/catalog/service.h"
#include "pricing/model.h"
#include "pricing/validate.h"
#include "store/db/runner.h"
#include "store/price_lists.h"

namespace vorlo::pricelist {

using catalog::I18nText;

inline constexpr std::string_view kPeriodColors[] = {"chart-1", "chart-2", "chart-3", "chart-4",
                                                     "chart-5"};

struct Period {
  std::string id;
  std::string key;  // client key of an unsaved row
  std::string code;
  I18nText name;
  std::string kind;   // "season" or "event"
  std::string color;  // empty: none given
  std::vector<pricing::DateRange> ranges;
};

struct Band {
  std::string id;
  std::string key;
  std::string code;
  std::optional<int64_t> max_cm;  // absent: open band
  std::string category;
};

// The engine rule with the document's own active flag (absent means active) and client key.
struct DocRule {
  pricing::Rule rule;
  std::optional<bool> active;
  std::string key;
};

struct Document {
  std::string id;
  std::string code;
  I18nText name;
  std::string status;
  calendar::Date valid_from;
  calendar::Date valid_to;
  std::vector<std::string> contract_types;
  pricing::ListSettings settings;
  std::vector<Period> periods;
  std::vector<Band> bands;
  std::vector<DocRule> rules;
  std::string source_price_list_id;
  std::string content_sha256;
  Time activated_at;  // zero: unset
  Time archived_at;   // zero: unset
  int64_t version = 0;
  std::vector<pricing::Issue> issues;
  Time updated_at;
};

// The settings of a new list.
pricing::ListSettings DefaultSettings();
// Stored settings: empty or "{}" are the defaults; anything else is read, and settings that do
// not read throw pricing::kErrStoredValue.
pricing::ListSettings SettingsOf(const store::JSON& stored);
// The engine rule of a stored row; the row's columns win over its body. A body that does not
// read throws pricing::kErrStoredValue naming the row.
pricing::Rule RuleOf(const store::PriceRule& row);
// Whether the stored body and `rule` agree in everything but id and seq (a stored body that
// does not read agrees with nothing).
bool SameBody(const store::JSON& body, pricing::Rule rule);
// The stored JSON of a rule body: the rule with id "" and seq 0.
store::JSON BodyOf(pricing::Rule rule);

Document DocumentOf(const store::PriceList& row, const store::PriceListChildren& children,
                    std::vector<pricing::Issue> issues);

// A catalogue without items from document rows; a rule without an id takes its key as id.
pricing::Catalog EngineCatalog(std::string_view id, std::string_view code,
                               calendar::Date valid_from, calendar::Date valid_to,
                               const std::vector<std::string>& contract_types,
                               const pricing::ListSettings& settings,
                               const std::vector<Period>& periods, const std::vector<Band>& bands,
                               const std::vector<DocRule>& rules);
// Every item id the rules and the primary items name, each once, in first-seen order.
std::vector<std::string> ReferencedItemIDs(const pricing::Catalog& cat);
// The live items of the ids (missing ones dropped), by code.
std::vector<pricing::Item> LiveItems(const Context& ctx, store::Runner& r,
                                     const store::MarinaScope& scope,
                                     const std::vector<std::string>& ids);
void AttachItems(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                 pricing::Catalog& cat, const std::vector<std::string>& extra);
void AttachSnapshot(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    pricing::Catalog& cat, std::string_view list_id,
                    const std::vector<std::string>& extra);
// The catalogue of a stored list: live items for a draft, the snapshot otherwise.
pricing::Catalog CatalogOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           const store::PriceList& row, const store::PriceListChildren& children,
                           const std::vector<std::string>& extra);
// Reads the list and its children and answers CatalogOf; kErrNotFound for no such list.
pricing::Catalog LoadCatalog(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, std::string_view list_id,
                             const std::vector<std::string>& extra);
// One snapshot row per catalogue item, with new ids.
std::vector<store::PriceListItem> SnapshotRows(Time now, const pricing::Catalog& cat);
// The engine's issues, then the category issues against the marina's live categories.
std::vector<pricing::Issue> ValidateCatalog(const Context& ctx, store::Runner& r,
                                            const store::MarinaScope& scope,
                                            const pricing::Catalog& cat);

// JSON of stored columns.
store::JSON NameJSON(const I18nText& t);
store::JSON RangesJSON(const std::vector<pricing::DateRange>& ranges);

}  // namespace vorlo::pricelist
