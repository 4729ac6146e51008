/*
 * Turns stored price list rows into documents and into the catalogs that the pricing engine reads,
 * and turns edited values back into stored JSON. LoadCatalog fetches a list row and its children,
 * CatalogOf passes them through DocumentOf and EngineCatalog, and the items are attached last,
 * because for a draft the item ids are gathered from the catalog's own rules and settings. A draft
 * takes its items live from the store, while a list in another status takes them from its snapshot
 * rows. The only state kept between calls is the memo of parsed rule bodies.
 */
#include "domain/pricelist/document.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/json.h"
#include "pricing/errors.h"
#include "pricing/stored_json.h"
#include "store/catalog.h"

namespace vorlo::pricelist {
namespace {

// Reads a stored pricing column; one that does not read is an error that names its table,
// row and column, so the request fails (500) and the log says which row to mend.
template <class F>
auto ReadColumn(std::string_view table, std::string_view id, std::string_view column,
                F&& read) {
  // Only a stored-value error gets the location added; other errors pass through unchanged, so a
  // failure of another kind is not blamed on the row's data. Wrapping looks like "price_rules row
  // 7 column body".
  try {
    return read();
  } catch (const Error& e) {
    if (!errors::Is(e, pricing::kErrStoredValue)) throw;
    throw errors::Wrap(fmt::format("{} row {} column {}", table, id, column), e);
  }
}

// The rule a stored body reads as, kept by the body's text: a quote reads every rule of its
// list, so the same few bodies are read again on every quote. What a text reads as never
// changes, so the memo needs no invalidation; a body that does not read is never kept. Bounded,
// and shared by the process's threads under its lock.
pricing::Rule ReadRuleBody(const std::string& body) {
  constexpr size_t kMaxKept = 1024;
  static std::mutex mu;
  static std::unordered_map<std::string, pricing::Rule> kept;
  {
    // The hit is copied out while the lock is held, since another thread may clear the map and
    // leave the iterator dangling.
    std::lock_guard<std::mutex> lock(mu);
    auto it = kept.find(body);
    if (it != kept.end()) return it->second;
  }
  // Parsing runs outside the lock so that a slow body does not hold up other readers. Two threads
  // may therefore parse the same new text; both get equal rules, and emplace keeps whichever
  // arrived first. A throw here leaves the memo untouched.
  pricing::Rule r = pricing::ReadRule(body);
  std::lock_guard<std::mutex> lock(mu);
  // A full memo is emptied whole instead of evicting single entries: with 1024 bodies kept, the
  // next insertion clears them and leaves just the new one. Bodies still in use are parsed again
  // on their next read.
  if (kept.size() >= kMaxKept) kept.clear();
  kept.emplace(body, r);
  return r;
}

}  // namespace

// The settings of a list that stores none. SettingsOf returns them whole and does not merge them
// into settings that are partly filled.
pricing::ListSettings DefaultSettings() {
  pricing::ListSettings s;
  s.dimension_source = "vessel";
  s.length_rounding = {10, "up"};
  s.min_beam_ratio = pricing::Ratio{1, 3};
  s.split["*"] = "pro_rata_daily";
  s.rounding["*"] = "none";
  return s;
}

pricing::ListSettings SettingsOf(const store::JSON& stored) {
  // The comparison is on exact text, so only no bytes or "{}" select the defaults; anything else,
  // even an object with a single key, goes to the reader.
  if (stored.empty() || stored.bytes() == "{}") return DefaultSettings();
  return pricing::ReadSettings(stored.bytes());
}

// The row's columns are laid over the parsed body, so where both carry a value, such as the name
// or priority, the column wins. The rule is a copy of the memo's entry, which keeps one row's id
// from leaking into another row with the same body.
pricing::Rule RuleOf(const store::PriceRule& row) {
  pricing::Rule r = ReadColumn("price_rules", row.id, "body",
                               [&] { return ReadRuleBody(row.body.bytes()); });
  r.id = row.id;
  r.seq = row.seq;
  r.stage = row.stage;
  r.name = row.name;
  r.item_id = row.item_id;
  r.priority = row.priority;
  r.stackable = row.stackable;
  r.active = row.active;
  return r;
}

// Clears the id and sequence, which RuleOf takes from the row's columns, so rules differing only
// in those two give the same body text. The parameter is by value, leaving the caller's rule
// intact.
store::JSON BodyOf(pricing::Rule rule) {
  rule.id.clear();
  rule.seq = 0;
  return store::JSON(pricing::ToJSON(rule));
}

// Both sides pass through BodyOf before their bytes are compared, so stored text that differs only
// in spacing or key order still counts as the same. Reads the body directly, without the memo.
bool SameBody(const store::JSON& body, pricing::Rule rule) {
  pricing::Rule stored;
  try {
    stored = pricing::ReadRule(body.bytes());
  } catch (const Error& e) {
    if (!errors::Is(e, pricing::kErrStoredValue)) throw;
    return false;  // a body that does not read is replaced, never kept
  }
  return BodyOf(std::move(stored)).bytes() == BodyOf(std::move(rule)).bytes();
}

store::JSON NameJSON(const I18nText& t) {
  json::Writer w;
  w.BeginObject();
  // English is optional and its key is left out when absent, while Italian is written even if
  // empty: a name with only "Molo" becomes {"it":"Molo"}.
  if (t.en) w.Key("en").String(*t.en);
  w.Key("it").String(t.it);
  w.EndObject();
  return store::JSON(w.Take());
}

store::JSON RangesJSON(const std::vector<pricing::DateRange>& ranges) {
  json::Writer w;
  w.BeginArray();
  for (const pricing::DateRange& r : ranges) {
    w.BeginObject().Key("from");
    pricing::WriteDate(w, r.from);
    w.Key("to");
    pricing::WriteDate(w, r.to);
    w.EndObject();
  }
  w.EndArray();
  return store::JSON(w.Take());
}

// Builds the document in memory from rows already fetched. A settings, ranges or rule body column
// that does not read makes the whole call throw, so no partial document is returned.
Document DocumentOf(const store::PriceList& row, const store::PriceListChildren& children,
                    std::vector<pricing::Issue> issues) {
  Document d;
  d.id = row.id;
  d.code = row.code;
  d.name = catalog::ReadI18nText(row.name);
  d.status = row.status;
  d.valid_from = row.valid_from;
  d.valid_to = row.valid_to;
  d.contract_types.assign(row.contract_types.begin(), row.contract_types.end());
  d.settings =
      ReadColumn("price_lists", row.id, "settings", [&] { return SettingsOf(row.settings); });
  for (const store::RatePeriod& p : children.periods) {
    d.periods.push_back(
        {p.id, "", p.code, catalog::ReadI18nText(p.name), p.kind, p.color,
         ReadColumn("rate_periods", p.id, "ranges",
                    [&] { return pricing::ReadRanges(p.ranges.bytes()); })});
  }
  for (const store::PriceListBand& b : children.bands) {
    Band band{b.id, "", b.code, std::nullopt, b.category_code};
    // A stored 0 means the band has no upper limit, and becomes an absent value; 450 stays 450.
    if (b.max_cm != 0) band.max_cm = b.max_cm;
    d.bands.push_back(std::move(band));
  }
  for (const store::PriceRule& r : children.rules) {
    d.rules.push_back({RuleOf(r), r.active, ""});
  }
  d.source_price_list_id = row.source_price_list_id;
  d.content_sha256 = row.content_sha256;
  d.activated_at = row.activated_at;
  d.archived_at = row.archived_at;
  d.version = row.version;
  d.issues = std::move(issues);
  d.updated_at = row.updated_at;
  return d;
}

// Takes separate parts instead of a Document, so a catalog can also be built from values that have
// no stored row. Items are left empty for AttachItems or AttachSnapshot to fill.
pricing::Catalog EngineCatalog(std::string_view id, std::string_view code,
                               calendar::Date valid_from, calendar::Date valid_to,
                               const std::vector<std::string>& contract_types,
                               const pricing::ListSettings& settings,
                               const std::vector<Period>& periods, const std::vector<Band>& bands,
                               const std::vector<DocRule>& rules) {
  pricing::Catalog c;
  c.price_list.id = std::string(id);
  c.price_list.code = std::string(code);
  c.price_list.valid_from = valid_from;
  c.price_list.valid_to = valid_to;
  c.price_list.contract_types = contract_types;
  c.price_list.settings = settings;
  for (const Period& p : periods) c.price_list.periods.push_back({p.code, p.kind, p.ranges});
  for (const Band& b : bands) c.price_list.bands.push_back({b.code, b.max_cm, b.category});
  for (const DocRule& d : rules) {
    pricing::Rule r = d.rule;
    // A rule that does not say whether it is active counts as active; the document's flag replaces
    // the one inside the rule.
    r.active = d.active.value_or(true);
    // A rule without an id borrows its document key, so a rule with no id and key "r1" enters the
    // engine as "r1".
    if (r.id.empty()) r.id = d.key;
    c.rules.push_back(std::move(r));
  }
  return c;
}

// Collects ids in first-seen order, without empties or repeats: a rule on item A that includes B
// and A and targets C gives A, B, C. Inactive rules count too, and the primary items of the
// settings come last.
std::vector<std::string> ReferencedItemIDs(const pricing::Catalog& cat) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::string& id) {
    if (!id.empty() && seen.insert(id).second) out.push_back(id);
  };
  for (const pricing::Rule& r : cat.rules) {
    add(r.item_id);
    for (const pricing::Inclusion& inc : r.includes) add(inc.item_id);
    for (const std::string& t : r.target_item_ids) add(t);
  }
  for (const auto& [ct, id] : cat.price_list.settings.primary_items) add(id);
  return out;
}

std::vector<pricing::Item> LiveItems(const Context& ctx, store::Runner& r,
                                     const store::MarinaScope& scope,
                                     const std::vector<std::string>& ids) {
  // No ids, or no rows found, returns early and saves the remaining queries.
  if (ids.empty()) return {};
  std::vector<store::Item> rows = store::ItemsByIDs(ctx, r, scope, ids);
  if (rows.empty()) return {};
  std::map<std::string, std::string> classes = catalog::RevenueClassCodes(ctx, r, scope);
  std::vector<pricing::Item> out;
  out.reserve(rows.size());
  for (const store::Item& row : rows) {
    pricing::Item i;
    i.id = row.id;
    i.code = row.code;
    i.item_type = row.item_type;
    i.unit = row.unit;
    i.vat_rate_bp = row.vat_rate_bp;
    i.vat_nature = row.vat_nature;
    i.price_includes_vat = row.price_includes_vat;
    // An item whose class id has no code keeps its default revenue class instead of failing the
    // load.
    auto it = classes.find(row.revenue_class_id);
    if (it != classes.end()) i.revenue_class = it->second;
    i.external_code = row.external_code;
    i.active = row.active;
    out.push_back(std::move(i));
  }
  return out;
}

void AttachItems(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                 pricing::Catalog& cat, const std::vector<std::string>& extra) {
  std::vector<std::string> ids = ReferencedItemIDs(cat);
  ids.insert(ids.end(), extra.begin(), extra.end());
  cat.items = LiveItems(ctx, r, scope, ids);
}

// Snapshot values take precedence over live ones: an id in extra is read live only if the snapshot
// lacks it. With A and B in the snapshot and extra B, C, C, only C is fetched, once.
void AttachSnapshot(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    pricing::Catalog& cat, std::string_view list_id,
                    const std::vector<std::string>& extra) {
  cat.items.clear();
  std::unordered_set<std::string> have;
  for (const store::PriceListItem& s : store::PriceListItems(ctx, r, scope, list_id)) {
    pricing::Item i;
    i.id = s.item_id;
    i.code = s.code;
    i.item_type = s.item_type;
    i.unit = s.unit;
    i.vat_rate_bp = s.vat_rate_bp;
    i.vat_nature = s.vat_nature;
    i.price_includes_vat = s.price_includes_vat;
    i.revenue_class = s.revenue_class;
    i.external_code = s.external_code;
    i.active = s.active;
    have.insert(i.id);
    cat.items.push_back(std::move(i));
  }
  std::vector<std::string> missing;
  for (const std::string& id : extra) {
    if (!id.empty() && have.insert(id).second) missing.push_back(id);
  }
  for (pricing::Item& i : LiveItems(ctx, r, scope, missing)) cat.items.push_back(std::move(i));
}

pricing::Catalog CatalogOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           const store::PriceList& row, const store::PriceListChildren& children,
                           const std::vector<std::string>& extra) {
  Document d = DocumentOf(row, children, {});
  pricing::Catalog cat = EngineCatalog(row.id, row.code, row.valid_from, row.valid_to,
                                       d.contract_types, d.settings, d.periods, d.bands, d.rules);
  // Only a draft follows later changes to its items; in any other status the snapshot keeps an
  // item's stored unit and VAT fields, whatever the live item now says.
  if (row.status == "draft") {
    AttachItems(ctx, r, scope, cat, extra);
  } else {
    AttachSnapshot(ctx, r, scope, cat, row.id, extra);
  }
  return cat;
}

pricing::Catalog LoadCatalog(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, std::string_view list_id,
                             const std::vector<std::string>& extra) {
  store::PriceList row = store::GetPriceList(ctx, r, scope, list_id);
  store::PriceListChildren children = store::LoadPriceListChildren(ctx, r, scope, row.id);
  return CatalogOf(ctx, r, scope, row, children, extra);
}

// Copies the catalog's current items into rows for AttachSnapshot to read back later, so the items
// must be attached first; an empty catalog gives no rows. Each row gets a fresh id of its own, and
// all share the one time passed in.
std::vector<store::PriceListItem> SnapshotRows(Time now, const pricing::Catalog& cat) {
  std::vector<store::PriceListItem> out;
  out.reserve(cat.items.size());
  for (const pricing::Item& i : cat.items) {
    store::PriceListItem s;
    s.id = store::NewID();
    s.item_id = i.id;
    s.code = i.code;
    s.item_type = i.item_type;
    s.unit = i.unit;
    s.vat_rate_bp = i.vat_rate_bp;
    s.vat_nature = i.vat_nature;
    s.price_includes_vat = i.price_includes_vat;
    s.revenue_class = i.revenue_class;
    s.external_code = i.external_code;
    s.active = i.active;
    s.created_at = now;
    out.push_back(std::move(s));
  }
  return out;
}

// Joins two checks, the engine's own issues first and then those that need the marina's category
// codes from the store. Issues are returned, not thrown, so the caller decides what they block.
std::vector<pricing::Issue> ValidateCatalog(const Context& ctx, store::Runner& r,
                                            const store::MarinaScope& scope,
                                            const pricing::Catalog& cat) {
  std::vector<pricing::Issue> out = pricing::Validate(cat);
  std::vector<pricing::Issue> more =
      pricing::ValidateCategories(catalog::CategoryCodes(ctx, r, scope), cat);
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

}  // namespace vorlo::pricelist
