// The canonical catalogue hash: a fingerprint of everything a price list prices with, over a
// canonical order and serialisation so that the load order of items, rules and periods does
// not matter while every change of content does. The bytes are stored with breakdowns and
// lists, so they are fixed: member order, omissions and escaping below must never change.
#include <openssl/evp.h>

#include <algorithm>

#include "base/json.h"
#include "pricing/breakdown.h"
#include "pricing/quote.h"

namespace vorlo::pricing {
namespace {

// Length of the valid UTF-8 sequence at s[i] (1 to 4), or 0 when the byte starts none.
size_t ValidSeq(std::string_view s, size_t i) {
  // Bytes are compared as unsigned values; with a signed char, those from 0x80 up would be
  // negative and fail the range checks below.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only start an overlong form of an ASCII
  // character.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // The second byte has a narrower range after some lead bytes: after 0xE0 a lower value would
    // be an overlong form, and after 0xED a higher one would be a surrogate.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    // The same for four bytes: below 0x90 after 0xF0 is overlong, and above 0x8F after 0xF4 lies
    // beyond U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before the continuation bytes are read, since a sequence cut off by the end of the
  // text would otherwise be read past it.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return n;
}

// Every byte that is not part of valid UTF-8 becomes U+FFFD as its own UTF-8 bytes, so the
// writer passes it through unescaped.
std::string Sanitize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = ValidSeq(s, i);
    // Only one byte is skipped after a failure, so the next one gets its own chance to start a
    // character. A three-byte sequence cut after two bytes therefore gives two replacement
    // characters.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Serialises into a single json::Writer, so an instance is meant for one document: call one of the
// public forms, then Take. It writes lists in the order it finds them; sorting is the job of
// CanonicalJSON. The method names hide the types of the same name inside the class, which is why
// parameters are spelled pricing::Rule, pricing::Date and so on.
class CanonicalWriter {
 public:
  std::string Take() { return w_.Take(); }

  void Catalog(const pricing::Catalog& c) {
    w_.BeginObject();
    w_.Key("price_list");
    PriceList(c.price_list);
    w_.Key("items").BeginArray();
    for (const auto& i : c.items) Item(i);
    w_.EndArray();
    w_.Key("rules").BeginArray();
    for (const auto& r : c.rules) Rule(r);
    w_.EndArray();
    w_.EndObject();
  }
  // The stored JSON of a rule body and of list settings are these same forms.
  void RuleOnly(const pricing::Rule& r) { Rule(r); }
  void SettingsOnly(const ListSettings& s) { Settings(s); }

 private:
  void Str(std::string_view key, std::string_view v) { w_.Key(key).String(Sanitize(v)); }
  // An empty text and a missing one are the same to the hash, as neither leaves a trace in the
  // bytes.
  void StrO(std::string_view key, std::string_view v) {
    if (!v.empty()) Str(key, v);
  }
  void Int(std::string_view key, int64_t v) { w_.Key(key).Int(v); }
  // Unlike an empty text, a set 0 is content: it is written and gives other bytes than an unset
  // value.
  void IntO(std::string_view key, const std::optional<int64_t>& v) {
    if (v) Int(key, *v);
  }
  void CentsO(std::string_view key, const std::optional<Cents>& v) {
    if (v) Int(key, v->value());
  }
  void Date(std::string_view key, pricing::Date d) {
    w_.Key(key);
    WriteDate(w_, d);
  }
  // Always gives an array, [] when empty, whereas ListO drops the key. The entries keep their
  // given order, so reordering them changes the hash.
  void List(std::string_view key, const std::vector<std::string>& v) {
    w_.Key(key).BeginArray();
    for (const auto& s : v) w_.String(Sanitize(s));
    w_.EndArray();
  }
  void ListO(std::string_view key, const std::vector<std::string>& v) {
    if (!v.empty()) List(key, v);
  }
  void StrMapO(std::string_view key, const std::map<std::string, std::string>& m) {
    if (m.empty()) return;
    w_.Key(key).BeginObject();
    for (const auto& [k, v] : SanitizedKeys(m)) w_.Key(k).String(v);
    w_.EndObject();
  }
  template <class V>
  static std::vector<std::pair<std::string, V>> SanitizedKeys(const std::map<std::string, V>& m) {
    // Keys keep the byte order of their stored form.
    std::vector<std::pair<std::string, V>> out;
    // The result is a vector because a map would sort the cleaned keys again and merge any that
    // had become equal.
    for (const auto& [k, v] : m) out.emplace_back(Sanitize(k), v);
    return out;
  }
  void Deposit(const DepositPolicy& d) {
    w_.BeginObject();
    IntO("percent_bp", d.percent_bp);
    CentsO("amount_cents", d.amount_cents);
    w_.EndObject();
  }
  void Range(const DateRange& r) {
    w_.BeginObject();
    Date("from", r.from);
    Date("to", r.to);
    w_.EndObject();
  }

  // Bands, and the ranges inside a period, are written in the order they hold in the list.
  // CanonicalJSON sorts only the periods here, so swapping two bands counts as a change of
  // content.
  void PriceList(const pricing::PriceList& p) {
    w_.BeginObject();
    Str("id", p.id);
    Str("code", p.code);
    Date("valid_from", p.valid_from);
    Date("valid_to", p.valid_to);
    List("contract_types", p.contract_types);
    w_.Key("settings");
    Settings(p.settings);
    w_.Key("periods").BeginArray();
    for (const auto& per : p.periods) {
      w_.BeginObject();
      Str("code", per.code);
      Str("kind", per.kind);
      w_.Key("ranges").BeginArray();
      for (const auto& r : per.ranges) Range(r);
      w_.EndArray();
      w_.EndObject();
    }
    w_.EndArray();
    w_.Key("bands").BeginArray();
    for (const auto& b : p.bands) {
      w_.BeginObject();
      Str("code", b.code);
      IntO("max_cm", b.max_cm);
      StrO("category", b.category);
      w_.EndObject();
    }
    w_.EndArray();
    w_.EndObject();
  }

  // Optional settings are written only when set, so a list that doesn't use one has the same bytes
  // as if the setting didn't exist. Making one of them unconditional would change the hash of
  // lists that leave it unset.
  void Settings(const ListSettings& s) {
    w_.BeginObject();
    Str("dimension_source", s.dimension_source);
    w_.Key("length_rounding").BeginObject();
    Int("step_cm", s.length_rounding.step_cm);
    Str("mode", s.length_rounding.mode);
    w_.EndObject();
    if (s.min_beam_ratio) {
      w_.Key("min_beam_ratio").BeginObject();
      Int("num", s.min_beam_ratio->num);
      Int("den", s.min_beam_ratio->den);
      w_.EndObject();
    }
    StrMapO("split", s.split);
    StrMapO("rounding", s.rounding);
    if (!s.deposits.empty()) {
      w_.Key("deposits").BeginObject();
      for (const auto& [k, v] : SanitizedKeys(s.deposits)) {
        w_.Key(k);
        Deposit(v);
      }
      w_.EndObject();
    }
    if (s.season_window) {
      w_.Key("season_window");
      Range(*s.season_window);
    }
    StrMapO("primary_items", s.primary_items);
    // Written only when true; a list with the flag off carries no member for it, not false.
    if (s.publish_matrix) w_.Key("publish_matrix").Bool(true);
    w_.EndObject();
  }

  // Both flags are written whatever their value, unlike publish_matrix, so switching an item
  // between active and inactive changes the bytes by the value alone.
  void Item(const pricing::Item& i) {
    w_.BeginObject();
    Str("id", i.id);
    Str("code", i.code);
    Str("item_type", i.item_type);
    Str("unit", i.unit);
    Int("vat_rate_bp", i.vat_rate_bp);
    StrO("vat_nature", i.vat_nature);
    w_.Key("price_includes_vat").Bool(i.price_includes_vat);
    StrO("revenue_class", i.revenue_class);
    StrO("external_code", i.external_code);
    w_.Key("active").Bool(i.active);
    w_.EndObject();
  }

  // Fields that apply only to some rules are left out when unset, while the conditions, effect and
  // scope objects always appear, as {} if nothing in them is set. Inactive rules are written too,
  // so editing one changes the hash.
  void Rule(const pricing::Rule& r) {
    w_.BeginObject();
    Str("id", r.id);
    Int("seq", r.seq);
    Str("stage", r.stage);
    Str("name", r.name);
    w_.Key("active").Bool(r.active);
    Int("priority", r.priority);
    w_.Key("stackable").Bool(r.stackable);
    StrO("item_id", r.item_id);
    StrO("basis", r.basis);
    StrO("unit", r.unit);
    CentsO("amount_cents", r.amount_cents);
    CentsO("unit_cents", r.unit_cents);
    if (!r.amounts.empty()) {
      w_.Key("amounts").BeginObject();
      // Amounts are written under their key even when 0, and in the byte order of the map's keys.
      for (const auto& [k, v] : SanitizedKeys(r.amounts)) w_.Key(k).Int(v.value());
      w_.EndObject();
    }
    if (!r.includes.empty()) {
      w_.Key("includes").BeginArray();
      for (const auto& inc : r.includes) {
        w_.BeginObject();
        Str("item_id", inc.item_id);
        Int("qty_milli", inc.qty.value());
        w_.EndObject();
      }
      w_.EndArray();
    }
    ListO("target_item_ids", r.target_item_ids);
    ListO("target_item_types", r.target_item_types);
    const auto& c = r.conditions;
    w_.Key("conditions").BeginObject();
    ListO("hull_types", c.hull_types);
    IntO("overhang_min_cm", c.overhang_min_cm);
    IntO("min_nights", c.min_nights);
    IntO("max_nights", c.max_nights);
    IntO("lead_min_days", c.lead_min_days);
    IntO("lead_max_days", c.lead_max_days);
    w_.EndObject();
    w_.Key("effect").BeginObject();
    IntO("percent_bp", r.effect.percent_bp);
    CentsO("amount_cents", r.effect.amount_cents);
    w_.EndObject();
    StrO("discount_kind", r.discount_kind);
    StrO("promo_code", r.promo_code);
    const auto& s = r.scope;
    w_.Key("scope").BeginObject();
    ListO("contract_types", s.contract_types);
    ListO("categories", s.categories);
    ListO("group_ids", s.group_ids);
    ListO("channels", s.channels);
    ListO("customer_categories", s.customer_categories);
    ListO("periods", s.periods);
    ListO("time_bands", s.time_bands);
    w_.EndObject();
    w_.EndObject();
  }

  json::Writer w_;
};

}  // namespace

// Sorts a copy, so the caller's catalogue keeps its order. Periods are compared by code alone and
// the sort is stable, so two periods with an equal code would stay in load order; the result is
// independent of that order only if the codes differ.
std::string CanonicalJSON(const Catalog& cat) {
  Catalog c = cat;
  std::stable_sort(c.price_list.periods.begin(), c.price_list.periods.end(),
                   [](const RatePeriod& a, const RatePeriod& b) { return a.code < b.code; });
  // The id settles equal codes, so items sharing a code still get a fixed place.
  std::stable_sort(c.items.begin(), c.items.end(), [](const pricing::Item& a, const pricing::Item& b) {
    if (a.code != b.code) return a.code < b.code;
    return a.id < b.id;
  });
  // Stages are compared as text, which fixes an order for the bytes and says nothing about the
  // order in which stages are applied. Within a stage seq decides, then id.
  std::stable_sort(c.rules.begin(), c.rules.end(), [](const pricing::Rule& a, const pricing::Rule& b) {
    if (a.stage != b.stage) return a.stage < b.stage;
    if (a.seq != b.seq) return a.seq < b.seq;
    return a.id < b.id;
  });
  CanonicalWriter w;
  w.Catalog(c);
  return w.Take();
}

// Goes through the same code as the catalogue, so a change to the private Rule method alters both
// this JSON and the catalogue hash.
std::string ToJSON(const Rule& rule) {
  CanonicalWriter w;
  w.RuleOnly(rule);
  return w.Take();
}

std::string ToJSON(const ListSettings& settings) {
  CanonicalWriter w;
  w.SettingsOnly(settings);
  return w.Take();
}

// Hashes the canonical bytes with SHA-256 and returns lower-case hex: 32 bytes become 64
// characters. Two catalogues that differ only in the order of items or rules with distinct ids
// give the same text.
std::string CatalogHash(const Catalog& cat) {
  std::string bytes = CanonicalJSON(cat);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest returns 1 on success. Anything else throws, as the digest buffer would otherwise be
  // read without having been filled.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr) != 1) {
    throw Panic("pricing: sha-256 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    // The high half of the byte comes first: 0xAF becomes "a" and then "f". The bytes are
    // unsigned, so both indexes stay within 0 to 15.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

}  // namespace vorlo::pricing
