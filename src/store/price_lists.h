// The price lists of a marina and their children: rate periods, length bands, rules and the
// item snapshots an activation takes. Which status may change what, validation and overlaps
// belong to the price-list service; these functions write what they are given inside the
// caller's transaction, filter every statement by the scope's marina, and report the guard
// triggers that freeze a published list as kErrImmutable. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "price_lists".
struct PriceList {
  std::string id;
  std::string marina_id;
  std::string code;
  JSON name;
  std::string status = "draft";  // "draft", "active" or "archived"
  calendar::Date valid_from;
  calendar::Date valid_to;  // inclusive
  Strings contract_types;
  JSON settings;                     // opaque here
  std::string source_price_list_id;  // empty is NULL
  std::string content_sha256;        // empty is NULL
  Time activated_at;                 // zero is NULL
  std::string activated_by_user_id;  // empty is NULL
  Time archived_at;                  // zero is NULL
  int64_t next_rule_seq = 1;
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// A list with the number of its rules, active and inactive alike.
struct PriceListRow : PriceList {
  int64_t rule_count = 0;
};

// A row of "rate_periods".
struct RatePeriod {
  std::string id;
  std::string marina_id;
  std::string price_list_id;
  std::string code;
  JSON name;
  std::string kind;  // "season" or "event"
  std::string color = "chart-1";
  JSON ranges;  // opaque here
  int64_t sort_order = 0;
  Time created_at;
  Time updated_at;
};

// A row of "price_list_bands".
struct PriceListBand {
  std::string id;
  std::string marina_id;
  std::string price_list_id;
  std::string code;
  int64_t max_cm = 0;         // 0 is NULL: no upper bound
  std::string category_code;  // empty is NULL
  int64_t sort_order = 0;
  Time created_at;
  Time updated_at;
};

// A row of "price_rules".
struct PriceRule {
  std::string id;
  std::string marina_id;
  std::string price_list_id;
  int64_t seq = 0;
  std::string stage;  // "base", "modifier" or "discount"
  std::string name;
  std::string item_id;  // empty is NULL
  int64_t priority = 0;
  bool stackable = false;
  bool active = true;
  JSON body;  // opaque here
  Time created_at;
  Time updated_at;
};

// A row of "price_list_items": the engine fields of an item, as they were at activation.
struct PriceListItem {
  std::string id;
  std::string marina_id;
  std::string price_list_id;
  std::string item_id;
  std::string code;
  std::string item_type;
  std::string unit;
  int64_t vat_rate_bp = 0;
  std::string vat_nature;  // empty is NULL
  bool price_includes_vat = false;
  std::string revenue_class;
  std::string external_code;
  bool active = true;
  Time created_at;
};

struct PriceListChildren {
  std::vector<RatePeriod> periods;
  std::vector<PriceListBand> bands;
  std::vector<PriceRule> rules;
};

// The marina's lists, newest valid_from first, then by code; every filter is optional (empty
// text, zero date). A date keeps the lists whose validity covers it; a contract type keeps the
// lists whose array holds exactly that text.
std::vector<PriceListRow> ListPriceLists(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view status,
                                         std::string_view contract_type, calendar::Date on);
int64_t CountPriceLists(const Context& ctx, Runner& runner, const MarinaScope& scope);
// kErrNotFound for a malformed id (without a statement) or no row.
PriceList GetPriceList(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id);
// The active lists by valid_from, then id.
std::vector<PriceList> ActivePriceLists(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope);
// kErrConflict for a taken id or code.
void InsertPriceList(const Context& ctx, Runner& runner, const MarinaScope& scope, PriceList& l);
// Writes code, name, validity, contract types, settings, next_rule_seq and updated_at under
// `expected_version`; kErrConflict for a taken code, kErrImmutable, kErrNotFound,
// kErrVersionMismatch. On success l.version becomes expected_version + 1.
void UpdatePriceListHeader(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           PriceList& l, int64_t expected_version);
// Writes status, validity, hash, activation, archive time and updated_at under
// `expected_version`; errors as UpdatePriceListHeader.
void UpdatePriceListStatus(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           PriceList& l, int64_t expected_version);
// Moves valid_to and raises the version without a version or status condition (activations
// shorten older lists with it); kErrImmutable, kErrNotFound.
void TruncatePriceList(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id, calendar::Date valid_to, Time updated_at);
// Deletes a list with its children. kErrNotFound, kErrVersionMismatch; kErrConflict while a
// quote option, contract or campaign names it; kErrImmutable unless it is a draft.
void DeletePriceList(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     int64_t expected_version, std::string_view id);
// Unlinks the drafts renewed from `id` (version and updated_at unchanged), so that the list
// can be deleted.
void ClearPriceListSource(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view id);

// Periods by sort order and code, bands by sort order, rules base first, then modifiers, then
// the rest, each by sequence. Does not test that the list exists.
PriceListChildren LoadPriceListChildren(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view list_id);
// Rewrites the children of a list from `prev` (what LoadPriceListChildren gave in the same
// transaction) to `next`, matching children by id: kept periods and rules are updated in
// place, the others deleted or inserted, bands rewritten whole. Kept rules may exchange
// sequence numbers. kErrConflict for a duplicate code, order or sequence (a period code handed
// to another period included), kErrNotFound for a rule naming no item of the marina,
// kErrImmutable under a published list. The rollback is the caller's.
void ReplacePriceListChildren(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              PriceListChildren& next, std::string_view list_id,
                              const PriceListChildren& prev);
void InsertPriceListChildren(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             PriceListChildren& children, std::string_view list_id);
// One multi-row insert per chunk; nothing at all for an empty list. Empty ids are filled.
void InsertPriceListItems(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view list_id, std::vector<PriceListItem>& items);
// The snapshots of a list by code.
std::vector<PriceListItem> PriceListItems(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view list_id);

// The ids of the marina's lists, of any status, whose settings or rules name the item (a
// rule's item or its body), ascending.
std::vector<std::string> ItemPriceListRefs(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view item_id);
// The number of rules whose body names the category code as a JSON string, plus the bands of
// that category, over lists of every status. Codes compare exactly, case included.
int64_t CategoryRuleRefs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view code);

// The base rules of the item in the marina's active lists valid on `day`, by priority, then seq,
// both descending; empty without a statement for a malformed item id.
std::vector<PriceRule> ActiveBaseRulesOfItem(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, std::string_view item_id,
                                             calendar::Date day);
// The catalogue price of one unit of the item on `day`: the "unit_cents", else the
// "amount_cents", of the first of those rules whose body is an object holding one as an
// integer; none when no rule prices it.
std::optional<int64_t> BaseRulePrice(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     std::string_view item_id, calendar::Date day);

// A base rule with the validity of its list.
struct DatedBaseRule {
  PriceRule rule;
  calendar::Date valid_from;
  calendar::Date valid_to;
};
// The range form of ActiveBaseRulesOfItem: the base rules of the items in the marina's active
// lists valid on some day of from..to, with their lists' validity, by item, then priority and
// seq, both descending. One statement; none when no item id is well formed.
std::vector<DatedBaseRule> ActiveBaseRulesOfItems(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const std::vector<std::string>& item_ids,
                                                  calendar::Date from, calendar::Date to);
// What BaseRulePrice gives on `day`, chosen among the rules of one item as
// ActiveBaseRulesOfItems returns them: the first whose list is valid that day and whose body
// holds a price.
std::optional<int64_t> BaseRulePriceOn(const std::vector<const DatedBaseRule*>& rules,
                                       calendar::Date day);

}  // namespace vorlo::store
