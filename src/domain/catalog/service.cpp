/*
 * Keeps a marina's pricing catalogue: items, pricing settings, revenue classes and berth
 * categories, plus a count of customers by category. Operations called with a marina id first turn
 * it into a MarinaScope through Authorize, with kPricingRead for reads and kPricingConfigure for
 * changes, and the store calls then work within that scope. A change runs in one transaction that
 * ends in Write, so the record, its audit entry and its event go together. Updates and deletions
 * carry the version the caller last saw, and a stale one surfaces as kErrVersionMismatch. The
 * settings row and the default revenue classes are created when first needed.
 */
#include "domain/catalog/service.h"

#include <re2/re2.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "base/json.h"
#include "base/utf8.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/berth_groups.h"
#include "store/db/errors.h"
#include "store/price_lists.h"
#include "store/pricing_inputs.h"

namespace vorlo::catalog {
namespace {

using auth::Permission;

constexpr std::string_view kItemTypes[] = {"berth_fee", "service", "utility",  "product",
                                           "labour",    "material", "fee",     "deposit"};
constexpr std::string_view kUnits[] = {"night", "month", "season", "year", "m",    "m2",
                                       "kwh",   "m3",    "hour",   "piece", "lump"};
// The natures accepted on an item, and then only with a zero rate; CheckItem holds the rule that
// ties the two together.
constexpr std::string_view kVATNatures[] = {
    "N1",   "N2.1", "N2.2", "N3.1", "N3.2", "N3.3", "N3.4", "N3.5", "N3.6", "N4", "N5",
    "N6.1", "N6.2", "N6.3", "N6.4", "N6.5", "N6.6", "N6.7", "N6.8", "N6.9", "N7"};
// The order is part of the behaviour: SortedTargets stores targets in it and SyncCategories walks
// the counts in it. The strings are also the keys of ElementCounts, and the length of the list is
// the most targets CheckAppliesTo accepts.
constexpr std::string_view kTargets[] = {"berth", "dynamic_area", "land_resource"};
constexpr std::string_view kCustomerCategories[] = {"member", "resident", "affiliated",
                                                    "charter", "yard"};
// This limit and the VAT rate limit are inclusive, and zero is the lowest value accepted for both.
constexpr int64_t kMaxSortOrder = 100000;
constexpr int64_t kMaxVATRate = 10000;
// Goes into a settings row when one is first created; changing it does not touch marinas that
// already have a row.
constexpr int64_t kDefaultVATRate = 2200;
constexpr size_t kMaxNameRunes = 200;
constexpr size_t kMaxDescriptionRunes = 2000;
constexpr size_t kMaxExternalCodeRunes = 64;

struct DefaultClass {
  std::string_view code, it, en;
};
// The order of the entries becomes their sort_order, 0 for the first and 8 for the last.
// EnsureDefaultClasses inserts them without running Checker, so a new entry must itself fit
// ClassCodeRE and the name limit.
constexpr DefaultClass kDefaultClasses[] = {
    {"mooring_annual", "Ormeggi annuali", "Annual moorings"},
    {"transit", "Transiti", "Transits"},
    {"storage", "Rimessaggio", "Storage"},
    {"services", "Servizi", "Services"},
    {"yard_labour", "Cantiere manodopera", "Yard labour"},
    {"yard_materials", "Cantiere materiali", "Yard materials"},
    {"rental", "Noleggio", "Rental"},
    {"utilities", "Utenze", "Utilities"},
    {"fees", "Oneri", "Fees"},
};

// The built-in width rule's classes, in band order, then the fallback.
constexpr std::string_view kWidthRuleClasses[] = {"L8",  "L10", "L12", "L14",
                                                  "L16", "L18", "L20"};
constexpr std::string_view kWidthRuleFallback = "L25";

// The three code expressions, compiled once.
const RE2& ItemCodeRE() {
  // One to 32 characters, the first a letter or digit. Lower case is not matched, which is why
  // CreateItem and UpdateItem apply Upper before the check.
  static const RE2 re("^[A-Z0-9][A-Z0-9._-]{0,31}$");
  return re;
}
const RE2& ClassCodeRE() {
  // Lower case only, and the input is not converted: "transit" passes, while "Transit" is refused
  // as invalid.
  static const RE2 re("^[a-z0-9][a-z0-9_]{0,31}$");
  return re;
}
const RE2& CategoryCodeRE() {
  // Both cases are accepted and kept as typed, so "L8" and "l8" are two different codes.
  static const RE2 re("^[A-Za-z0-9][A-Za-z0-9._-]{0,31}$");
  return re;
}

template <size_t N>
bool OneOf(std::string_view v, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

std::string Trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

// Changes ASCII letters only and leaves other bytes alone, so multi-byte UTF-8 text is not damaged
// and the result does not depend on the C locale.
std::string Upper(std::string s) {
  for (char& ch : s) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return s;
}

// Collects field errors; no check stops the others.
class Checker {
 public:
  void Add(std::string field, std::string code) { ve_.Add(std::move(field), std::move(code)); }

  // Needs the whole value to match, so surrounding blanks make it fail; callers trim first. An
  // empty value fails too, since the code expressions ask for at least one character.
  void Pattern(std::string field, std::string_view value, const RE2& re) {
    if (!RE2::FullMatch(re2::StringPiece(value.data(), value.size()), re)) {
      Add(std::move(field), "invalid");
    }
  }

  // Stops at the first problem, so a field gets at most one code from here. A required text made
  // of blanks counts as missing. An optional empty text passes.
  void Text(std::string field, std::string_view value, size_t max, bool required) {
    if (required && TrimSpace(value).empty()) {
      Add(std::move(field), "required");
      return;
    }
    // The limit counts runes, not bytes, so an accented letter uses one of the 200 places of a
    // name even though it takes two bytes.
    if (!ValidUTF8(value) || CountRunes(value) > max) {
      Add(std::move(field), "invalid");
      return;
    }
    for (char ch : value) {
      // Newline is the one control character below 0x20 let through; tab and carriage return are
      // refused. The cast matters where char is signed: without it the bytes of accented letters
      // would be negative and would be taken for control characters.
      if (static_cast<unsigned char>(ch) < 0x20 && ch != '\n') {
        Add(std::move(field), "invalid");
        return;
      }
    }
  }

  // Italian is the required language. English is checked only when given, and may then be empty.
  void I18n(const std::string& field, const I18nText& t) {
    Text(field + ".it", t.it, kMaxNameRunes, true);
    if (t.en) Text(field + ".en", *t.en, kMaxNameRunes, false);
  }

  void SortOrder(const std::optional<int64_t>& v) {
    if (v && (*v < 0 || *v > kMaxSortOrder)) Add("sort_order", "out_of_range");
  }

  void ThrowIfAny() const { ve_.ThrowIfAny(); }

 private:
  auth::ValidationError ve_;
};

// A missing English text writes no key, so that ReadI18nText gives back an absent value and not an
// empty one. An empty English text that was given is written and stays distinct from a missing
// one.
store::JSON EncodeText(const I18nText& t) {
  json::Writer w;
  w.BeginObject();
  if (t.en) w.Key("en").String(*t.en);
  w.Key("it").String(t.it);
  w.EndObject();
  return store::JSON(w.Take());
}

// Here empty and missing are the same: empty texts are left out, and a description with neither
// language becomes an empty object, which reads back as two empty strings.
store::JSON EncodeText(const I18nTextOptional& t) {
  json::Writer w;
  w.BeginObject();
  if (!t.en.empty()) w.Key("en").String(t.en);
  if (!t.it.empty()) w.Key("it").String(t.it);
  w.EndObject();
  return store::JSON(w.Take());
}

// Turns off the parser's exceptions: malformed text gives a discarded value, which is not an
// object, so StringAt then finds nothing. Readers of bad JSON thus see empty texts rather than a
// failure.
nlohmann::json ParseLenient(const store::JSON& j) {
  if (j.empty()) return nullptr;
  return nlohmann::json::parse(j.bytes(), nullptr, false);
}

// Gives nothing when the value is not an object, the key is missing or the member is not a string;
// callers can pass whatever ParseLenient returns.
std::optional<std::string> StringAt(const nlohmann::json& o, const char* key) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The audit diff of an update: the names of the fields touched and the version, without old or new
// values.
std::string FieldsDiff(const std::vector<std::string>& fields, int64_t version) {
  json::Writer w;
  w.BeginObject().Key("fields").BeginArray();
  for (const std::string& f : fields) w.String(f);
  w.EndArray().Key("version").Int(version).EndObject();
  return w.Take();
}

// A stale version in the catalogue's words; everything else unchanged.
template <class F>
void WithVersion(F&& fn) {
  // Wrap just the versioned store call in this, because the HTTP error map knows the catalogue's
  // sentinel. Other errors are rethrown as the same object, so code further out, such as the
  // conflict check in DeleteItem, can still recognise them.
  try {
    fn();
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    throw;
  }
}

// Copies the row without usage, which needs a query of its own; callers that report usage fill it
// in afterwards.
Item ItemOf(const store::Item& row) {
  Item i;
  i.id = row.id;
  i.code = row.code;
  i.name = ReadI18nText(row.name);
  i.description = ReadI18nTextOptional(row.description);
  i.item_type = row.item_type;
  i.unit = row.unit;
  i.vat_rate_bp = row.vat_rate_bp;
  i.vat_nature = row.vat_nature;
  i.price_includes_vat = row.price_includes_vat;
  i.revenue_class_id = row.revenue_class_id;
  i.external_code = row.external_code;
  i.active = row.active;
  i.online_visible = row.online_visible;
  i.sort_order = row.sort_order;
  i.version = row.version;
  i.updated_at = row.updated_at;
  return i;
}

// Checks the finished row and not the request, so creation and update obey the same rules,
// defaults and stored values included. Problems are collected in the Checker; the caller must call
// ThrowIfAny before it stores anything.
void CheckItem(Checker& c, const store::Item& row) {
  c.Pattern("code", row.code, ItemCodeRE());
  c.I18n("name", ReadI18nText(row.name));
  I18nTextOptional d = ReadI18nTextOptional(row.description);
  c.Text("description.it", d.it, kMaxDescriptionRunes, false);
  c.Text("description.en", d.en, kMaxDescriptionRunes, false);
  if (!OneOf(row.item_type, kItemTypes)) c.Add("item_type", "invalid");
  if (!OneOf(row.unit, kUnits)) c.Add("unit", "invalid");
  if (row.vat_rate_bp < 0 || row.vat_rate_bp > kMaxVATRate) c.Add("vat_rate_bp", "out_of_range");
  // Rate and nature exclude each other. A rate of 2200 with nature "N4" gives not_allowed, a rate
  // of 0 without a nature gives required, and 0 with a nature outside the list gives invalid. A
  // rate outside the range also enters the first branch, so it can report two fields at once.
  if (row.vat_rate_bp != 0) {
    if (!row.vat_nature.empty()) c.Add("vat_nature", "not_allowed");
  } else if (row.vat_nature.empty()) {
    c.Add("vat_nature", "required");
  } else if (!OneOf(row.vat_nature, kVATNatures)) {
    c.Add("vat_nature", "invalid");
  }
  c.Text("external_code", row.external_code, kMaxExternalCodeRunes, false);
  if (row.sort_order < 0 || row.sort_order > kMaxSortOrder) c.Add("sort_order", "out_of_range");
  // Checks the form of the id only; whether the class exists is left to LoadClass, which needs the
  // database.
  if (!store::ValidID(row.revenue_class_id)) c.Add("revenue_class_id", "invalid");
}

// The price lists that name an item, in settings or rules, of any status.
int64_t ItemPriceListCount(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          std::string_view item_id) {
  return static_cast<int64_t>(store::ItemPriceListRefs(ctx, r, scope, item_id).size());
}

// The first settings row of a marina. It starts at version 1, the version an update is then held
// against.
store::PricingSettings DefaultSettingsRow(Time now) {
  store::PricingSettings s;
  s.id = store::NewID();
  s.default_vat_rate_bp = kDefaultVATRate;
  s.default_price_includes_vat = false;
  s.activation_seq = 0;
  s.version = 1;
  s.created_at = s.updated_at = now;
  return s;
}

Settings ReadSettings(const Context& ctx, store::Runner& r, const store::MarinaScope& scope) {
  // Reads without creating: a marina that has no row yet gets a default-built Settings, and
  // nothing is written, so read-only callers can use it. Errors other than not found go on.
  try {
    store::PricingSettings row = store::GetPricingSettings(ctx, r, scope);
    return Settings{row.default_vat_rate_bp, row.default_price_includes_vat, row.version};
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return Settings{};
    throw;
  }
}

// With null counts, or for a class that is missing from them, item_count keeps its initial value.
// Passing null spares a query where the class is new and cannot have items yet.
RevenueClass ClassOf(const store::RevenueClass& row, const std::map<std::string, int64_t>* counts) {
  RevenueClass c;
  c.id = row.id;
  c.code = row.code;
  c.name = ReadI18nText(row.name);
  c.parent_id = row.parent_id;
  c.sort_order = row.sort_order;
  c.archived = !IsZero(row.archived_at);
  if (counts != nullptr) {
    auto it = counts->find(row.id);
    if (it != counts->end()) c.item_count = it->second;
  }
  c.version = row.version;
  return c;
}

store::RevenueClass LoadClass(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope, std::string_view id) {
  return store::GetRevenueClass(ctx, r, scope, id);
}

// The proposed parent of a class: not itself, existing, and a top class.
void CheckParent(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                 std::string_view parent_id, std::string_view own_id) {
  // An empty parent makes a top class and needs no check. For a new class own_id is empty, so the
  // comparison with itself is skipped.
  if (parent_id.empty()) return;
  if (!own_id.empty() && parent_id == own_id) {
    throw auth::MakeValidationError("parent_id", "invalid");
  }
  store::RevenueClass parent = LoadClass(ctx, r, scope, parent_id);
  // Keeps the tree at two levels: a class that has a parent cannot become one. This looks upwards
  // only; UpdateRevenueClass must also make sure that the class it moves has no children.
  if (!parent.parent_id.empty()) throw auth::MakeValidationError("parent_id", "too_deep");
}

// One past the highest position, so a new entry goes last: positions 0, 1 and 5 give 6, and an
// empty list gives 0. Gaps are not filled. Callers pass archived rows as well, so a restored entry
// does not share its place with a newer one.
int64_t NextSortOrder(const auto& rows) {
  int64_t next = 0;
  for (const auto& row : rows) next = std::max(next, row.sort_order + 1);
  return next;
}

using ElementCounts = std::map<std::string, std::map<std::string, int64_t>>;

// A target or code without an entry counts as zero, because the maps list what was found and not
// every possible pair.
int64_t CountFor(const ElementCounts& counts, std::string_view target, const std::string& code) {
  auto t = counts.find(std::string(target));
  if (t == counts.end()) return 0;
  auto c = t->second.find(code);
  return c == t->second.end() ? 0 : c->second;
}

// Usage is looked up by code, not by id: berths, areas, land resources and rules are tied to a
// category through its code. The rule count comes in from the caller, as it is not part of the
// element counts.
BerthCategory CategoryOf(const store::BerthCategory& row, const ElementCounts& counts,
                         int64_t rules) {
  BerthCategory c;
  c.id = row.id;
  c.code = row.code;
  c.name = ReadI18nText(row.name);
  c.applies_to.assign(row.applies_to.begin(), row.applies_to.end());
  c.sort_order = row.sort_order;
  c.archived = !IsZero(row.archived_at);
  c.usage.berths = CountFor(counts, "berth", row.code);
  c.usage.dynamic_areas = CountFor(counts, "dynamic_area", row.code);
  c.usage.land_resources = CountFor(counts, "land_resource", row.code);
  c.usage.rules = rules;
  c.version = row.version;
  return c;
}

// Codes that elements carry but no category defines, added up over the targets: a code on 2 berths
// and 1 land resource gives one entry of 3. The ordered map gives the result a stable order.
std::vector<CodeCount> UnknownCodes(const ElementCounts& counts,
                                    const std::set<std::string>& known) {
  std::map<std::string, int64_t> totals;  // byte order
  for (const auto& [target, by_code] : counts) {
    for (const auto& [code, n] : by_code) {
      if (known.count(code) == 0) totals[code] += n;
    }
  }
  std::vector<CodeCount> out;
  for (const auto& [code, n] : totals) out.push_back({code, n});
  return out;
}

// One field error at most: an empty or too long list, a repeated or unknown target.
void CheckAppliesTo(Checker& c, const std::vector<std::string>& targets) {
  if (targets.empty() || targets.size() > std::size(kTargets)) {
    c.Add("applies_to", "invalid");
    return;
  }
  // Looks for the target among those before it, so the second of two equal entries is the one that
  // fails; for the first entry that range is empty.
  for (size_t i = 0; i < targets.size(); ++i) {
    bool repeated = std::find(targets.begin(), targets.begin() + static_cast<std::ptrdiff_t>(i),
                              targets[i]) != targets.begin() + static_cast<std::ptrdiff_t>(i);
    if (repeated || !OneOf(targets[i], kTargets)) {
      c.Add("applies_to", "invalid");
      return;
    }
  }
}

// Puts the targets in the order of kTargets, once each, so the same choice is stored the same way
// however it was sent: land_resource then berth becomes berth then land_resource.
store::Strings SortedTargets(const std::vector<std::string>& targets) {
  store::Strings out;
  for (std::string_view t : kTargets) {
    if (std::find(targets.begin(), targets.end(), t) != targets.end()) out.emplace_back(t);
  }
  return out;
}

// The price-class codes of the harbour's rule, in band order and then the fallback; the
// built-in width rule when the marina has no settings or no usable rule.
std::vector<std::string> RuleCodes(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope) {
  std::vector<std::string> codes;
  try {
    store::HarborSettings hs = store::GetHarborSettings(ctx, r, scope);
    nlohmann::json rule = ParseLenient(hs.price_class_rule);
    if (rule.is_object()) {
      auto bands = rule.find("bands");
      if (bands != rule.end() && bands->is_array()) {
        // A band without a class gives an empty code here; SyncCategories skips empty codes when
        // it collects its candidates.
        for (const auto& b : *bands) codes.push_back(StringAt(b, "class").value_or(""));
      }
      std::string fallback = StringAt(rule, "fallback").value_or("");
      if (!fallback.empty()) codes.push_back(fallback);
      // A rule counts as usable with at least one band or with a fallback alone. Otherwise, as
      // with a missing settings row, control goes on to the built-in codes.
      bool usable = (bands != rule.end() && bands->is_array() && !bands->empty()) ||
                    !fallback.empty();
      if (usable) return codes;
    }
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  codes.assign(std::begin(kWidthRuleClasses), std::end(kWidthRuleClasses));
  codes.emplace_back(kWidthRuleFallback);
  return codes;
}

}  // namespace

I18nText ReadI18nText(const store::JSON& j) {
  nlohmann::json o = ParseLenient(j);
  return I18nText{StringAt(o, "it").value_or(""), StringAt(o, "en")};
}

I18nTextOptional ReadI18nTextOptional(const store::JSON& j) {
  nlohmann::json o = ParseLenient(j);
  return I18nTextOptional{StringAt(o, "it").value_or(""), StringAt(o, "en").value_or("")};
}

// Calls the factory only when the row is missing, so the caller's defaults cost nothing on the
// usual path. What the store returns is used, not the factory's row itself.
store::PricingSettings EnsureSettings(const Context& ctx, store::Runner& runner,
                                      const store::MarinaScope& scope,
                                      const std::function<store::PricingSettings()>& factory) {
  try {
    return store::GetPricingSettings(ctx, runner, scope);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  return store::EnsurePricingSettings(ctx, runner, scope, factory());
}

std::map<std::string, std::string> RevenueClassCodes(const Context& ctx, store::Runner& runner,
                                                     const store::MarinaScope& scope) {
  std::map<std::string, std::string> out;
  // Archived classes are included, since older records may still point at them and need their
  // code.
  for (const store::RevenueClass& c : store::ListRevenueClasses(ctx, runner, scope, true)) {
    out[c.id] = c.code;
  }
  return out;
}

std::vector<std::string> CategoryCodes(const Context& ctx, store::Runner& runner,
                                       const store::MarinaScope& scope) {
  std::vector<std::string> out;
  // Passes false and so leaves archived categories out, unlike the listing of classes above.
  for (const store::BerthCategory& c : store::ListBerthCategories(ctx, runner, scope, false)) {
    out.push_back(c.code);
  }
  return out;
}

Service::Service(Deps deps) : d_(std::move(deps)) {
  // Fails at construction, so the methods can use the four dependencies without testing them for
  // null.
  if (d_.db == nullptr || d_.clock == nullptr || d_.audit == nullptr || d_.outbox == nullptr) {
    throw Panic("catalog: incomplete dependencies");
  }
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// Ends each audited change. The caller passes its own transaction as r, so the audit entry and the
// event belong to the same transaction as the record. The change names the ids that apply, and the
// others keep their initial value. A failure of the event is wrapped and thrown on rather than
// ignored, so a change does not pass without its event.
void Service::Write(const Context& ctx, store::Runner& r, const Principal* p,
                    std::string_view action, const store::MarinaScope& scope,
                    std::string_view entity_type, std::string_view entity_id, std::string diff,
                    const PricingChange& change) const {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = auth::ActorOf(p);
  e.action = action;
  e.entity_type = entity_type;
  e.entity_id = entity_id;
  e.diff = std::move(diff);
  d_.audit->Write(ctx, r, e);
  event::PricingChangedData data;
  data.item_id = change.item_id;
  data.revenue_class_id = change.revenue_class_id;
  data.category_id = change.category_id;
  data.version = change.version;
  data.change = change.change;
  try {
    d_.outbox->Write(ctx, r, scope, "config.pricing_changed", data);
  } catch (const Error& err) {
    throw errors::Wrap("pricing event", err);
  }
}

// Items.

ItemPage Service::ListItems(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view cursor, int64_t limit,
                            const ItemFilter& filter) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingRead);
  // An unknown type is refused rather than answered with an empty page. An empty type means no
  // filter.
  if (!filter.type.empty() && !OneOf(filter.type, kItemTypes)) {
    throw auth::MakeValidationError("type", "invalid");
  }
  store::ItemFilter f{filter.type, filter.active, Trimmed(filter.q)};
  store::Page<store::Item> page = store::ListItems(ctx, *d_.db, scope, limit, f, cursor);
  ItemPage out;
  for (const store::Item& row : page.items) out.items.push_back(ItemOf(row));
  out.next_cursor = page.next_cursor;
  return out;
}

Item Service::GetItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view item_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingRead);
  // The item and its usage are read in one transaction, so the count belongs to the item as
  // returned.
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    Item item = ItemOf(store::GetItem(c, tx, scope, item_id));
    item.usage = ItemUsage{ItemPriceListCount(c, tx, scope, item.id)};
    return item;
  });
}

// Fills the gaps from the marina's settings before the checks run, so the defaults are checked
// like given values. With a default rate of 2200, a request that sends nature "N4" but no rate is
// refused with not_allowed on vat_nature; it has to send the zero rate itself.
Item Service::CreateItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                         const ItemInput& in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Settings defaults = ReadSettings(c, tx, scope);
    Time now = Now();
    store::Item row;
    row.id = store::NewID();
    // Trimmed and raised to upper case before the check, so " ab-1 " is stored as "AB-1".
    row.code = Upper(Trimmed(in.code));
    row.name = EncodeText(in.name);
    row.description = EncodeText(in.description);
    row.item_type = in.item_type;
    row.unit = in.unit;
    row.vat_nature = in.vat_nature;
    row.revenue_class_id = in.revenue_class_id;
    row.external_code = Trimmed(in.external_code);
    row.vat_rate_bp = in.vat_rate_bp.value_or(defaults.default_vat_rate_bp);
    row.price_includes_vat = in.price_includes_vat.value_or(defaults.default_price_includes_vat);
    row.active = in.active.value_or(true);
    row.online_visible = in.online_visible;
    row.sort_order = in.sort_order.value_or(0);
    row.version = 1;
    row.created_at = row.updated_at = now;
    Checker check;
    CheckItem(check, row);
    check.ThrowIfAny();
    // The loaded row is dropped: the call is there to make sure the class exists in this marina.
    // It follows the checks, which have already tested the form of the id.
    LoadClass(c, tx, scope, row.revenue_class_id);  // an archived class is accepted
    store::InsertItem(c, tx, scope, row);
    Item item = ItemOf(row);
    // No price list can name an item that has just been made, so the count is zero without a
    // query.
    item.usage = ItemUsage{0};
    json::Writer diff;
    diff.BeginObject().Key("item_type").String(row.item_type).EndObject();
    Write(c, tx, &p, "item.create", scope, "item", row.id, diff.Take(),
          PricingChange{.change = "item", .item_id = row.id, .version = 1});
    return item;
  });
}

// Applies the patch to the stored row and then checks the whole row, so a change that is valid
// alone can still be refused by what it meets there: a patch that sets the rate to 0 on an item
// without a nature reports the nature as required. The diff lists the fields the patch carried,
// even with an equal value; the code is the exception and is listed only when it differs.
Item Service::UpdateItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view item_id, int64_t expected_version,
                         const ItemPatch& patch) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Item row = store::GetItem(c, tx, scope, item_id);
    std::vector<std::string> fields;
    if (patch.code) {
      std::string code = Upper(Trimmed(*patch.code));
      if (code != row.code) {
        row.code = code;
        fields.emplace_back("code");
      }
    }
    if (patch.name) {
      row.name = EncodeText(*patch.name);
      fields.emplace_back("name");
    }
    if (patch.description) {
      row.description = EncodeText(*patch.description);
      fields.emplace_back("description");
    }
    if (patch.item_type) {
      row.item_type = *patch.item_type;
      fields.emplace_back("item_type");
    }
    if (patch.unit) {
      row.unit = *patch.unit;
      fields.emplace_back("unit");
    }
    if (patch.vat_rate_bp) {
      row.vat_rate_bp = *patch.vat_rate_bp;
      // Leaving a zero rate needs no explicit clearing of the nature.
      if (*patch.vat_rate_bp != 0 && !patch.vat_nature) row.vat_nature.clear();
      fields.emplace_back("vat_rate_bp");
    }
    if (patch.vat_nature) {
      row.vat_nature = *patch.vat_nature;
      fields.emplace_back("vat_nature");
    }
    if (patch.price_includes_vat) {
      row.price_includes_vat = *patch.price_includes_vat;
      fields.emplace_back("price_includes_vat");
    }
    if (patch.revenue_class_id) {
      row.revenue_class_id = *patch.revenue_class_id;
      fields.emplace_back("revenue_class_id");
    }
    if (patch.external_code) {
      // Trimmed as in CreateItem; an empty text clears the code, since the check does not require
      // one.
      row.external_code = Trimmed(*patch.external_code);
      fields.emplace_back("external_code");
    }
    if (patch.active) {
      row.active = *patch.active;
      fields.emplace_back("active");
    }
    if (patch.online_visible) {
      row.online_visible = *patch.online_visible;
      fields.emplace_back("online_visible");
    }
    if (patch.sort_order) {
      row.sort_order = *patch.sort_order;
      fields.emplace_back("sort_order");
    }
    Checker check;
    CheckItem(check, row);
    check.ThrowIfAny();
    // The class is loaded only when the patch names one, after the form of its id has been
    // checked.
    if (patch.revenue_class_id) LoadClass(c, tx, scope, row.revenue_class_id);
    row.updated_at = Now();
    // Compares versions in the store at the moment of writing, so an edit made since the caller
    // read the item is not overwritten. The result, the diff and the event are built after this
    // call because they report the version of the row as it leaves it.
    WithVersion([&] { store::UpdateItem(c, tx, scope, row, expected_version); });
    Item item = ItemOf(row);
    item.usage = ItemUsage{ItemPriceListCount(c, tx, scope, row.id)};
    Write(c, tx, &p, "item.update", scope, "item", row.id, FieldsDiff(fields, row.version),
          PricingChange{.change = "item", .item_id = row.id, .version = row.version});
    return item;
  });
}

// Counts the price lists first, so that the refusal can say how many use the item. The key
// conflict caught below covers references this count does not include.
void Service::DeleteItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view item_id, int64_t expected_version) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Item row = store::GetItem(c, tx, scope, item_id);
    int64_t refs = ItemPriceListCount(c, tx, scope, row.id);
    if (refs > 0) throw MakeInUseError(refs);
    try {
      WithVersion([&] { store::DeleteItem(c, tx, scope, row.id, expected_version); });
    } catch (const Error& e) {
      // Another table still names the item through its key.
      if (errors::Is(e, store::kErrConflict)) throw MakeInUseError(1);
      throw;
    }
    Write(c, tx, &p, "item.delete", scope, "item", row.id, "",
          PricingChange{.change = "item", .item_id = row.id});
  });
}

// Pricing settings.

Settings Service::GetSettings(const Context& ctx, const Principal& p,
                              std::string_view marina_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingRead);
  return ReadSettings(ctx, *d_.db, scope);
}

// Takes the caller's runner, so a missing row is created within the transaction the caller is
// already in.
store::PricingSettings Service::EnsureSettingsRow(const Context& ctx, store::Runner& runner,
                                                  const store::MarinaScope& scope) const {
  return EnsureSettings(ctx, runner, scope, [&] { return DefaultSettingsRow(Now()); });
}

Settings Service::UpdateSettings(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, int64_t expected_version,
                                 const SettingsInput& in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  // The same range as for an item's rate. It is tested before the transaction opens, so a refused
  // request does not create the settings row.
  if (in.default_vat_rate_bp < 0 || in.default_vat_rate_bp > kMaxVATRate) {
    throw auth::MakeValidationError("default_vat_rate_bp", "out_of_range");
  }
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The update below needs a row whose version it can compare, so a missing one is created
    // first, at version 1.
    store::PricingSettings row = EnsureSettingsRow(c, tx, scope);
    row.default_vat_rate_bp = in.default_vat_rate_bp;
    row.default_price_includes_vat = in.default_price_includes_vat;
    row.updated_at = Now();
    WithVersion([&] { store::UpdatePricingSettings(c, tx, scope, row, expected_version); });
    json::Writer diff;
    diff.BeginObject().Key("version").Int(row.version).EndObject();
    Write(c, tx, &p, "pricing_settings.update", scope, "pricing_settings", row.id, diff.Take(),
          PricingChange{.change = "settings", .version = row.version});
    return Settings{row.default_vat_rate_bp, row.default_price_includes_vat, row.version};
  });
}

// Revenue classes.

void Service::EnsureDefaultClasses(const Context& ctx, const store::MarinaScope& scope) const {
  if (store::CountRevenueClasses(ctx, *d_.db, scope) > 0) return;
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // Leaves the lambda only, and the transaction ends with nothing inserted.
      if (store::CountRevenueClasses(c, tx, scope) > 0) return;
      Time now = Now();
      int64_t position = 0;
      for (const DefaultClass& d : kDefaultClasses) {
        store::RevenueClass row;
        row.id = store::NewID();
        row.code = std::string(d.code);
        row.name = EncodeText(I18nText{std::string(d.it), std::string(d.en)});
        row.sort_order = position++;
        row.version = 1;
        row.created_at = row.updated_at = now;
        store::InsertRevenueClass(c, tx, scope, row);
      }
    });
  } catch (const Error& e) {
    // Another request seeded the marina first: its defaults are the ones.
    if (!errors::Is(e, store::kErrConflict)) throw;
  }
}

std::vector<RevenueClass> Service::ListRevenueClasses(const Context& ctx, const Principal& p,
                                                      std::string_view marina_id,
                                                      bool include_archived) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingRead);
  // Runs before ReadTx because it may have to write, in a transaction of its own. The first
  // listing of a marina can therefore insert rows although the caller holds just the read
  // permission.
  EnsureDefaultClasses(ctx, scope);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::vector<store::RevenueClass> rows =
        store::ListRevenueClasses(c, tx, scope, include_archived);
    std::map<std::string, int64_t> counts = store::RevenueClassItemCounts(c, tx, scope);
    std::vector<RevenueClass> out;
    for (const store::RevenueClass& row : rows) out.push_back(ClassOf(row, &counts));
    return out;
  });
}

RevenueClass Service::CreateRevenueClass(const Context& ctx, const Principal& p,
                                         std::string_view marina_id,
                                         const RevenueClassInput& in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  std::string code = Trimmed(in.code);
  Checker check;
  check.Pattern("code", code, ClassCodeRE());
  check.I18n("name", in.name);
  check.SortOrder(in.sort_order);
  check.ThrowIfAny();
  // The defaults must be there before the new class: once the marina has a class of its own,
  // EnsureDefaultClasses finds a count above zero and would not add them any more. It follows the
  // checks, so an invalid request seeds nothing.
  EnsureDefaultClasses(ctx, scope);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    CheckParent(c, tx, scope, in.parent_id, "");
    store::RevenueClass row;
    row.id = store::NewID();
    row.code = code;
    row.name = EncodeText(in.name);
    row.parent_id = in.parent_id;
    // Without a position the class goes to the end; after the nine defaults, at 0 to 8, that is
    // position 9.
    row.sort_order = in.sort_order ? *in.sort_order
                                   : NextSortOrder(store::ListRevenueClasses(c, tx, scope, true));
    row.version = 1;
    row.created_at = row.updated_at = Now();
    store::InsertRevenueClass(c, tx, scope, row);
    json::Writer diff;
    diff.BeginObject().Key("parent").Bool(!in.parent_id.empty()).EndObject();
    Write(c, tx, &p, "revenue_class.create", scope, "revenue_class", row.id, diff.Take(),
          PricingChange{.change = "revenue_class", .revenue_class_id = row.id, .version = 1});
    return ClassOf(row, nullptr);
  });
}

// The texts and positions are checked before the transaction; the parent is checked inside it, as
// that needs the stored rows. The code, parent and archived state are listed in the diff only when
// they really change, while a name or position is listed whenever it is sent.
RevenueClass Service::UpdateRevenueClass(const Context& ctx, const Principal& p,
                                         std::string_view marina_id, std::string_view class_id,
                                         int64_t expected_version,
                                         const RevenueClassPatch& patch) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  std::optional<std::string> code;
  if (patch.code) code = Trimmed(*patch.code);
  Checker check;
  if (code) check.Pattern("code", *code, ClassCodeRE());
  if (patch.name) check.I18n("name", *patch.name);
  check.SortOrder(patch.sort_order);
  check.ThrowIfAny();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::RevenueClass row = LoadClass(c, tx, scope, class_id);
    Time now = Now();
    std::vector<std::string> fields;
    std::string action = "revenue_class.update";
    if (code && *code != row.code) {
      row.code = *code;
      fields.emplace_back("code");
    }
    if (patch.name) {
      row.name = EncodeText(*patch.name);
      fields.emplace_back("name");
    }
    if (patch.parent_id && *patch.parent_id != row.parent_id) {
      CheckParent(c, tx, scope, *patch.parent_id, row.id);
      // The other half of the two-level rule: a class with children cannot go under a parent,
      // because its children would then be on a third level. Moving to the top, with an empty
      // parent, is allowed with children.
      if (!patch.parent_id->empty() && store::CountRevenueClassChildren(c, tx, scope, row.id) > 0) {
        throw auth::MakeValidationError("parent_id", "too_deep");
      }
      row.parent_id = *patch.parent_id;
      fields.emplace_back("parent_id");
    }
    if (patch.sort_order) {
      row.sort_order = *patch.sort_order;
      fields.emplace_back("sort_order");
    }
    // Acts only when the state changes, so archiving an archived class again keeps its first
    // archive time. Archiving has an audit action of its own; restoring is recorded as an ordinary
    // update.
    if (patch.archived && *patch.archived != !IsZero(row.archived_at)) {
      if (*patch.archived) {
        row.archived_at = now;
        action = "revenue_class.archive";
      } else {
        row.archived_at = Time{};
      }
      fields.emplace_back("archived");
    }
    row.updated_at = now;
    WithVersion([&] { store::UpdateRevenueClass(c, tx, scope, row, expected_version); });
    std::map<std::string, int64_t> counts = store::RevenueClassItemCounts(c, tx, scope);
    Write(c, tx, &p, action, scope, "revenue_class", row.id, FieldsDiff(fields, row.version),
          PricingChange{
              .change = "revenue_class", .revenue_class_id = row.id, .version = row.version});
    return ClassOf(row, &counts);
  });
}

void Service::DeleteRevenueClass(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, std::string_view class_id,
                                 int64_t expected_version) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::RevenueClass row = LoadClass(c, tx, scope, class_id);
    std::map<std::string, int64_t> counts = store::RevenueClassItemCounts(c, tx, scope);
    // Items and child classes both block the deletion: 3 items and 2 children refuse it with 5
    // references. The lookup tests for the id first because indexing the map would add an entry.
    int64_t refs = (counts.count(row.id) != 0 ? counts[row.id] : 0) +
                   store::CountRevenueClassChildren(c, tx, scope, row.id);
    if (refs > 0) throw MakeInUseError(refs);
    WithVersion([&] { store::DeleteRevenueClass(c, tx, scope, row.id, expected_version); });
    Write(c, tx, &p, "revenue_class.delete", scope, "revenue_class", row.id, "",
          PricingChange{.change = "revenue_class", .revenue_class_id = row.id});
  });
}

// Berth categories.

BerthCategory Service::CategoryView(const Context& ctx, store::Runner& r,
                                    const store::MarinaScope& scope,
                                    const store::BerthCategory& row) const {
  ElementCounts counts = store::PriceClassCounts(ctx, r, scope);
  return CategoryOf(row, counts, store::CategoryRuleRefs(ctx, r, scope, row.code));
}

// Does no checks of its own; callers must have tested the code and targets. The position is worked
// out from the rows present at this call, so several insertions in one transaction follow one
// another.
store::BerthCategory Service::InsertCategory(const Context& ctx, store::Runner& r,
                                             const store::MarinaScope& scope,
                                             const std::string& code, const I18nText& name,
                                             std::vector<std::string> targets,
                                             std::optional<int64_t> sort_order) const {
  store::BerthCategory row;
  row.id = store::NewID();
  row.code = code;
  row.name = EncodeText(name);
  row.applies_to = SortedTargets(targets);
  row.sort_order = sort_order ? *sort_order
                              : NextSortOrder(store::ListBerthCategories(ctx, r, scope, true));
  row.version = 1;
  row.created_at = row.updated_at = Now();
  store::InsertBerthCategory(ctx, r, scope, row);
  return row;
}

CategoryList Service::ListCategories(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, bool include_archived) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingRead);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Reads archived categories even when they are not wanted in the result: their codes must
    // count as known, or elements that still carry them would be listed under unknown_in_use. The
    // filter below removes them from the items alone.
    std::vector<store::BerthCategory> rows = store::ListBerthCategories(c, tx, scope, true);
    ElementCounts counts = store::PriceClassCounts(c, tx, scope);
    std::set<std::string> known;
    CategoryList out;
    for (const store::BerthCategory& row : rows) {
      known.insert(row.code);
      if (!IsZero(row.archived_at) && !include_archived) continue;
      out.items.push_back(CategoryOf(row, counts, store::CategoryRuleRefs(c, tx, scope, row.code)));
    }
    out.unknown_in_use = UnknownCodes(counts, known);
    return out;
  });
}

BerthCategory Service::CreateCategory(const Context& ctx, const Principal& p,
                                      std::string_view marina_id,
                                      const CategoryInput& in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  std::string code = Trimmed(in.code);
  Checker check;
  check.Pattern("code", code, CategoryCodeRE());
  check.I18n("name", in.name);
  CheckAppliesTo(check, in.applies_to);
  check.SortOrder(in.sort_order);
  check.ThrowIfAny();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::BerthCategory row =
        InsertCategory(c, tx, scope, code, in.name, in.applies_to, in.sort_order);
    BerthCategory out = CategoryView(c, tx, scope, row);
    json::Writer diff;
    diff.BeginObject().Key("applies_to").BeginArray();
    // The diff shows the targets as stored, in the order of kTargets, not as they were sent.
    for (const std::string& t : row.applies_to) diff.String(t);
    diff.EndArray().EndObject();
    Write(c, tx, &p, "berth_category.create", scope, "berth_category", row.id, diff.Take(),
          PricingChange{.change = "category", .category_id = row.id, .version = 1});
    return out;
  });
}

// Leaves the code as it is. Elements and rules are tied to the category by that code, so changing
// it here would cut them off from their category.
BerthCategory Service::UpdateCategory(const Context& ctx, const Principal& p,
                                      std::string_view marina_id, std::string_view category_id,
                                      int64_t expected_version,
                                      const CategoryPatch& patch) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  Checker check;
  if (patch.name) check.I18n("name", *patch.name);
  if (patch.applies_to) CheckAppliesTo(check, *patch.applies_to);
  check.SortOrder(patch.sort_order);
  check.ThrowIfAny();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::BerthCategory row = store::GetBerthCategory(c, tx, scope, category_id);
    Time now = Now();
    std::vector<std::string> fields;
    if (patch.name) {
      row.name = EncodeText(*patch.name);
      fields.emplace_back("name");
    }
    if (patch.applies_to) {
      row.applies_to = SortedTargets(*patch.applies_to);
      fields.emplace_back("applies_to");
    }
    if (patch.sort_order) {
      row.sort_order = *patch.sort_order;
      fields.emplace_back("sort_order");
    }
    if (patch.archived && *patch.archived != !IsZero(row.archived_at)) {
      // As with classes, asking for the state the category already has changes nothing and keeps
      // the archive time.
      row.archived_at = *patch.archived ? now : Time{};
      fields.emplace_back("archived");
    }
    row.updated_at = now;
    WithVersion([&] { store::UpdateBerthCategory(c, tx, scope, row, expected_version); });
    BerthCategory out = CategoryView(c, tx, scope, row);
    Write(c, tx, &p, "berth_category.update", scope, "berth_category", row.id,
          FieldsDiff(fields, row.version),
          PricingChange{.change = "category", .category_id = row.id, .version = row.version});
    return out;
  });
}

void Service::DeleteCategory(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view category_id, int64_t expected_version) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::BerthCategory row = store::GetBerthCategory(c, tx, scope, category_id);
    BerthCategory view = CategoryView(c, tx, scope, row);
    // Any use blocks the deletion, and the refusal carries the sum: 3 berths and 1 rule give 4
    // references.
    int64_t refs = view.usage.berths + view.usage.dynamic_areas + view.usage.land_resources +
                   view.usage.rules;
    if (refs > 0) throw MakeInUseError(refs);
    WithVersion([&] { store::DeleteBerthCategory(c, tx, scope, row.id, expected_version); });
    Write(c, tx, &p, "berth_category.delete", scope, "berth_category", row.id, "",
          PricingChange{.change = "category", .category_id = row.id});
  });
}

// Creates the categories that are missing for codes already in use, from two sources: the
// harbour's price-class rule and the codes found on elements. Existing codes are skipped, archived
// ones too, so a second run with nothing new creates nothing and an archived category is not
// brought back.
std::vector<BerthCategory> Service::SyncCategories(const Context& ctx, const Principal& p,
                                                   std::string_view marina_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::vector<std::string> rule = RuleCodes(c, tx, scope);
    std::set<std::string> known;
    for (const store::BerthCategory& row : store::ListBerthCategories(c, tx, scope, true)) {
      known.insert(row.code);
    }
    // A vector and not a map, because the order in which codes are first met becomes the order of
    // creation and so their sort_order: rule codes in band order first, then those found on
    // elements.
    std::vector<std::pair<std::string, std::vector<std::string>>> candidates;
    auto add = [&](std::string_view raw, std::string_view target) {
      std::string code = Trimmed(raw);
      // Quietly drops what cannot become a category: an empty code, one that exists already or one
      // that CategoryCodeRE refuses. One odd code on an element thus does not stop the rest.
      if (code.empty() || known.count(code) != 0 ||
          !RE2::FullMatch(code, CategoryCodeRE())) {
        return;
      }
      auto it = std::find_if(candidates.begin(), candidates.end(),
                             [&](const auto& cand) { return cand.first == code; });
      if (it == candidates.end()) {
        candidates.push_back({code, {}});
        it = candidates.end() - 1;
      }
      // A code met again gains the new target, once: "L10" from the rule has berth and
      // dynamic_area, and if a land resource carries it too, land_resource is added to the same
      // candidate.
      if (std::find(it->second.begin(), it->second.end(), target) == it->second.end()) {
        it->second.emplace_back(target);
      }
    };
    for (const std::string& code : rule) {
      add(code, "berth");
      add(code, "dynamic_area");
    }
    ElementCounts counts = store::PriceClassCounts(c, tx, scope);
    for (std::string_view target : kTargets) {
      auto t = counts.find(std::string(target));
      if (t == counts.end()) continue;
      for (const auto& [code, n] : t->second) add(code, target);  // byte order within a target
    }
    std::vector<BerthCategory> created;
    for (const auto& [code, targets] : candidates) {
      store::BerthCategory row =
          InsertCategory(c, tx, scope, code, I18nText{code, std::nullopt}, targets, std::nullopt);
      created.push_back(CategoryOf(row, counts, 0));
    }
    json::Writer diff;
    diff.BeginObject().Key("created").Int(static_cast<int64_t>(created.size())).EndObject();
    // The audit entry is written even when nothing was created, with a count of 0. Since the run
    // may concern many categories, the marina's id stands as the entity and the event names no
    // category.
    Write(c, tx, &p, "berth_category.sync", scope, "berth_category", scope.ID(), diff.Take(),
          PricingChange{.change = "category"});
    return created;
  });
}

CustomerCategoryCounts Service::CustomerCategoryCounts(const Context& ctx, const Principal& p,
                                                       std::string_view marina_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingRead);
  std::map<std::string, int64_t> stored = store::CustomerCategoryCounts(ctx, *d_.db, scope);
  // The namespace is needed here: inside this method the plain name means the method itself and
  // not the type.
  catalog::CustomerCategoryCounts out;
  // Lists the known categories in fixed order, with zero for those no customer has, so the result
  // has the same entries for every marina.
  for (std::string_view cat : kCustomerCategories) {
    auto it = stored.find(std::string(cat));
    out.items.push_back({std::string(cat), it == stored.end() ? 0 : it->second});
  }
  for (const auto& [cat, n] : stored) {
    // Stored values outside the known list are added into one number rather than dropped, so the
    // items and this number together cover every stored count.
    if (!OneOf(cat, kCustomerCategories)) out.uncategorised += n;
  }
  return out;
}

}  // namespace vorlo::catalog
