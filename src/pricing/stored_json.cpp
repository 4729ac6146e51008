// Readers of the engine's JSON forms. Every member is optional (an older column may lack it,
// a newer one may hold members this reader does not know), but a member that is there must
// have the kind the writers give it: a column that does not read is an error, never zero.
#include "pricing/stored_json.h"

#include <nlohmann/json.hpp>

#include "base/json_depth.h"
#include "pricing/errors.h"
#include "pricing/validate.h"

namespace vorlo::pricing {
namespace stored_json {

using J = nlohmann::json;

// The scan in Parse and the parser callback share this bound, so both paths accept the same
// nesting: 64 levels read, a value inside 65 does not.
constexpr int kJsonReadDepth = 64;

// The one way out for stored text that does not read, so callers can test for a single error name.
// Being noreturn, it may end a function that has to return a value.
[[noreturn]] void Damaged(std::string_view what) {
  throw errors::Detail(Error(kErrStoredValue), what);
}

// Empty text becomes an empty object, which lets every member reader fall back to its default. The
// result may still be an array or a scalar; Member rejects those when the first member is looked
// up.
J Parse(std::string_view text) {
  if (text.empty()) return J::object();
  try {
    // The parser reports a depth no greater than the text's nesting, so text within the bound
    // (all the engine writes) is parsed without the per-token callback, which costs more than
    // the parse itself.
    if (vorlo::json::NestingDepth(text) <= kJsonReadDepth) return J::parse(text);
    // Reached only when the scan counts more than 64 levels. The callback stops the parse at the
    // first token that is too deep, and its exception is turned into the stored-value error by the
    // handler below. Returning true keeps each parsed value.
    J out = J::parse(text, [](int depth, J::parse_event_t, J&) {
      if (depth > kJsonReadDepth) throw std::length_error("pricing: json too deep");
      return true;
    });
    return out;
  } catch (const std::exception&) {
    // Parser errors and the depth error both derive from std::exception, so callers see neither
    // type.
    Damaged("not JSON");
  }
}

// The readers below the breakdown's take either kind of parsed document: a breakdown is read
// from its own column and from within a contract's price snapshot, parsed with its order kept.

// The member `key` of the object `j`; nullptr when it is missing or null.
template <class JT>
const JT* Member(const JT& j, const char* key) {
  // This check also covers array elements: in "includes":[7] the element 7 reaches Str as `j` and
  // fails here instead of reading as an entry with no members.
  if (!j.is_object()) Damaged(std::string("an object is expected for \"") + key + "\"");
  auto it = j.find(key);
  return it == j.end() || it->is_null() ? nullptr : &*it;
}

// The member `key` when it has the kind `is`; nullptr when missing or null.
template <class JT, class Is>
const JT* MemberOf(const JT& j, const char* key, Is is, const char* kind) {
  // `is` is a pointer to one of the library's own kind tests, such as &JT::is_string, so one
  // function checks each kind for both document types. Null is sorted out first and does not count
  // as a wrong kind.
  const JT* m = Member(j, key);
  if (m != nullptr && !(m->*is)()) Damaged(std::string("\"") + key + "\" is not " + kind);
  return m;
}

// A missing member and an empty string give the same result; a caller that must tell them apart
// needs Member.
template <class JT>
std::string Str(const JT& j, const char* key) {
  const JT* m = MemberOf(j, key, &JT::is_string, "a string");
  return m != nullptr ? m->template get<std::string>() : std::string();
}

// Keeps absence apart from an explicit 0. is_number_integer accepts signed and unsigned integers
// but no fractions, so 1.5 is an error and is not cut to 1.
template <class JT>
std::optional<int64_t> OptInt(const JT& j, const char* key) {
  const JT* m = MemberOf(j, key, &JT::is_number_integer, "an integer");
  if (m == nullptr) return std::nullopt;
  // The library holds non-negative integers as unsigned, up to 18446744073709551615. Without this
  // test that value would convert to -1. The signed conversion below is exact for what passes.
  if (m->is_number_unsigned() && m->template get<uint64_t>() > uint64_t(INT64_MAX)) {
    Damaged(std::string("\"") + key + "\" is out of range");
  }
  return m->template get<int64_t>();
}

// For members where absence and zero mean the same; use OptInt where they differ.
template <class JT>
int64_t Int(const JT& j, const char* key) { return OptInt(j, key).value_or(0); }

// Used for prices and effects, where no amount and an amount of 0 cents are different statements.
std::optional<Cents> OptCents(const J& j, const char* key) {
  auto v = OptInt(j, key);
  if (!v) return std::nullopt;
  return Cents(*v);
}

template <class JT>
bool Bool(const JT& j, const char* key) {
  const JT* m = MemberOf(j, key, &JT::is_boolean, "a boolean");
  return m != nullptr && m->template get<bool>();
}

// A missing member and an empty string both give the default Date. Other text must get through
// calendar::Parse, whose own error is replaced so that a bad date, such as 2025-02-30, surfaces as
// a damaged stored value naming the member.
template <class JT>
Date DateOf(const JT& j, const char* key) {
  std::string s = Str(j, key);
  if (s.empty()) return Date{};
  try {
    return calendar::Parse(s);
  } catch (const Error&) {
    Damaged(std::string("\"") + key + "\" is not a date");
  }
}

// Order and duplicates are kept. A null inside the array is an error, unlike a null member,
// because is_string is false for it.
template <class JT>
std::vector<std::string> Strings(const JT& j, const char* key) {
  std::vector<std::string> out;
  const JT* m = MemberOf(j, key, &JT::is_array, "an array");
  if (m == nullptr) return out;
  for (const JT& e : *m) {
    if (!e.is_string()) Damaged(std::string("\"") + key + "\" holds a value that is not a string");
    out.push_back(e.template get<std::string>());
  }
  return out;
}

// The std::map sorts the keys, so a document parsed with its order kept gives the same map as one
// parsed from text. As in Strings, a null value inside is an error.
template <class JT>
std::map<std::string, std::string> StrMap(const JT& j, const char* key) {
  std::map<std::string, std::string> out;
  const JT* m = MemberOf(j, key, &JT::is_object, "an object");
  if (m == nullptr) return out;
  for (auto it = m->begin(); it != m->end(); ++it) {
    if (!it->is_string()) {
      Damaged(std::string("\"") + key + "\" holds a value that is not a string");
    }
    out[it.key()] = it->template get<std::string>();
  }
  return out;
}

DateRange RangeOf(const J& j) { return {DateOf(j, "from"), DateOf(j, "to")}; }

// Takes the array itself and not a key, because ReadRanges has a bare array as its whole document
// while ReadCatalog passes the "ranges" member of a period.
std::vector<DateRange> RangesOf(const J& arr) {
  std::vector<DateRange> out;
  if (!arr.is_array()) Damaged("an array of date ranges is expected");
  for (const J& e : arr) out.push_back(RangeOf(e));
  return out;
}

// Falls back to a shared empty object, so callers can read nested members without a null test and
// get their defaults. The reference otherwise points into `j`, which must outlive its use.
const J& Obj(const J& j, const char* key) {
  static const J empty = J::object();
  const J* m = MemberOf(j, key, &J::is_object, "an object");
  return m != nullptr ? *m : empty;
}

// The same fallback for arrays, with one static empty array for each document type: a loop over a
// missing member simply does not run.
template <class JT>
const JT& Arr(const JT& j, const char* key) {
  static const JT empty = JT::array();
  const JT* m = MemberOf(j, key, &JT::is_array, "an array");
  return m != nullptr ? *m : empty;
}

// An optional object member: nullptr when missing or null.
const J* OptObj(const J& j, const char* key) {
  return MemberOf(j, key, &J::is_object, "an object");
}

// Each half stays unset on its own, so a policy with only a percentage is written back without
// turning the other half into 0 cents.
DepositPolicy DepositOf(const J& j) { return {OptInt(j, "percent_bp"), OptCents(j, "amount_cents")}; }

ListSettings SettingsOf(const J& j) {
  ListSettings s;
  s.dimension_source = Str(j, "dimension_source");
  const J& lr = Obj(j, "length_rounding");
  s.length_rounding.step_cm = Int(lr, "step_cm");
  s.length_rounding.mode = Str(lr, "mode");
  // OptObj rather than Obj: when the ratio is absent the setting must keep its initial state and
  // not become a ratio of 0 to 0. The season window below follows the same rule.
  if (const J* r = OptObj(j, "min_beam_ratio"); r != nullptr) {
    s.min_beam_ratio = Ratio{Int(*r, "num"), Int(*r, "den")};
  }
  s.split = StrMap(j, "split");
  s.rounding = StrMap(j, "rounding");
  const J& deps = Obj(j, "deposits");
  // The keys are taken as they come, including "*". Each value must be an object, so {"*":5} fails
  // inside DepositOf.
  for (auto it = deps.begin(); it != deps.end(); ++it) s.deposits[it.key()] = DepositOf(*it);
  if (const J* w = OptObj(j, "season_window"); w != nullptr) {
    s.season_window = RangeOf(*w);
  }
  s.primary_items = StrMap(j, "primary_items");
  s.publish_matrix = Bool(j, "publish_matrix");
  return s;
}

// Reads members one by one without checking that they make sense together; a stage or basis that
// nobody knows is kept as text. A member added to the writer needs a line here too, or it is lost
// on reading.
Rule RuleOf(const J& j) {
  Rule r;
  r.id = Str(j, "id");
  r.seq = Int(j, "seq");
  r.stage = Str(j, "stage");
  r.name = Str(j, "name");
  r.active = Bool(j, "active");
  r.priority = Int(j, "priority");
  r.stackable = Bool(j, "stackable");
  r.item_id = Str(j, "item_id");
  r.basis = Str(j, "basis");
  r.unit = Str(j, "unit");
  r.amount_cents = OptCents(j, "amount_cents");
  r.unit_cents = OptCents(j, "unit_cents");
  const J& amounts = Obj(j, "amounts");
  for (auto it = amounts.begin(); it != amounts.end(); ++it) {
    // Looks the key up again through Int to get its kind and range checks, so {"S":"25"} is an
    // error and not a price.
    r.amounts[it.key()] = Cents(Int(amounts, it.key().c_str()));
  }
  for (const J& inc : Arr(j, "includes")) {
    r.includes.push_back({Str(inc, "item_id"), qty::Milli(Int(inc, "qty_milli"))});
  }
  r.target_item_ids = Strings(j, "target_item_ids");
  r.target_item_types = Strings(j, "target_item_types");
  // With no conditions object the lists stay empty and the bounds unset. An explicit bound of 0,
  // say lead_min_days, remains a set value.
  const J& c = Obj(j, "conditions");
  r.conditions.hull_types = Strings(c, "hull_types");
  r.conditions.overhang_min_cm = OptInt(c, "overhang_min_cm");
  r.conditions.min_nights = OptInt(c, "min_nights");
  r.conditions.max_nights = OptInt(c, "max_nights");
  r.conditions.lead_min_days = OptInt(c, "lead_min_days");
  r.conditions.lead_max_days = OptInt(c, "lead_max_days");
  const J& e = Obj(j, "effect");
  r.effect.percent_bp = OptInt(e, "percent_bp");
  r.effect.amount_cents = OptCents(e, "amount_cents");
  r.discount_kind = Str(j, "discount_kind");
  r.promo_code = Str(j, "promo_code");
  const J& s = Obj(j, "scope");
  r.scope.contract_types = Strings(s, "contract_types");
  r.scope.categories = Strings(s, "categories");
  r.scope.group_ids = Strings(s, "group_ids");
  r.scope.channels = Strings(s, "channels");
  r.scope.customer_categories = Strings(s, "customer_categories");
  r.scope.periods = Strings(s, "periods");
  r.scope.time_bands = Strings(s, "time_bands");
  return r;
}

Item ItemOf(const J& j) {
  Item i;
  i.id = Str(j, "id");
  i.code = Str(j, "code");
  i.item_type = Str(j, "item_type");
  i.unit = Str(j, "unit");
  i.vat_rate_bp = Int(j, "vat_rate_bp");
  i.vat_nature = Str(j, "vat_nature");
  i.price_includes_vat = Bool(j, "price_includes_vat");
  i.revenue_class = Str(j, "revenue_class");
  i.external_code = Str(j, "external_code");
  i.active = Bool(j, "active");
  return i;
}

// Takes the array, not its parent, so block modifiers and line discounts share one reader. Order
// is kept.
template <class JT>
std::vector<Applied> AppliedOf(const JT& arr) {
  std::vector<Applied> out;
  for (const JT& a : arr) out.push_back({Str(a, "rule_id"), Cents(Int(a, "delta_cents"))});
  return out;
}

// Takes every amount as stored and recomputes nothing: a breakdown read back shows what was priced
// then, even if the rules have changed since.
template <class JT>
Line LineOf(const JT& j) {
  Line l;
  l.seq = static_cast<int>(Int(j, "seq"));
  l.kind = Str(j, "kind");
  l.item_id = Str(j, "item_id");
  l.item_code = Str(j, "item_code");
  l.item_type = Str(j, "item_type");
  l.revenue_class = Str(j, "revenue_class");
  l.external_code = Str(j, "external_code");
  l.qty = qty::Milli(Int(j, "qty_milli"));
  // Blocks keep their stored order, which matters because a trace step can refer to a block by
  // number.
  for (const JT& b : Arr(j, "blocks")) {
    Block k;
    k.from = DateOf(b, "from");
    k.to = DateOf(b, "to");
    k.unit = Str(b, "unit");
    k.nights = Int(b, "nights");
    k.period = Str(b, "period");
    k.rule_id = Str(b, "rule_id");
    k.base = Cents(Int(b, "base_cents"));
    k.modifiers = AppliedOf(Arr(b, "modifiers"));
    k.amount = Cents(Int(b, "amount_cents"));
    l.blocks.push_back(std::move(k));
  }
  l.base = Cents(Int(j, "base_cents"));
  l.modifier_total = Cents(Int(j, "modifier_total_cents"));
  l.discounts = AppliedOf(Arr(j, "discounts"));
  l.amount = Cents(Int(j, "amount_cents"));
  l.rounding_share = Cents(Int(j, "rounding_share_cents"));
  l.gross = Cents(Int(j, "gross_cents"));
  l.net = Cents(Int(j, "net_cents"));
  l.vat = Cents(Int(j, "vat_cents"));
  l.vat_rate_bp = Int(j, "vat_rate_bp");
  l.vat_nature = Str(j, "vat_nature");
  l.price_includes_vat = Bool(j, "price_includes_vat");
  l.service_from = DateOf(j, "service_from");
  l.service_to = DateOf(j, "service_to");
  return l;
}

Input InputOf(const J& j) {
  Input in;
  in.contract_type = Str(j, "contract_type");
  in.arrival = DateOf(j, "arrival");
  in.departure = DateOf(j, "departure");
  in.item_id = Str(j, "item_id");
  // No vessel leaves the optional unset, whereas an empty vessel object gives a vessel with zero
  // dimensions.
  if (const J* v = OptObj(j, "vessel"); v != nullptr) {
    in.vessel = Vessel{Int(*v, "loa_cm"), Int(*v, "beam_cm"), Str(*v, "hull_type")};
  }
  const J& r = Obj(j, "resource");
  in.resource.category = Str(r, "category");
  in.resource.length_cm = Int(r, "length_cm");
  in.resource.width_cm = Int(r, "width_cm");
  in.resource.group_ids = Strings(r, "group_ids");
  in.channel = Str(j, "channel");
  in.customer_category = Str(j, "customer_category");
  in.promo_code = Str(j, "promo_code");
  in.quoted_on = DateOf(j, "quoted_on");
  for (const J& s : Arr(j, "services")) {
    in.services.push_back({Str(s, "item_id"), qty::Milli(Int(s, "qty_milli"))});
  }
  if (const J* d = OptObj(j, "deposit"); d != nullptr) {
    in.deposit = DepositOf(*d);
  }
  return in;
}

// A template so that text and an already parsed, order-keeping document go through the same code.
// Members are found by key, so their order in the document has no effect; the order of lines, VAT
// rows and trace steps is kept.
template <class JT>
Breakdown BreakdownOf(const JT& j) {
  Breakdown b;
  b.engine_version = static_cast<int>(Int(j, "engine_version"));
  b.price_list_id = Str(j, "price_list_id");
  b.catalog_hash = Str(j, "catalog_hash");
  b.contract_type = Str(j, "contract_type");
  b.nights = Int(j, "nights");
  for (const JT& l : Arr(j, "lines")) b.lines.push_back(LineOf(l));
  b.subtotal = Cents(Int(j, "subtotal_cents"));
  b.discount_total = Cents(Int(j, "discount_total_cents"));
  b.rounding_total = Cents(Int(j, "rounding_total_cents"));
  b.total = Cents(Int(j, "total_cents"));
  b.net = Cents(Int(j, "net_cents"));
  b.vat = Cents(Int(j, "vat_cents"));
  for (const JT& v : Arr(j, "vat_summary")) {
    b.vat_summary.push_back({Int(v, "vat_rate_bp"), Str(v, "vat_nature"),
                             Cents(Int(v, "net_cents")), Cents(Int(v, "vat_cents")),
                             Cents(Int(v, "gross_cents"))});
  }
  b.deposit = Cents(Int(j, "deposit_cents"));
  for (const JT& t : Arr(j, "trace")) {
    TraceStep s;
    s.code = Str(t, "code");
    // The exception to the rule that a missing integer reads as 0: here 0 is a usable number, so
    // -1 marks a step tied to no line or no block.
    s.line = static_cast<int>(OptInt(t, "line").value_or(-1));
    s.block = static_cast<int>(OptInt(t, "block").value_or(-1));
    s.rule_id = Str(t, "rule_id");
    s.params = StrMap(t, "params");
    b.trace.push_back(std::move(s));
  }
  b.warnings = Strings(j, "warnings");
  return b;
}

}  // namespace stored_json


Rule ReadRule(std::string_view json) { return stored_json::RuleOf(stored_json::Parse(json)); }

ListSettings ReadSettings(std::string_view json) { return stored_json::SettingsOf(stored_json::Parse(json)); }

std::vector<DateRange> ReadRanges(std::string_view json) {
  // Needed because Parse turns empty text into an object, which RangesOf would refuse as not being
  // an array.
  if (json.empty()) return {};
  return stored_json::RangesOf(stored_json::Parse(json));
}

// `p` and the loop variables refer into `j`, so the parsed document has to stay alive until the
// catalogue is filled. Strings are copied out, and the result does not depend on it.
Catalog ReadCatalog(std::string_view json) {
  stored_json::J j = stored_json::Parse(json);
  Catalog c;
  const stored_json::J& p = stored_json::Obj(j, "price_list");
  c.price_list.id = stored_json::Str(p, "id");
  c.price_list.code = stored_json::Str(p, "code");
  c.price_list.valid_from = stored_json::DateOf(p, "valid_from");
  c.price_list.valid_to = stored_json::DateOf(p, "valid_to");
  c.price_list.contract_types = stored_json::Strings(p, "contract_types");
  c.price_list.settings = stored_json::SettingsOf(stored_json::Obj(p, "settings"));
  for (const stored_json::J& per : stored_json::Arr(p, "periods")) {
    c.price_list.periods.push_back(
        {stored_json::Str(per, "code"), stored_json::Str(per, "kind"), stored_json::RangesOf(stored_json::Arr(per, "ranges"))});
  }
  for (const stored_json::J& b : stored_json::Arr(p, "bands")) {
    // An absent max_cm stays unset and must not become 0, which would be a real limit of 0 cm.
    c.price_list.bands.push_back({stored_json::Str(b, "code"), stored_json::OptInt(b, "max_cm"), stored_json::Str(b, "category")});
  }
  for (const stored_json::J& i : stored_json::Arr(j, "items")) c.items.push_back(stored_json::ItemOf(i));
  for (const stored_json::J& r : stored_json::Arr(j, "rules")) c.rules.push_back(stored_json::RuleOf(r));
  return c;
}

Input ReadInput(std::string_view json) { return stored_json::InputOf(stored_json::Parse(json)); }

Breakdown ReadBreakdown(std::string_view json) {
  return stored_json::BreakdownOf(stored_json::Parse(json));
}

// Starts after the parsing step, so the depth bound and the empty-text rule of Parse do not apply
// here. A document that is not an object, null included, is still refused by Member.
Breakdown ReadParsedBreakdown(const nlohmann::ordered_json& json) {
  return stored_json::BreakdownOf(json);
}

// Checks syntax only and builds no document. Empty text gives false although the readers take it
// as the zero value, and "null" gives true although ReadRule refuses it.
bool ValidJSON(std::string_view json) { return stored_json::J::accept(json); }

}  // namespace vorlo::pricing
