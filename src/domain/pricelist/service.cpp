/*
 * Carries price lists through their life: a draft is created, saved as a whole, validated, deleted
 * or activated, an active list is archived, and a list can be renewed into a new draft. A change
 * to an existing list runs in one transaction that re-reads the row, tests its status and version,
 * writes, and records an audit entry and an outbox event. Quotes, matrices, coverage and reports
 * build a catalogue from stored rows and hand it to the pricing engine for the arithmetic. The
 * public matrix then turns an engine result into labelled rows, columns and cells.
 */
#include "domain/pricelist/service.h"

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/json.h"
#include "base/utf8.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "pricing/errors.h"
#include "pricing/stored_json.h"
#include "pricing/quote.h"
#include "store/catalog.h"
#include "store/db/errors.h"
#include "store/organizations.h"
#include "store/pricing_inputs.h"

namespace vorlo::pricelist {
namespace {

using auth::Permission;

constexpr std::string_view kContractTypes[] = {"annual",  "seasonal", "monthly",
                                               "transit", "storage",  "charter"};
constexpr std::string_view kChannels[] = {"desk", "online", "api", "external"};
constexpr std::string_view kCustomerCategories[] = {"member", "resident", "affiliated",
                                                    "charter", "yard"};
constexpr std::string_view kStages[] = {"base", "modifier", "discount"};
// Names are limited in code points, as Checker::Text counts them, while promo codes below are
// limited in bytes.
constexpr size_t kMaxNameRunes = 200;
constexpr size_t kMaxRuleNameRunes = 120;
constexpr size_t kMaxPeriods = 50;
constexpr size_t kMaxBands = 60;
constexpr size_t kMaxRules = 2000;
constexpr size_t kMaxRanges = 20;
constexpr int64_t kMaxBandCm = 20000;
constexpr int64_t kMaxPriority = 1000;
constexpr size_t kMaxPromoBytes = 32;
constexpr size_t kMaxServices = 50;
constexpr size_t kMaxGroupIDs = 50;
// Bounds a quantity in thousandths, the unit of the qty_milli field: 1000000000 stands for 1000000
// whole units.
constexpr int64_t kMaxServiceQty = 1000000000;
constexpr int64_t kMaxDimCm = 20000;

// Accepts 1 to 32 characters, the first a letter or digit: "summer-26" passes and "-summer" does
// not. The expression is compiled once, on first use.
const RE2& ListCodeRE() {
  static const RE2 re("^[A-Za-z0-9][A-Za-z0-9._-]{0,31}$");
  return re;
}
// An empty key does not match, which is how RowRef notices a new row that came without one.
const RE2& KeyRE() {
  static const RE2 re("^[A-Za-z0-9_:-]{1,64}$");
  return re;
}

// The array size is deduced, so one template serves all the fixed lists above. The comparison is
// exact: "Desk" is not "desk".
template <size_t N>
bool OneOf(std::string_view v, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

std::string Trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

// Passes pointer and length, so the view needs neither a copy nor a terminating zero.
bool Matches(std::string_view v, const RE2& re) {
  return RE2::FullMatch(re2::StringPiece(v.data(), v.size()), re);
}

// Collects field errors; no check stops the others.
class Checker {
 public:
  void Add(std::string field, std::string code) { ve_.Add(std::move(field), std::move(code)); }
  bool Empty() const { return ve_.Empty(); }
  void ThrowIfAny() const { ve_.ThrowIfAny(); }

  // Reports at most one error per value: blank first, then malformed or too long, then a control
  // character. The blank test ignores surrounding space, but the length counts the value as given.
  void Text(std::string field, std::string_view value, size_t max, bool required) {
    if (required && TrimSpace(value).empty()) {
      Add(std::move(field), "required");
      return;
    }
    if (!ValidUTF8(value) || CountRunes(value) > max) {
      Add(std::move(field), "invalid");
      return;
    }
    for (char ch : value) {
      // The cast matters where char is signed: bytes of multi-byte characters would be negative
      // there and be taken for control characters.
      if (static_cast<unsigned char>(ch) < 0x20) {
        Add(std::move(field), "invalid");
        return;
      }
    }
  }

  // The Italian text is mandatory. English is checked only when present, and may then be blank.
  void I18n(const std::string& field, const I18nText& t) {
    Text(field + ".it", t.it, kMaxNameRunes, true);
    if (t.en) Text(field + ".en", *t.en, kMaxNameRunes, false);
  }

  void Code(std::string field, std::string_view v) {
    if (!Matches(v, ListCodeRE())) Add(std::move(field), "invalid");
  }

  // Reports by position, and a repeat is an error at its second place: "annual", "annual" gives an
  // error at index 1. An unknown type is not entered in `seen`, since the first half of the test
  // already decides.
  void ContractTypes(const std::string& field, const std::vector<std::string>& list,
                     bool required) {
    if (required && list.empty()) {
      Add(field, "required");
      return;
    }
    std::set<std::string> seen;
    for (size_t i = 0; i < list.size(); ++i) {
      if (!OneOf(list[i], kContractTypes) || !seen.insert(list[i]).second) {
        Add(fmt::format("{}[{}]", field, i), "invalid");
      }
    }
  }

  void Validity(calendar::Date from, calendar::Date to) {
    if (from.IsZero()) Add("valid_from", "required");
    if (to.IsZero()) Add("valid_to", "required");
    // Order is tested only when both dates are given, so a missing date is reported once, as
    // required. Equal dates pass and make a list of one day.
    if (!from.IsZero() && !to.IsZero() && to < from) Add("valid_to", "before_valid_from");
  }

  // A row either names an id the list already has or brings a client key for a new row. The caller
  // passes one `keys` set for periods, bands and rules, so a key is unique over all three;
  // BuildChildren needs this because it maps keys to new ids in a single map.
  void RowRef(const std::string& field, const std::string& id, const std::string& key,
              const std::unordered_set<std::string>& saved, std::unordered_set<std::string>& keys) {
    if (!id.empty()) {
      if (!saved.contains(id)) Add(field + ".id", "unknown");
      return;
    }
    if (!Matches(key, KeyRE())) {
      Add(field + ".key", "required");
    } else if (!keys.insert(key).second) {
      Add(field + ".key", "duplicate");
    }
  }

 private:
  auth::ValidationError ve_;
};

// Changes ASCII letters only and leaves other bytes alone: " summer10 " becomes "SUMMER10".
std::string PromoOf(std::string_view s) {
  std::string out = Trimmed(s);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

// Checks a save request, trimming and completing it in place.
void CheckSave(Checker& c, SaveRequest& req, const store::PriceListChildren& current) {
  // The trimmed code replaces the one sent, so the text that is checked is also the text that Save
  // stores.
  req.code = Trimmed(req.code);
  c.Code("code", req.code);
  c.I18n("name", req.name);
  c.Validity(req.valid_from, req.valid_to);
  c.ContractTypes("contract_types", req.contract_types, false);
  if (req.periods.size() > kMaxPeriods) c.Add("periods", "too_many");
  if (req.bands.size() > kMaxBands) c.Add("bands", "too_many");
  if (req.rules.size() > kMaxRules) c.Add("rules", "too_many");
  // Stops before the rows when the header has an error or a list is too long. A request with 5000
  // rules thus yields one too_many instead of thousands of row errors.
  if (!c.Empty()) return;

  std::unordered_set<std::string> saved, keys, ids;
  for (const auto& p : current.periods) saved.insert(p.id);
  for (const auto& b : current.bands) saved.insert(b.id);
  for (const auto& r : current.rules) saved.insert(r.id);
  // A saved id sent twice would make BuildChildren produce two rows with the same id. New rows
  // have no id yet and are covered by the key check in RowRef.
  auto dup_id = [&](const std::string& field, const std::string& id) {
    if (!id.empty() && !ids.insert(id).second) c.Add(field + ".id", "duplicate");
  };
  for (size_t i = 0; i < req.periods.size(); ++i) {
    Period& p = req.periods[i];
    std::string f = fmt::format("periods[{}]", i);
    c.RowRef(f, p.id, p.key, saved, keys);
    dup_id(f, p.id);
    p.code = Trimmed(p.code);
    c.Code(f + ".code", p.code);
    c.I18n(f + ".name", p.name);
    if (p.kind != "season" && p.kind != "event") c.Add(f + ".kind", "invalid");
    if (p.color.empty()) {
      // Colours repeat by position when none is given: the seventh period has i = 6, and 6 % 5 = 1
      // picks "chart-2". The choice is written into the request, so it is stored like a colour the
      // client sent.
      p.color = std::string(kPeriodColors[i % std::size(kPeriodColors)]);
    } else if (!OneOf(p.color, kPeriodColors)) {
      c.Add(f + ".color", "invalid");
    }
    // A period needs at least one range and at most 20. The loop below still runs on a refused
    // count, so ranges with a missing end are reported as well.
    if (p.ranges.empty() || p.ranges.size() > kMaxRanges) c.Add(f + ".ranges", "invalid");
    for (size_t k = 0; k < p.ranges.size(); ++k) {
      if (p.ranges[k].from.IsZero() || p.ranges[k].to.IsZero()) {
        c.Add(fmt::format("{}.ranges[{}]", f, k), "required");
      }
    }
  }
  for (size_t i = 0; i < req.bands.size(); ++i) {
    Band& b = req.bands[i];
    std::string f = fmt::format("bands[{}]", i);
    c.RowRef(f, b.id, b.key, saved, keys);
    dup_id(f, b.id);
    b.code = Trimmed(b.code);
    c.Code(f + ".code", b.code);
    // Zero must be refused here because BuildChildren stores an absent maximum as 0; a band of 0
    // would turn into an open one.
    if (b.max_cm && (*b.max_cm < 1 || *b.max_cm > kMaxBandCm)) c.Add(f + ".max_cm", "out_of_range");
    if (!b.category.empty()) c.Code(f + ".category", b.category);
  }
  for (size_t i = 0; i < req.rules.size(); ++i) {
    DocRule& d = req.rules[i];
    pricing::Rule& r = d.rule;
    std::string f = fmt::format("rules[{}]", i);
    c.RowRef(f, r.id, d.key, saved, keys);
    dup_id(f, r.id);
    r.name = Trimmed(r.name);
    c.Text(f + ".name", r.name, kMaxRuleNameRunes, true);
    // Only a base rule must name an item. ValidID sees nothing but the id, so whether such an item
    // exists is left to CheckItemRefs, which can read the store.
    if (r.stage == "base" && !store::ValidID(r.item_id)) c.Add(f + ".item_id", "required");
    if (!OneOf(r.stage, kStages)) c.Add(f + ".stage", "invalid");
    if (r.priority < -kMaxPriority || r.priority > kMaxPriority) {
      c.Add(f + ".priority", "out_of_range");
    }
    // Normalised before the length test, so surrounding spaces do not count towards the 32 bytes.
    r.promo_code = PromoOf(r.promo_code);
    if (r.promo_code.size() > kMaxPromoBytes) c.Add(f + ".promo_code", "invalid");
  }
}

// Confirms that the items of base rules exist, with one read for all ids and then a set lookup per
// rule. Save runs it only after CheckSave found nothing, so the ids already have a valid form. The
// index in an error is the rule's place in the whole request, not among the base rules.
void CheckItemRefs(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   Checker& c, const SaveRequest& req) {
  std::vector<std::string> ids;
  for (const DocRule& d : req.rules) {
    if (d.rule.stage == "base") ids.push_back(d.rule.item_id);
  }
  if (ids.empty()) return;
  std::unordered_set<std::string> found;
  for (const store::Item& i : store::ItemsByIDs(ctx, r, scope, ids)) found.insert(i.id);
  for (size_t i = 0; i < req.rules.size(); ++i) {
    const pricing::Rule& rule = req.rules[i].rule;
    if (rule.stage == "base" && !found.contains(rule.item_id)) {
      c.Add(fmt::format("rules[{}].item_id", i), "unknown");
    }
  }
}

// The rows to store, with a map from the client key of each new row to the id it was given, so the
// client can match its unsaved rows to the stored ones.
struct Built {
  store::PriceListChildren children;
  std::map<std::string, std::string> id_map;
};

// Turns a checked request into rows. Rows that keep their id also keep their creation time, new
// ones get a fresh id and `now`, and sort_order follows the position of periods and bands in the
// request. `next_seq` is read and advanced in place, so the caller must store its final value.
Built BuildChildren(const SaveRequest& req, const store::PriceListChildren& current,
                    int64_t& next_seq, Time now) {
  Built out;
  std::unordered_map<std::string, Time> created;
  std::unordered_map<std::string, const store::PriceRule*> rules;
  for (const auto& p : current.periods) created[p.id] = p.created_at;
  for (const auto& b : current.bands) created[b.id] = b.created_at;
  for (const auto& r : current.rules) {
    created[r.id] = r.created_at;
    // Points into `current`, which must stay alive and unchanged until the rows are built.
    rules[r.id] = &r;
  }
  auto id_of = [&](const std::string& id, const std::string& key) {
    if (!id.empty()) return id;
    std::string fresh = store::NewID();
    // Recorded only for new rows; a row that came with an id has no entry in the map.
    out.id_map[key] = fresh;
    return fresh;
  };
  auto created_of = [&](const std::string& id) {
    auto it = created.find(id);
    return it == created.end() ? now : it->second;
  };
  for (size_t i = 0; i < req.periods.size(); ++i) {
    const Period& p = req.periods[i];
    store::RatePeriod row;
    row.id = id_of(p.id, p.key);
    row.code = p.code;
    row.name = NameJSON(p.name);
    row.kind = p.kind;
    row.color = p.color;
    row.ranges = RangesJSON(p.ranges);
    row.sort_order = static_cast<int64_t>(i);
    row.created_at = created_of(row.id);
    row.updated_at = now;
    out.children.periods.push_back(std::move(row));
  }
  for (size_t i = 0; i < req.bands.size(); ++i) {
    const Band& b = req.bands[i];
    store::PriceListBand row;
    row.id = id_of(b.id, b.key);
    row.code = b.code;
    // An open band is stored as 0, which CheckSave never lets through as a real maximum.
    row.max_cm = b.max_cm.value_or(0);
    row.category_code = b.category;
    row.sort_order = static_cast<int64_t>(i);
    row.created_at = created_of(row.id);
    row.updated_at = now;
    out.children.bands.push_back(std::move(row));
  }
  for (const DocRule& d : req.rules) {
    pricing::Rule r = d.rule;
    // The document's flag replaces the engine rule's own, and does so before SameBody is asked.
    // Switching a rule on or off therefore counts as a change and takes a new sequence number.
    r.active = d.active.value_or(true);
    store::PriceRule row;
    row.id = id_of(r.id, d.key);
    r.id = row.id;
    auto prev = rules.find(row.id);
    // An untouched rule keeps its sequence number, and a new or edited one takes the next. With
    // rules 1 and 2 stored and next_seq at 3, editing the second gives 1 and 3 and leaves next_seq
    // at 4.
    if (prev != rules.end() && prev->second->stage == r.stage &&
        SameBody(prev->second->body, r)) {
      row.seq = prev->second->seq;
    } else {
      row.seq = next_seq++;
    }
    row.stage = r.stage;
    row.name = r.name;
    // The column is filled for base rules only; an item id sent with another stage does not reach
    // it.
    row.item_id = r.stage == "base" ? r.item_id : "";
    row.priority = r.priority;
    row.stackable = r.stackable;
    row.active = r.active;
    row.body = BodyOf(r);
    row.created_at = created_of(row.id);
    row.updated_at = now;
    out.children.rules.push_back(std::move(row));
  }
  return out;
}

// The store's words in the price list's: a stale version, and a refusal of the guards.
Error MapListErr(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  if (errors::Is(e, store::kErrImmutable)) {
    // Joins the errors instead of replacing one by the other, so the price list's sentinel leads
    // while the store's error and its message stay attached.
    return errors::Join(fmt::format("{}: {}", kErrPriceListImmutable.text(), e.message()),
                        {Error(kErrPriceListImmutable), e});
  }
  return e;
}

// Wraps store writes that can refuse a stale version or a list that may not change. Without it the
// caller would see the store's sentinels instead of this service's own. The result of `fn` passes
// through, and so do exceptions of other types.
template <class F>
auto MappingListErr(F&& fn) {
  try {
    return fn();
  } catch (const Error& e) {
    throw MapListErr(e);
  }
}

std::string DateText(calendar::Date d) { return d.String(); }

bool ShareType(const store::Strings& a, const store::Strings& b) {
  for (const std::string& t : a) {
    if (std::find(b.begin(), b.end(), t) != b.end()) return true;
  }
  return false;
}

// Copies the fields as they stand, so defaults and looked-up values must be filled in before the
// call, as QuoteTx does. An absent group list leaves the engine's list empty.
pricing::Input InputFromRequest(const QuoteRequest& q) {
  pricing::Input in;
  in.contract_type = q.contract_type;
  in.arrival = q.arrival;
  in.departure = q.departure;
  in.item_id = q.item_id;
  in.vessel = q.vessel;
  in.resource.category = q.category;
  in.resource.length_cm = q.berth_length_cm;
  in.resource.width_cm = q.berth_width_cm;
  if (q.group_ids) in.resource.group_ids = *q.group_ids;
  in.channel = q.channel;
  in.customer_category = q.customer_category;
  in.promo_code = Trimmed(q.promo_code);
  in.quoted_on = q.quoted_on;
  in.services = q.services;
  in.deposit = q.deposit;
  return in;
}

// Checks the request as sent, before QuoteTx fills it in. An empty channel or customer category
// and a berth size of 0 therefore pass: they mean "not given" and are completed later.
void CheckQuote(const QuoteRequest& q) {
  Checker c;
  if (!OneOf(q.contract_type, kContractTypes)) c.Add("contract_type", "invalid");
  if (q.arrival.IsZero()) c.Add("arrival", "required");
  if (q.departure.IsZero()) c.Add("departure", "required");
  if (!q.channel.empty() && !OneOf(q.channel, kChannels)) c.Add("channel", "invalid");
  if (!q.customer_category.empty() && !OneOf(q.customer_category, kCustomerCategories)) {
    c.Add("customer_category", "invalid");
  }
  // Applies to dimensions sent with the request only. A vessel named by id is read afterwards and
  // does not pass through this test.
  if (q.vessel && (q.vessel->loa_cm < 1 || q.vessel->loa_cm > kMaxDimCm || q.vessel->beam_cm < 1 ||
                   q.vessel->beam_cm > kMaxDimCm)) {
    c.Add("vessel", "out_of_range");
  }
  if (q.berth_length_cm < 0 || q.berth_length_cm > kMaxDimCm) c.Add("berth_length_cm", "out_of_range");
  if (q.berth_width_cm < 0 || q.berth_width_cm > kMaxDimCm) c.Add("berth_width_cm", "out_of_range");
  if (q.services.size() > kMaxServices) c.Add("services", "too_many");
  for (size_t i = 0; i < q.services.size(); ++i) {
    int64_t v = q.services[i].qty.value();
    if (v < 0 || v > kMaxServiceQty) c.Add(fmt::format("services[{}].qty_milli", i), "out_of_range");
  }
  if (q.group_ids && q.group_ids->size() > kMaxGroupIDs) c.Add("group_ids", "too_many");
  if (q.promo_code.size() > kMaxPromoBytes) c.Add("promo_code", "invalid");
  c.ThrowIfAny();
}

// Lists the live categories with the largest vessel and berth sizes recorded for them. For
// coverage, a category that has a band of its own is left out; for a matrix every live one stays,
// since each becomes a row. A category without a size record does not appear.
std::vector<pricing::CoverageCategory> CoverageCategories(const Context& ctx, store::Runner& r,
                                                          const store::MarinaScope& scope,
                                                          const pricing::Catalog& cat,
                                                          bool for_matrix) {
  std::vector<std::string> codes = catalog::CategoryCodes(ctx, r, scope);
  std::unordered_set<std::string> live(codes.begin(), codes.end());
  std::unordered_set<std::string> banded;
  if (!for_matrix) {
    for (const pricing::Band& b : cat.price_list.bands) {
      if (!b.category.empty()) banded.insert(b.category);
    }
  }
  std::vector<pricing::CoverageCategory> out;
  for (const store::PriceClassDims& d : store::PriceClassMaxDims(ctx, r, scope)) {
    if (!live.contains(d.code) || banded.contains(d.code)) continue;
    out.push_back({d.code, d.max_loa_cm, d.max_beam_cm, d.max_length_cm, d.max_width_cm});
  }
  return out;
}

}  // namespace

// Finds the active list that serves a contract type on a day, and throws when there is none. The
// first match wins; Activate shortens or refuses overlapping lists that share a type.
store::PriceList ActiveListFor(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, std::string_view contract_type,
                               calendar::Date on) {
  for (store::PriceList& l : store::ActivePriceLists(ctx, r, scope)) {
    bool serves = std::find(l.contract_types.begin(), l.contract_types.end(), contract_type) !=
                  l.contract_types.end();
    // Both ends of the validity are inclusive: a list valid to 31 May still serves an arrival on
    // 31 May.
    if (serves && !(on < l.valid_from) && !(l.valid_to < on)) return std::move(l);
  }
  throw Error(kErrNoActivePriceList);
}

Service::Service(Deps deps) : d_(std::move(deps)) {
  // Checked once here, so the methods use these pointers without testing them again.
  if (d_.db == nullptr || d_.clock == nullptr || d_.audit == nullptr || d_.outbox == nullptr) {
    throw Panic("pricelist: incomplete dependencies");
  }
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

calendar::Date Service::Today(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope) const {
  store::Marina m = store::GetMarina(ctx, r, scope);
  std::shared_ptr<const calendar::Location> zone;
  try {
    zone = calendar::LoadLocation(m.timezone);
  } catch (const Error&) {
    // A marina whose time zone does not load still gets a date: a null zone goes to calendar::In
    // instead of the error reaching the caller.
    zone = nullptr;
  }
  return calendar::In(Now(), zone.get());
}

// Reads header and children again and validates the resulting catalogue, so the issues belong to
// what is stored now. Called after a write in the same transaction, it answers with the state just
// written.
Document Service::LoadDocument(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, std::string_view list_id) const {
  store::PriceList row = store::GetPriceList(ctx, r, scope, list_id);
  store::PriceListChildren children = store::LoadPriceListChildren(ctx, r, scope, row.id);
  pricing::Catalog cat = CatalogOf(ctx, r, scope, row, children, {});
  return DocumentOf(row, children, ValidateCatalog(ctx, r, scope, cat));
}

// Records a change twice through the same runner: an audit entry for people and an outbox event
// for consumers. Callers pass their transaction, so both records share the fate of the change
// itself. `truncated_ids` is filled by Activate alone, and `p` may be null there.
void Service::Write(const Context& ctx, store::Runner& r, const Principal* p,
                    std::string_view action, const store::MarinaScope& scope,
                    std::string_view list_id, std::string diff, std::string_view change,
                    int64_t version, std::vector<std::string> truncated_ids) const {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = auth::ActorOf(p);
  e.action = action;
  e.entity_type = "price_list";
  e.entity_id = list_id;
  e.diff = std::move(diff);
  d_.audit->Write(ctx, r, e);
  event::PricingChangedData data;
  data.price_list_id = list_id;
  data.version = version;
  data.change = change;
  data.truncated_ids = std::move(truncated_ids);
  // Only failures of the event get this prefix; an audit failure leaves as it was thrown. Either
  // way the exception goes on to the caller's transaction.
  try {
    d_.outbox->Write(ctx, r, scope, "config.pricing_changed", data);
  } catch (const Error& err) {
    throw errors::Wrap("pricing event", err);
  }
}

// Answers from one read that already includes the rule count, so it loads no children and no
// catalogue and reports no issues.
std::vector<Summary> Service::List(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, const ListFilter& filter) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingRead);
  std::vector<Summary> out;
  for (const store::PriceListRow& row : store::ListPriceLists(
           ctx, *d_.db, scope, filter.status, filter.contract_type, filter.on)) {
    out.push_back({row.id, row.code, catalog::ReadI18nText(row.name), row.status, row.valid_from,
                   row.valid_to,
                   std::vector<std::string>(row.contract_types.begin(), row.contract_types.end()),
                   row.rule_count, row.version, row.source_price_list_id});
  }
  return out;
}

Document Service::Get(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view list_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingRead);
  // LoadDocument makes several reads, which share one read transaction here.
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return LoadDocument(c, tx, scope, list_id);
  });
}

// Input is checked before the transaction starts, because none of these checks needs stored data.
// The new draft has no periods, bands or rules, and the answer already carries the issues that
// validation finds in it.
Document Service::Create(const Context& ctx, const Principal& p, std::string_view marina_id,
                         CreateInput in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  in.code = Trimmed(in.code);
  Checker c;
  c.Code("code", in.code);
  c.I18n("name", in.name);
  c.Validity(in.valid_from, in.valid_to);
  // At least one contract type is required at creation, whereas Save accepts an empty list and
  // leaves it to validation.
  c.ContractTypes("contract_types", in.contract_types, true);
  c.ThrowIfAny();
  return d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // The time and id are taken inside the callback, so a retried transaction makes its own.
    Time now = Now();
    store::PriceList row;
    row.id = store::NewID();
    row.code = in.code;
    row.name = NameJSON(in.name);
    row.status = "draft";
    row.valid_from = in.valid_from;
    row.valid_to = in.valid_to;
    row.contract_types = store::Strings(in.contract_types);
    row.settings = store::JSON(pricing::ToJSON(DefaultSettings()));
    // The first rule saved into this list takes sequence number 1.
    row.next_rule_seq = 1;
    row.version = 1;
    row.created_at = row.updated_at = now;
    store::InsertPriceList(cx, tx, scope, row);
    Document doc = LoadDocument(cx, tx, scope, row.id);
    json::Writer diff;
    diff.BeginObject().Key("contract_types").BeginArray();
    for (const std::string& t : in.contract_types) diff.String(t);
    diff.EndArray().EndObject();
    Write(cx, tx, &p, "price_list.create", scope, row.id, diff.Take(), "created", 1);
    return doc;
  });
}

// Replaces the whole draft: rows missing from the request are not among the rows that are written
// back. The steps depend on each other: the stored children give the ids a request may name, the
// checks trim the copy, and only that copy is stored. Engine issues do not stop a save; they come
// back with the document.
SaveResult Service::Save(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view list_id, int64_t expected_version,
                         SaveRequest req) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  return d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    SaveRequest r = req;  // a retried transaction starts from the request as given
    store::PriceList row = store::GetPriceList(cx, tx, scope, list_id);
    if (row.status != "draft") throw Error(kErrPriceListImmutable);
    // Refuses a stale edit before any work. The same number goes to UpdatePriceListHeader below,
    // whose own refusal MappingListErr turns into this error.
    if (row.version != expected_version) throw Error(kErrVersionMismatch);
    store::PriceListChildren current = store::LoadPriceListChildren(cx, tx, scope, row.id);
    Checker c;
    CheckSave(c, r, current);
    // Skipped after earlier errors, since it would look up item ids that may not even be well
    // formed.
    if (c.Empty()) CheckItemRefs(cx, tx, scope, c, r);
    c.ThrowIfAny();
    Time now = Now();
    int64_t seq = row.next_rule_seq;
    Built built = BuildChildren(r, current, seq, now);
    row.code = r.code;
    row.name = NameJSON(r.name);
    row.valid_from = r.valid_from;
    row.valid_to = r.valid_to;
    row.contract_types = store::Strings(r.contract_types);
    row.settings = store::JSON(pricing::ToJSON(r.settings));
    // The counter only grows, so a removed rule's number is not given out again: if rule 5 is
    // dropped while the counter is at 6, the next new rule still takes 6.
    row.next_rule_seq = seq;
    row.updated_at = now;
    MappingListErr([&] {
      store::UpdatePriceListHeader(cx, tx, scope, row, expected_version);
      store::ReplacePriceListChildren(cx, tx, scope, built.children, row.id, current);
    });
    SaveResult out;
    // Read back after the writes, so the answer and its issues describe the stored draft and not
    // the request.
    out.document = LoadDocument(cx, tx, scope, row.id);
    out.id_map = std::move(built.id_map);
    out.issues = out.document.issues;
    json::Writer diff;
    diff.BeginObject()
        .Key("periods").Int(static_cast<int64_t>(built.children.periods.size()))
        .Key("bands").Int(static_cast<int64_t>(built.children.bands.size()))
        .Key("rules").Int(static_cast<int64_t>(built.children.rules.size()))
        .Key("version").Int(row.version)
        .EndObject();
    Write(cx, tx, &p, "price_list.save", scope, row.id, diff.Take(), "saved", row.version);
    return out;
  });
}

// Without a request it validates the list as stored; with one it validates the edited draft
// without saving it. Read permission is enough because nothing is written, and neither status nor
// version is tested.
std::vector<pricing::Issue> Service::Validate(const Context& ctx, const Principal& p,
                                              std::string_view marina_id,
                                              std::string_view list_id,
                                              std::optional<SaveRequest> req) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingRead);
  return d_.db->ReadTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::PriceList row = store::GetPriceList(cx, tx, scope, list_id);
    store::PriceListChildren current = store::LoadPriceListChildren(cx, tx, scope, row.id);
    pricing::Catalog cat;
    if (req) {
      // CheckSave trims and completes what it is given, so it works on a copy.
      SaveRequest r = *req;
      Checker c;
      CheckSave(c, r, current);
      c.ThrowIfAny();
      cat = EngineCatalog(row.id, r.code, r.valid_from, r.valid_to, r.contract_types, r.settings,
                          r.periods, r.bands, r.rules);
      // The item ids of the request are not checked one by one as Save does; the engine judges the
      // catalogue with the live items that were found. Live items are used whatever the stored
      // status, because the request is treated as a draft.
      AttachItems(cx, tx, scope, cat, {});
    } else {
      cat = CatalogOf(cx, tx, scope, row, current, {});
    }
    return ValidateCatalog(cx, tx, scope, cat);
  });
}

// Only a draft can go. The audit entry and event are written after the row is deleted, so they
// must rely on the row read at the start.
void Service::Delete(const Context& ctx, const Principal& p, std::string_view marina_id,
                     std::string_view list_id, int64_t expected_version) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::PriceList row = store::GetPriceList(cx, tx, scope, list_id);
    if (row.status != "draft") throw Error(kErrPriceListImmutable);
    if (row.version != expected_version) throw Error(kErrVersionMismatch);
    // Renew stores the id of its source in the list it makes, so references to this list are
    // handled before its row is deleted.
    store::ClearPriceListSource(cx, tx, scope, row.id);
    MappingListErr([&] { store::DeletePriceList(cx, tx, scope, expected_version, row.id); });
    // There is nothing left to describe or count, hence the empty diff and version 0.
    Write(cx, tx, &p, "price_list.delete", scope, row.id, "", "deleted", 0);
  });
}

// Publishes a draft from `effective_from`, or from its own start when that is zero. Everything
// that can refuse on content or overlap is decided before other lists are touched; then older
// lists are shortened, the items are frozen and the status changes. `p` may be null, in which case
// no activating user is stored.
ActivateResult Service::Activate(const Context& ctx, const Principal* p,
                                 std::string_view marina_id, std::string_view list_id,
                                 int64_t expected_version, calendar::Date effective_from) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, Permission::kPricingConfigure);
  return d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // Must come before BumpActivationSeq, which locks the settings row: a marina without one would
    // have nothing to lock. The default rate of 2200 basis points is 22 percent.
    catalog::EnsureSettings(cx, tx, scope, [&] {
      store::PricingSettings s;
      s.id = store::NewID();
      s.default_vat_rate_bp = 2200;
      s.created_at = s.updated_at = Now();
      return s;
    });
    // The first write: it takes the marina's settings row lock, so activations of one marina
    // read the active lists one after the other.
    store::BumpActivationSeq(cx, tx, scope);
    store::PriceList row = store::GetPriceList(cx, tx, scope, list_id);
    if (row.status != "draft") throw Error(kErrPriceListImmutable);
    if (row.version != expected_version) throw Error(kErrVersionMismatch);
    // The start may move later within the validity but not outside it. For a draft valid from 1
    // January to 31 December, 1 June is accepted and 1 January of the next year is refused.
    calendar::Date effective = effective_from.IsZero() ? row.valid_from : effective_from;
    if (effective < row.valid_from || row.valid_to < effective) {
      throw auth::MakeValidationError("effective_from", "outside_validity");
    }
    // Set before the catalogue is built, so validation, overlap and content hash all see the
    // shortened validity.
    row.valid_from = effective;
    store::PriceListChildren children = store::LoadPriceListChildren(cx, tx, scope, row.id);
    // The status is still "draft" here, so this reads the live items. Changing the status earlier
    // would make CatalogOf look for a snapshot that does not exist yet.
    pricing::Catalog cat = CatalogOf(cx, tx, scope, row, children, {});
    std::vector<pricing::Issue> blocking;
    for (pricing::Issue& i : ValidateCatalog(cx, tx, scope, cat)) {
      // Issues of other severities do not block; they remain visible in the returned document.
      if (i.severity == "error") blocking.push_back(std::move(i));
    }
    if (!blocking.empty()) throw MakeInvalidError(std::move(blocking));

    std::vector<store::PriceList> truncate;
    std::vector<Conflict> conflicts;
    for (store::PriceList& other : store::ActivePriceLists(cx, tx, scope)) {
      // Lists without a common contract type may run side by side, as no quote could match both.
      if (other.id == row.id || !ShareType(other.contract_types, row.contract_types)) continue;
      if (other.valid_to < effective || row.valid_to < other.valid_from) continue;
      // An overlapping list that began earlier can be ended the day before. One that begins on or
      // after the effective day would be left without a single day, so it is a conflict.
      if (other.valid_from < effective) {
        truncate.push_back(std::move(other));
      } else {
        conflicts.push_back({other.id, other.code, other.valid_from, other.valid_to});
      }
    }
    // Thrown only after all active lists were seen, so the error names every conflict, and before
    // the first list is shortened.
    if (!conflicts.empty()) throw MakeOverlapError(std::move(conflicts));

    Time now = Now();
    ActivateResult out;
    std::vector<std::string> truncated_ids;
    // With an effective date of 1 June, a list that ran from 1 January to 31 December now ends on
    // 31 May. Since it began before 1 June, it keeps at least one day.
    calendar::Date new_end = effective.AddDays(-1);
    for (const store::PriceList& t : truncate) {
      MappingListErr([&] { store::TruncatePriceList(cx, tx, scope, t.id, new_end, now); });
      out.truncated.push_back({t.id, t.code, t.valid_from, new_end});
      truncated_ids.push_back(t.id);
      // Each shortened list gets its own audit entry naming its successor. The event is sent once,
      // for the activated list, and carries the ids of the shortened ones.
      audit::Entry e;
      e.organization_id = scope.OrgID();
      e.marina_id = scope.ID();
      e.actor = auth::ActorOf(p);
      e.action = "price_list.truncate";
      e.entity_type = "price_list";
      e.entity_id = t.id;
      json::Writer diff;
      diff.BeginObject()
          .Key("valid_to").String(DateText(new_end))
          .Key("successor_id").String(row.id)
          .EndObject();
      e.diff = diff.Take();
      d_.audit->Write(cx, tx, e);
    }
    // Made from the same catalogue that was validated and is hashed below, so later changes to the
    // live items do not alter this list.
    std::vector<store::PriceListItem> snap = SnapshotRows(now, cat);
    MappingListErr([&] { store::InsertPriceListItems(cx, tx, scope, row.id, snap); });
    row.status = "active";
    row.content_sha256 = pricing::CatalogHash(cat);
    row.activated_at = now;
    row.updated_at = now;
    // Other kinds of principal are named in the audit entry only.
    if (p != nullptr && p->kind == auth::kKindUser) row.activated_by_user_id = p->user_id;
    MappingListErr([&] { store::UpdatePriceListStatus(cx, tx, scope, row, expected_version); });
    // Must follow both the snapshot insert and the status update: the list is no longer a draft,
    // so its items are now read from the snapshot.
    out.document = LoadDocument(cx, tx, scope, row.id);
    json::Writer diff;
    diff.BeginObject()
        .Key("valid_from").String(DateText(effective))
        .Key("truncated").Int(static_cast<int64_t>(truncated_ids.size()))
        .Key("version").Int(row.version)
        .EndObject();
    Write(cx, tx, p, "price_list.activate", scope, row.id, diff.Take(), "activated", row.version,
          truncated_ids);
    return out;
  });
}

// Withdraws an active list. The validity dates and the snapshot are left as they are, so the
// document can still be read and priced.
Document Service::Archive(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view list_id, int64_t expected_version) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  return d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::PriceList row = store::GetPriceList(cx, tx, scope, list_id);
    // A draft was never active, which is a conflict of state and gets another error than a list
    // that is already archived and can no longer change.
    if (row.status == "draft") throw Error(store::kErrConflict);
    if (row.status == "archived") throw Error(kErrPriceListImmutable);
    if (row.version != expected_version) throw Error(kErrVersionMismatch);
    Time now = Now();
    row.status = "archived";
    row.archived_at = now;
    row.updated_at = now;
    MappingListErr([&] { store::UpdatePriceListStatus(cx, tx, scope, row, expected_version); });
    Document doc = LoadDocument(cx, tx, scope, row.id);
    json::Writer diff;
    diff.BeginObject().Key("version").Int(row.version).EndObject();
    Write(cx, tx, &p, "price_list.archive", scope, row.id, diff.Take(), "archived", row.version);
    return doc;
  });
}

QuoteResult Service::Quote(const Context& ctx, const Principal& p, std::string_view marina_id,
                           QuoteRequest req) const {
  return d_.db->ReadTx(ctx, [&](const Context& cx, store::Tx& tx) {
    return QuoteTx(cx, tx, p, marina_id, req);
  });
}

// Prices within the caller's runner, so it can take part in a larger transaction; Quote is the
// same call inside a read transaction of its own. It fills in what the request left out, loads the
// catalogue, runs the engine, and returns with the price the values that were actually used.
QuoteResult Service::QuoteTx(const Context& ctx, store::Runner& runner, const Principal& p,
                             std::string_view marina_id, QuoteRequest req) const {
  store::MarinaScope scope = p.Authorize(ctx, runner, marina_id, Permission::kPricingRead);
  CheckQuote(req);
  struct Prepared {
    pricing::Input in;
    pricing::Catalog cat;
    Resolved resolved;
  };
  Prepared prep = [&](const Context& cx, store::Runner& tx) {
    QuoteRequest q = req;
    // A list named by id is taken whatever its status, so a draft can be quoted before activation.
    // Otherwise the arrival date decides, even if the stay goes on past the end of that list.
    store::PriceList list = q.price_list_id.empty()
                                ? ActiveListFor(cx, tx, scope, q.contract_type, q.arrival)
                                : store::GetPriceList(cx, tx, scope, q.price_list_id);
    std::string origin = "none";
    if (q.vessel) {
      origin = "input";
    } else if (!q.vessel_id.empty()) {
      store::PricingVessel v = store::PricingVesselByID(cx, tx, scope, q.vessel_id);
      pricing::Vessel pv{v.loa_cm, v.beam_cm, v.hull_type};
      origin = "declared";
      // A measured length replaces the declared one only when it is at least 1, and the beam
      // follows on its own terms. Declared 1000 by 350 with measured 1040 by 0 prices as 1040 by
      // 350, with origin "measured".
      if (v.dimensions_source == "measured" && v.measured_loa_cm >= 1) {
        pv.loa_cm = v.measured_loa_cm;
        if (v.measured_beam_cm > 0) pv.beam_cm = v.measured_beam_cm;
        origin = "measured";
      }
      q.vessel = pv;
    }
    if (q.resource) {
      store::PricingResource res =
          store::PricingResourceByID(cx, tx, scope, q.resource->type, q.resource->id);
      // Values in the request win over those of the resource; only an empty category and sizes of
      // 0 are filled in.
      if (q.category.empty()) q.category = res.price_class;
      if (q.berth_length_cm == 0) q.berth_length_cm = res.length_cm;
      if (q.berth_width_cm == 0) q.berth_width_cm = res.width_cm;
      // An absent group list is filled from the resource, but a list sent empty stays empty, so a
      // caller can price without groups.
      if (!q.group_ids && !res.group_ids.empty()) q.group_ids = res.group_ids;
    }
    if (!q.customer_id.empty()) {
      std::string cat = store::CustomerCategoryByID(cx, tx, scope, q.customer_id);
      // A category given in the request overrides the customer's stored one.
      if (q.customer_category.empty()) q.customer_category = cat;
    }
    if (q.channel.empty()) q.channel = "desk";
    // The default is the marina's own calendar day, which can differ from the UTC date around
    // midnight.
    if (q.quoted_on.IsZero()) q.quoted_on = Today(cx, tx, scope);
    std::vector<std::string> extra;
    // Requested services and items need not occur in any rule, so they are named to CatalogOf as
    // extra items.
    for (const pricing::ServiceRequest& s : q.services) extra.push_back(s.item_id);
    if (!q.item_id.empty()) extra.push_back(q.item_id);
    store::PriceListChildren children = store::LoadPriceListChildren(cx, tx, scope, list.id);
    Prepared out;
    out.cat = CatalogOf(cx, tx, scope, list, children, extra);
    // Comes after all the defaults above, because it copies the request as it now stands.
    out.in = InputFromRequest(q);
    Resolved& r = out.resolved;
    r.price_list_id = list.id;
    r.price_list_code = list.code;
    r.item_id = q.item_id;
    if (r.item_id.empty()) {
      // Fills in only the reported item: the engine's input was built above and keeps the empty
      // id. A contract type without a primary item leaves the report empty as well.
      auto it = out.cat.price_list.settings.primary_items.find(q.contract_type);
      if (it != out.cat.price_list.settings.primary_items.end()) r.item_id = it->second;
    }
    if (q.vessel) {
      r.loa_cm = q.vessel->loa_cm;
      r.beam_cm = q.vessel->beam_cm;
      r.hull_type = q.vessel->hull_type;
    }
    r.category = q.category;
    r.berth_length_cm = q.berth_length_cm;
    r.berth_width_cm = q.berth_width_cm;
    if (q.group_ids) r.group_ids = *q.group_ids;
    r.customer_category = q.customer_category;
    r.channel = q.channel;
    r.quoted_on = q.quoted_on;
    r.dimension_origin = origin;
    return out;
  }(ctx, runner);
  QuoteResult out;
  // Both parts are moved, as neither is needed again once the price is made.
  out.breakdown = pricing::Quote(std::move(prep.in), std::move(prep.cat));
  out.resolved = std::move(prep.resolved);
  return out;
}

// Checks the request, gathers the catalogue and the complete specification in a read transaction,
// then lets the engine compute after it has ended. The engine needs no further reads, so the
// transaction does not last through the arithmetic.
PriceMatrix Service::Matrix(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view list_id, const MatrixRequest& req) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingRead);
  Checker c;
  if (!req.contract_type.empty() && !OneOf(req.contract_type, kContractTypes)) {
    c.Add("contract_type", "invalid");
  }
  if (!req.rows.empty() && req.rows != "bands" && req.rows != "categories") c.Add("rows", "invalid");
  if (!req.channel.empty() && !OneOf(req.channel, kChannels)) c.Add("channel", "invalid");
  if (!req.customer_category.empty() && !OneOf(req.customer_category, kCustomerCategories)) {
    c.Add("customer_category", "invalid");
  }
  c.ThrowIfAny();
  struct Loaded {
    pricing::Catalog cat;
    pricing::MatrixSpec spec;
  };
  Loaded l = d_.db->ReadTx(ctx, [&](const Context& cx, store::Tx& tx) {
    Loaded out;
    std::vector<std::string> extra;
    if (!req.item_id.empty()) extra.push_back(req.item_id);
    out.cat = LoadCatalog(cx, tx, scope, list_id, extra);
    // An item that could not be attached is absent from the catalogue, so absence is how an
    // unknown id shows. It is reported as a field error.
    if (!req.item_id.empty() &&
        std::none_of(out.cat.items.begin(), out.cat.items.end(),
                     [&](const pricing::Item& i) { return i.id == req.item_id; })) {
      throw auth::MakeValidationError("item_id", "unknown");
    }
    pricing::MatrixSpec& s = out.spec;
    s.contract_type = req.contract_type;
    // The list's first contract type is the default; a list that serves none leaves it empty.
    if (s.contract_type.empty() && !out.cat.price_list.contract_types.empty()) {
      s.contract_type = out.cat.price_list.contract_types.front();
    }
    s.rows = req.rows.empty() ? "bands" : req.rows;
    s.channel = req.channel.empty() ? "desk" : req.channel;
    s.quoted_on = req.quoted_on.IsZero() ? Today(cx, tx, scope) : req.quoted_on;
    // Needs the store, so it is done inside the transaction, and only when the rows are
    // categories.
    if (s.rows == "categories") s.categories = CoverageCategories(cx, tx, scope, out.cat, true);
    s.item_id = req.item_id;
    s.customer_category = req.customer_category;
    return out;
  });
  PriceMatrix out;
  out.price_list_id = l.cat.price_list.id;
  out.quoted_on = l.spec.quoted_on;
  out.matrix = pricing::Matrix(l.cat, l.spec);
  return out;
}

// Combines three results: gaps the engine finds in the list's prices, counts of elements that have
// no category, and categories in use that are not among the live ones.
CoverageResult Service::Coverage(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, std::string_view list_id,
                                 calendar::Date quoted_on) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingRead);
  return d_.db->ReadTx(ctx, [&](const Context& cx, store::Tx& tx) {
    pricing::Catalog cat = LoadCatalog(cx, tx, scope, list_id, {});
    calendar::Date today = quoted_on.IsZero() ? Today(cx, tx, scope) : quoted_on;
    CoverageResult out;
    out.gaps = pricing::Coverage(CoverageCategories(cx, tx, scope, cat, false), today, cat,
                                 &out.probes);
    // Reading with [] yields 0 for a kind the store did not return, so all three counts are always
    // set.
    std::map<std::string, int64_t> without = store::ElementsWithoutPriceClass(cx, tx, scope);
    out.elements_without_category = {.berths = without["berth"],
                                     .dynamic_areas = without["dynamic_area"],
                                     .land_resources = without["land_resource"]};
    std::vector<std::string> live = catalog::CategoryCodes(cx, tx, scope);
    std::map<std::string, int64_t> unknown;
    for (const auto& [target, counts] : store::PriceClassCounts(cx, tx, scope)) {
      for (const auto& [code, n] : counts) {
        // Adds up the same code over all kinds of target: two berths and one land resource with
        // the same unknown code give 3.
        if (std::find(live.begin(), live.end(), code) == live.end()) unknown[code] += n;
      }
    }
    // The map is ordered, so the answer is sorted by code and stable from call to call.
    for (const auto& [code, n] : unknown) out.unknown_categories.push_back({code, n});
    return out;
  });
}

namespace {

// The amounts a renewal changed: each renewed base rule against the source rule of the same
// sequence number (never the same position, which a reordered list would mix up): 1 for
// `amount_cents`, 1 for `unit_cents` and 1 for each key of its `amounts` that differs from the
// source's or that the source lacks.
int64_t AmountsChanged(const std::vector<pricing::Rule>& source,
                       const std::vector<pricing::Rule>& renewed) {
  std::unordered_map<int64_t, const pricing::Rule*> by_seq;
  for (const pricing::Rule& r : source) by_seq.emplace(r.seq, &r);
  // Stands in for a missing source rule, so a renewed rule without a counterpart is compared with
  // default amounts.
  static const pricing::Rule kNone;
  int64_t n = 0;
  for (const pricing::Rule& b : renewed) {
    if (b.stage != "base") continue;
    auto it = by_seq.find(b.seq);
    const pricing::Rule& a = it != by_seq.end() ? *it->second : kNone;
    if (a.amount_cents != b.amount_cents) ++n;
    if (a.unit_cents != b.unit_cents) ++n;
    // Walks the renewed keys only, so a key that exists in the source alone is not counted. Source
    // amounts of 100 and 200 against 110 and 200 under the same keys add 1.
    for (const auto& [k, v] : b.amounts) {
      auto old = a.amounts.find(k);
      if (old == a.amounts.end() || old->second != v) ++n;
    }
  }
  return n;
}

}  // namespace

// Derives a new draft from a list of any status, shifted and repriced by the engine. A dry run
// returns the draft with matrix differences and stores nothing; otherwise the draft is written.
// Both go through `build`, so a preview is made in the same way as the stored result. The source
// list is not changed.
RenewResult Service::Renew(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view list_id, RenewRequest req) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kPricingConfigure);
  req.code = Trimmed(req.code);
  // The engine gets the trimmed code too, so the renewed catalogue and the stored row carry the
  // same one.
  req.options.code = req.code;
  Checker c;
  c.Code("code", req.code);
  c.I18n("name", req.name);
  const pricing::RenewOptions& o = req.options;
  if (o.shift_years < 0 || o.shift_years > 5) c.Add("shift_years", "out_of_range");
  if (o.istat_bp < 0 || o.istat_bp > 10000) c.Add("istat_bp", "out_of_range");
  if (o.amount_rounding != "euro" && o.amount_rounding != "none" &&
      o.amount_rounding != "ten_cents") {
    c.Add("amount_rounding", "invalid");
  }
  if (o.adjustments.size() > 200) c.Add("adjustments", "too_many");
  for (size_t i = 0; i < o.adjustments.size(); ++i) {
    const pricing::Adjustment& a = o.adjustments[i];
    std::string f = fmt::format("adjustments[{}]", i);
    if (a.scope == "item") {
      if (a.item_id.empty()) c.Add(f + ".item_id", "required");
    } else if (a.scope == "category") {
      if (a.category.empty()) c.Add(f + ".category", "required");
    } else if (a.scope != "all") {
      c.Add(f + ".scope", "invalid");
    }
    // The two sides are equal when both values are given or neither is, and an adjustment needs
    // exactly one.
    if (a.percent_bp.has_value() == a.amount_cents.has_value()) {
      c.Add(f, "one_of_percent_or_amount");
    }
  }
  if (req.has_matrix) c.ContractTypes("matrix.contract_types", req.matrix_contract_types, false);
  c.ThrowIfAny();

  // The source as a document and as a catalogue, the renewed catalogue, and the draft that
  // the renewal makes of them: names and colours from the source, content from the engine.
  auto build = [&](const Context& cx, store::Tx& tx, pricing::Catalog& source,
                   pricing::Catalog& renewed, RenewResult& out) {
    Document src = LoadDocument(cx, tx, scope, list_id);
    source = LoadCatalog(cx, tx, scope, list_id, {});
    renewed = pricing::Renew(source, req.options);
    SaveRequest& d = out.document;
    d.code = req.code;
    d.name = req.name;
    d.valid_from = renewed.price_list.valid_from;
    d.valid_to = renewed.price_list.valid_to;
    d.contract_types = renewed.price_list.contract_types;
    d.settings = renewed.price_list.settings;
    // Paired by position: everything but the ranges comes from the source, and the ranges are the
    // engine's. The double bound stops at the shorter list.
    for (size_t i = 0; i < src.periods.size() && i < renewed.price_list.periods.size(); ++i) {
      Period per = src.periods[i];
      per.id.clear();
      // The prefixes p, b and r keep keys distinct over the three kinds, as a save request
      // requires. Clearing the ids marks each row as new, so BuildChildren gives it an id of its
      // own.
      per.key = fmt::format("p{}", i + 1);
      per.ranges = renewed.price_list.periods[i].ranges;
      d.periods.push_back(std::move(per));
    }
    for (size_t i = 0; i < src.bands.size(); ++i) {
      Band b = src.bands[i];
      b.id.clear();
      b.key = fmt::format("b{}", i + 1);
      d.bands.push_back(std::move(b));
    }
    for (size_t i = 0; i < renewed.rules.size(); ++i) {
      pricing::Rule r = renewed.rules[i];
      r.id.clear();
      // The flag must be copied into the document rule: BuildChildren takes an absent one as
      // active, which would switch inactive rules on in the renewed list.
      d.rules.push_back({r, r.active, fmt::format("r{}", i + 1)});
    }
    out.summary.rules = static_cast<int64_t>(renewed.rules.size());
    out.summary.amounts_changed = AmountsChanged(source.rules, renewed.rules);
  };

  if (req.dry_run) {
    return d_.db->ReadTx(ctx, [&](const Context& cx, store::Tx& tx) {
      // Made afresh on every run, because `build` appends to the document's lists.
      RenewResult out;
      pricing::Catalog source, renewed;
      build(cx, tx, source, renewed, out);
      // The preview is not stored, so the renewed side must not show an id.
      renewed.price_list.id.clear();
      std::vector<std::string> types = req.matrix_contract_types;
      // Without a choice in the request, all contract types of the source are compared, each
      // giving its own entry in `diffs`.
      if (types.empty()) types = source.price_list.contract_types;
      pricing::MatrixSpec spec;
      spec.rows = "bands";
      spec.channel = req.matrix_channel.empty() ? "desk" : req.matrix_channel;
      spec.customer_category = req.matrix_customer_category;
      spec.quoted_on = Today(cx, tx, scope);
      out.source_id = source.price_list.id;
      out.quoted_on = spec.quoted_on;
      auto serves = [](const pricing::Catalog& catalog, const std::string& t) {
        const auto& ts = catalog.price_list.contract_types;
        return std::find(ts.begin(), ts.end(), t) != ts.end();
      };
      for (const std::string& t : types) {
        // A type that one of the two lists does not serve has nothing to compare.
        if (!serves(source, t) || !serves(renewed, t)) continue;
        spec.contract_type = t;
        out.diffs.push_back(pricing::Diff(source, renewed, spec));
      }
      return out;
    });
  }
  return d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // Local to the callback, so a retried transaction does not append a second set of rows to the
    // draft.
    RenewResult out;
    pricing::Catalog source, renewed;
    build(cx, tx, source, renewed, out);
    Time now = Now();
    store::PriceList row;
    row.id = store::NewID();
    row.code = req.code;
    row.name = NameJSON(req.name);
    row.status = "draft";
    row.valid_from = out.document.valid_from;
    row.valid_to = out.document.valid_to;
    row.contract_types = store::Strings(out.document.contract_types);
    row.settings = store::JSON(pricing::ToJSON(out.document.settings));
    row.source_price_list_id = source.price_list.id;
    row.version = 1;
    row.created_at = row.updated_at = now;
    // The renewed rules keep their sequence numbers, so their recency carries over.
    int64_t max_seq = 0;
    // Stays 0 when there are no rules, which makes the next sequence number 1.
    for (const pricing::Rule& r : renewed.rules) max_seq = std::max(max_seq, r.seq);
    int64_t unused = max_seq + 1;
    // With no current children every row counts as new: each gets a fresh id and a provisional
    // sequence number, replaced in the loop below.
    Built built = BuildChildren(out.document, {}, unused, now);
    // BuildChildren makes one row per rule in request order, and the request was filled from
    // `renewed.rules`, so equal indexes mean the same rule. BodyOf stores seq as 0, so only the
    // column needs the old number.
    for (size_t i = 0; i < built.children.rules.size(); ++i) {
      built.children.rules[i].seq = renewed.rules[i].seq;
    }
    // Continues after the highest number carried over: rules 4, 9 and 7 keep their numbers and the
    // next new or edited rule takes 10.
    row.next_rule_seq = max_seq + 1;
    store::InsertPriceList(cx, tx, scope, row);
    MappingListErr([&] { store::InsertPriceListChildren(cx, tx, scope, built.children, row.id); });
    out.created = LoadDocument(cx, tx, scope, row.id);
    json::Writer diff;
    diff.BeginObject()
        .Key("source_id").String(source.price_list.id)
        .Key("shift_years").Int(req.options.shift_years)
        .Key("istat_bp").Int(req.options.istat_bp)
        .Key("adjustments").Int(static_cast<int64_t>(req.options.adjustments.size()))
        .Key("rules").Int(static_cast<int64_t>(built.children.rules.size()))
        .EndObject();
    Write(cx, tx, &p, "price_list.renew", scope, row.id, diff.Take(), "renewed", 1);
    return out;
  });
}

// Keeps a pointer to the runner, which must outlive the quoter. The active lists are fixed at this
// point, so a later activation is not seen.
ReportQuoter::ReportQuoter(store::Runner& runner, store::MarinaScope scope,
                           std::vector<store::PriceList> active)
    : runner_(&runner), scope_(std::move(scope)), active_(std::move(active)) {}

// Prices many report lines cheaply: each list's catalogue is loaded once, on first need, and kept
// by list id. The list is chosen as in ActiveListFor, but from the lists held in memory.
money::Cents ReportQuoter::Total(const Context& ctx, const ReportQuote& q) {
  const store::PriceList* list = nullptr;
  for (const store::PriceList& l : active_) {
    bool serves = std::find(l.contract_types.begin(), l.contract_types.end(), q.contract_type) !=
                  l.contract_types.end();
    if (serves && !(q.arrival < l.valid_from) && !(l.valid_to < q.arrival)) {
      list = &l;
      break;
    }
  }
  if (list == nullptr) throw Error(kErrNoActivePriceList);
  // A list whose catalogue failed to load fails again with the same error, without repeating the
  // reads for every line.
  if (auto f = failed_.find(list->id); f != failed_.end()) throw f->second;
  auto c = catalogs_.find(list->id);
  if (c == catalogs_.end()) {
    try {
      store::PriceListChildren children =
          store::LoadPriceListChildren(ctx, *runner_, scope_, list->id);
      c = catalogs_.emplace(list->id, CatalogOf(ctx, *runner_, scope_, *list, children, {}))
              .first;
    } catch (const Error& e) {
      failed_.emplace(list->id, e);
      throw;
    }
  }
  pricing::Input in;
  in.contract_type = q.contract_type;
  in.arrival = q.arrival;
  in.departure = q.departure;
  in.resource.category = q.category;
  in.resource.length_cm = q.berth_length_cm;
  in.resource.width_cm = q.berth_width_cm;
  in.resource.group_ids = q.group_ids;
  // Reports always price a vessel, even one whose dimensions are unknown (0).
  in.vessel = pricing::Vessel{q.loa_cm, q.beam_cm, ""};
  in.channel = "desk";
  in.quoted_on = q.quoted_on;
  // The cached catalogue is passed without a move, since later lines of the same list need it.
  return pricing::Quote(std::move(in), c->second).total;
}

// Takes no principal and makes no permission check, so the caller must have settled access. The
// quoter reads through `r` on later calls too, and must not be used after it is gone.
ReportQuoter Service::NewReportQuoter(const Context& ctx, store::Runner& r,
                                      std::string_view marina_id,
                                      std::string_view org_id) const {
  store::MarinaScope scope = store::MarinaScope::Unchecked(std::string(marina_id), std::string(org_id));
  std::vector<store::PriceList> active = store::ActivePriceLists(ctx, r, scope);
  return ReportQuoter(r, std::move(scope), std::move(active));
}

// Looks up one unit price per item over all active lists valid on the day, whatever contract types
// they serve. Each distinct id gets an entry: an item without a price has `found` unset instead of
// failing the batch. As above, access is the caller's matter.
std::map<std::string, UnitPriceLookup> Service::UnitPricesTx(
    const Context& ctx, store::Runner& r, std::string_view marina_id, std::string_view org_id,
    const std::vector<std::string>& item_ids, calendar::Date day,
    std::string_view customer_category) const {
  std::map<std::string, UnitPriceLookup> out;
  if (item_ids.empty()) return out;
  store::MarinaScope scope = store::MarinaScope::Unchecked(std::string(marina_id), std::string(org_id));
  std::vector<pricing::Catalog> cats;
  for (const store::PriceList& l : store::ActivePriceLists(ctx, r, scope)) {
    if (day < l.valid_from || l.valid_to < day) continue;
    store::PriceListChildren children = store::LoadPriceListChildren(ctx, r, scope, l.id);
    // The wanted items go in as extras, because a list's rules need not mention them.
    cats.push_back(CatalogOf(ctx, r, scope, l, children, item_ids));
  }
  std::string category(customer_category);
  for (const std::string& id : item_ids) {
    // A repeated id is priced once.
    if (out.contains(id)) continue;
    UnitPriceLookup lookup;
    try {
      lookup.price = pricing::UnitPrice(cats, id, day, category);
      lookup.found = true;
    } catch (const Error& e) {
      // Only the absence of a price is an answer; any other failure must not pass for "no price".
      if (!errors::Is(e, pricing::kErrNoPrice)) throw;
    }
    out.emplace(id, std::move(lookup));
  }
  return out;
}

// Picks a display text from a stored name. With "Estate" in Italian and "Summer" in English, "en"
// gives "Summer" and every other language gives "Estate". Empty, malformed or non-object JSON
// gives an empty string, which callers take as the sign to use another label.
std::string PickName(std::string_view name_json, std::string_view lang) {
  if (name_json.empty()) return "";
  // The last argument turns parse exceptions off; bad input yields a discarded value that is not
  // an object.
  nlohmann::json j = nlohmann::json::parse(name_json, nullptr, false);
  if (!j.is_object()) return "";
  auto text = [&j](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (lang == "en") {
    // A missing or empty English text falls through to the Italian one.
    std::string en = text("en");
    if (!en.empty()) return en;
  }
  return text("it");
}

// Chooses among the active lists valid on the day that serve "transit" and are set to publish
// their matrix. Throws kErrNoPublicTransitMatrix when none qualifies.
store::PriceList PublicTransitList(const Context& ctx, store::Runner& r, std::string_view marina_id,
                                   std::string_view org_id, calendar::Date day) {
  store::MarinaScope scope =
      store::MarinaScope::Unchecked(std::string(marina_id), std::string(org_id));
  std::optional<store::PriceList> best;
  for (store::PriceList& l : store::ActivePriceLists(ctx, r, scope)) {
    if (day < l.valid_from || l.valid_to < day) continue;
    if (std::find(l.contract_types.begin(), l.contract_types.end(), "transit") ==
        l.contract_types.end()) {
      continue;
    }
    // Settings that are empty or do not read publish nothing.
    if (l.settings.empty()) continue;
    bool publish = false;
    try {
      publish = pricing::ReadSettings(l.settings.bytes()).publish_matrix;
    } catch (const Error& e) {
      // Only unreadable settings are passed over; other errors go to the caller.
      if (!errors::Is(e, pricing::kErrStoredValue)) throw;
    }
    if (!publish) continue;
    // The latest start wins: of lists from 1 January and 1 June, the second is taken. On equal
    // starts the one visited later replaces the earlier.
    if (!best || !(l.valid_from < best->valid_from)) best = std::move(l);
  }
  if (!best) throw Error(kErrNoPublicTransitMatrix);
  return std::move(*best);
}

namespace {

// The built-in labels of the engine's fixed column keys.
std::string PublicColumnLabel(std::string_view key, std::string_view lang) {
  const bool en = lang == "en";
  if (key == "year") return en ? "Year" : "Anno";
  if (key == "season") return en ? "Season" : "Stagione";
  if (key == "all") return en ? "Rate" : "Tariffa";
  // Empty tells PublicMatrixOf to fall back to the key itself.
  return "";
}

// Joins the engine's matrix with names for display, without changing a price. Names of categories
// and periods come from stored rows in the wanted language, and band sizes come from the
// catalogue.
PublicMatrix PublicMatrixOf(const store::PriceList& list, const store::PriceListChildren& children,
                            const std::vector<store::BerthCategory>& categories,
                            std::string_view currency, std::string_view lang,
                            const PriceMatrix& m, const pricing::Catalog& cat) {
  std::map<std::string, std::string> category_names;
  for (const store::BerthCategory& c : categories) {
    category_names[c.code] = PickName(c.name.bytes(), lang);
  }
  std::map<std::string, const pricing::Band*> bands;
  // Points into `cat`, so the map is good only while the catalogue lives.
  for (const pricing::Band& b : cat.price_list.bands) bands[b.code] = &b;
  std::map<std::string, std::string> period_names;
  for (const store::RatePeriod& p : children.periods) {
    period_names[p.code] = PickName(p.name.bytes(), lang);
  }
  auto name_of = [](const std::map<std::string, std::string>& names, const std::string& code) {
    auto it = names.find(code);
    return it == names.end() ? std::string() : it->second;
  };
  PublicMatrix out;
  out.price_list_id = list.id;
  out.price_list_version = list.version;
  out.quoted_on = m.quoted_on;
  out.currency = std::string(currency);
  out.price_includes_vat = true;
  for (const pricing::MatrixRow& r : m.matrix.rows) {
    // The key is the label until a non-empty name replaces it, so no row is left without one.
    PublicRow row{.key = r.key, .label = r.key};
    // A band row takes its limit from the band, and its label from the band's category if it has
    // one. A category row shows the vessel size that the engine priced as a probe.
    if (r.kind == "band") {
      auto b = bands.find(r.key);
      if (b != bands.end()) {
        row.max_loa_cm = b->second->max_cm;
        std::string name =
            b->second->category.empty() ? "" : name_of(category_names, b->second->category);
        if (!name.empty()) row.label = name;
      }
    } else {
      std::string name = name_of(category_names, r.key);
      if (!name.empty()) row.label = name;
      row.max_loa_cm = r.probe_loa_cm;
      row.max_beam_cm = r.probe_beam_cm;
    }
    out.rows.push_back(std::move(row));
  }
  for (const pricing::MatrixColumn& c : m.matrix.columns) {
    PublicColumn col{.key = c.key, .arrival = c.arrival, .departure = c.departure};
    // Tries the name of a period with this code first, then the built-in label, then the key.
    col.label = name_of(period_names, c.key);
    if (col.label.empty()) col.label = PublicColumnLabel(c.key, lang);
    if (col.label.empty()) col.label = c.key;
    out.columns.push_back(std::move(col));
  }
  for (const pricing::MatrixCell& c : m.matrix.cells) {
    PublicCell cell{.row = c.row, .col = c.col};
    // A cell without a breakdown keeps its total unset, which differs from a price of 0. The unit
    // shown is that of the first block of the first line.
    if (c.breakdown) {
      cell.total_cents = c.breakdown->total.value();
      if (!c.breakdown->lines.empty() && !c.breakdown->lines.front().blocks.empty()) {
        cell.unit = c.breakdown->lines.front().blocks.front().unit;
      }
    }
    out.cells.push_back(std::move(cell));
  }
  return out;
}

}  // namespace

// Builds the public price table without a principal. List, catalogue, names and currency are all
// read in one transaction, and `day` serves both to choose the list and as the quote date.
PublicMatrix Service::PublicTransitMatrix(const Context& ctx, std::string_view marina_id,
                                          std::string_view org_id, std::string_view lang,
                                          calendar::Date day) const {
  store::MarinaScope scope =
      store::MarinaScope::Unchecked(std::string(marina_id), std::string(org_id));
  return d_.db->ReadTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::PriceList list = PublicTransitList(cx, tx, marina_id, org_id, day);
    pricing::Catalog cat = LoadCatalog(cx, tx, scope, list.id, {});
    pricing::MatrixSpec spec;
    spec.contract_type = "transit";
    // A list without bands would have no rows to show, so the marina's live categories take their
    // place.
    spec.rows = cat.price_list.bands.empty() ? "categories" : "bands";
    spec.channel = "online";
    spec.quoted_on = day;
    if (spec.rows == "categories") spec.categories = CoverageCategories(cx, tx, scope, cat, true);
    PriceMatrix m{.price_list_id = list.id, .quoted_on = day, .matrix = pricing::Matrix(cat, spec)};
    // Read for the period names, which PublicMatrixOf takes from the stored rows to pick the
    // language.
    store::PriceListChildren children = store::LoadPriceListChildren(cx, tx, scope, list.id);
    std::vector<store::BerthCategory> categories = store::ListBerthCategories(cx, tx, scope, true);
    store::Marina marina = store::GetMarina(cx, tx, scope);
    return PublicMatrixOf(list, children, categories, marina.currency, lang, m, cat);
  });
}

}  // namespace vorlo::pricelist
