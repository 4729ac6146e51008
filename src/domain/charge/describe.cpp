// Localised descriptions of charges and their lines.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/charge/service.h"
#include "store/catalog.h"
#include "store/db/errors.h"
#include "store/organizations.h"

namespace vorlo::charge {
namespace {

// One description in two languages, looked up by key. An empty English text makes Describe use the
// Italian one.
struct Template {
  std::string_view key;
  std::string_view it;
  std::string_view en;
};

// Searched from top to bottom by exact key, so keys must be unique to be reachable. A text may use
// either placeholder, both or none, and a new placeholder would also need a branch in Fill.
constexpr Template kTemplates[] = {
    {"installment", "Rata {seq} \u2013 contratto {code}", "Instalment {seq} \u2013 contract {code}"},
    {"trueup", "Conguaglio contratto {code}", "True-up of contract {code}"},
    {"transit", "Transito {code}", "Transit {code}"},
    {"adjustment", "Rettifica di {code}", "Adjustment of {code}"},
    {"termination", "Chiusura anticipata contratto {code}", "Early termination of contract {code}"},
    {"holder_management_fee", "Canone di gestione \u2013 rata {seq}",
     "Management fee \u2013 instalment {seq}"},
    {"holder_common_advance", "Oneri condominiali, acconto \u2013 rata {seq}",
     "Common charges, advance \u2013 instalment {seq}"},
    {"holder_common_balance", "Oneri condominiali, conguaglio \u2013 rata {seq}",
     "Common charges, balance \u2013 instalment {seq}"},
    {"holder_transfer_fee", "Diritto di subentro", "Transfer fee"},
    {"opening_balance", "Saldo di apertura {code}", "Opening balance {code}"},
    {"replace", "Sostituisce {code}", "Replaces {code}"},
    {"reversal", "Storno di {code}", "Reversal of {code}"},
    {"counter_sale", "Vendita al banco: {code}", "Counter sale: {code}"},
};

// Replaces the placeholders in one left-to-right pass, so that a code containing "{seq}" is
// never expanded again.
std::string Fill(std::string_view tpl, std::string_view code, std::string_view seq) {
  std::string out;
  for (size_t i = 0; i < tpl.size();) {
    // Near the end of the text substr returns a shorter piece, which simply fails to match; it
    // cannot throw because i stays below the size.
    if (tpl.substr(i, 6) == "{code}") {
      out += code;
      i += 6;
    } else if (tpl.substr(i, 5) == "{seq}") {
      out += seq;
      i += 5;
    } else {
      // Other characters, unknown braces included, are copied byte by byte, which leaves
      // multi-byte UTF-8 characters intact.
      out += tpl[i++];
    }
  }
  return out;
}

}  // namespace

// Reduces the marina's default locale to one of the two languages the templates have, so callers
// need handle no other value. "en-GB" is lowered to "en-gb" and cut to "en"; "de" or an empty
// locale gives "it".
std::string MarinaLocale(const Context& ctx, store::Runner& r, const store::MarinaScope& scope) {
  std::string loc;
  try {
    loc = store::GetMarina(ctx, r, scope).default_locale;
  } catch (const Error& err) {
    // A marina that is not found still gets Italian texts; other store errors go on to the caller.
    if (!errors::Is(err, store::kErrNotFound)) throw;
    return "it";
  }
  std::transform(loc.begin(), loc.end(), loc.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Both separators are accepted, as in "en-US" and "en_US". A separator in first place is not
  // cut, and such a value falls through to Italian.
  size_t cut = loc.find_first_of("-_");
  if (cut != std::string::npos && cut > 0) loc.resize(cut);
  return loc == "en" ? "en" : "it";
}

// Builds the text for a template key in the marina's language, reading the marina on every call.
// An unknown key gives an empty string rather than an error, so the caller has to cope with that.
std::string Describe(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     std::string_view key, std::string_view code, int64_t seq) {
  std::string loc = MarinaLocale(ctx, r, scope);
  for (const Template& t : kTemplates) {
    if (t.key != key) continue;
    std::string_view tpl = loc == "en" && !t.en.empty() ? t.en : t.it;
    return Fill(tpl, code, std::to_string(seq));
  }
  return {};
}

// Picks a display name from the item's JSON object of names by language: the asked locale first,
// then Italian, then the item code. With {"it":"Ormeggio"} and locale "en" the result is
// "Ormeggio".
std::string ItemNameIn(const store::Item& item, std::string_view locale) {
  try {
    nlohmann::ordered_json j = json::Parse(item.name.bytes());
    if (!j.is_object()) return item.code;
    for (std::string_view lang : {locale, std::string_view("it")}) {
      auto it = j.find(std::string(lang));
      if (it != j.end() && it->is_string()) {
        std::string text(TrimSpace(it->get<std::string>()));
        // A blank name counts as missing, so the search moves on to the next language.
        if (!text.empty()) return text;
      }
    }
  } catch (const std::exception&) {
  }
  // Reached when the JSON cannot be parsed or holds no usable name, so a damaged name does not
  // stop a charge from being described.
  return item.code;
}

// An empty id and a class that no longer resolves both give an empty code; any other store error
// is passed on.
std::string RevenueClassCode(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                             std::string_view revenue_class_id) {
  if (revenue_class_id.empty()) return {};
  try {
    return store::GetRevenueClass(ctx, r, scope, revenue_class_id).code;
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) return {};
    throw;
  }
}

}  // namespace vorlo::charge

namespace vorlo::charge {

// Fills in missing descriptions in place and leaves the given ones untouched. The order of choice
// is the item's localised name, then the line's item code, then the fallback, which may itself be
// empty.
void DescribeLines(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   std::vector<LineInput>& lines, std::string_view fallback) {
  std::vector<std::string> ids;
  for (const LineInput& l : lines) {
    // Collecting the ids first lets one query serve all lines. An id may occur more than once
    // here; the map below holds one entry per item.
    if (l.description.empty() && !l.item_id.empty()) ids.push_back(l.item_id);
  }
  bool pending = std::any_of(lines.begin(), lines.end(),
                             [](const LineInput& l) { return l.description.empty(); });
  // When there is nothing to describe, neither the items nor the marina's locale are read.
  if (!pending) return;
  std::map<std::string, store::Item, std::less<>> items;
  if (!ids.empty()) {
    std::vector<store::Item> found;
    try {
      found = store::ItemsByIDs(ctx, r, scope, ids);
    } catch (const Error&) {
      found.clear();  // described by code or fallback instead
    }
    for (store::Item& it : found) {
      // The id is copied out first because the item that owns it is moved into the map in the next
      // step.
      std::string id = it.id;
      items.emplace(std::move(id), std::move(it));
    }
  }
  std::string locale = MarinaLocale(ctx, r, scope);
  for (LineInput& l : lines) {
    if (!l.description.empty()) continue;
    // A line without an item, or whose item was not found, has no entry here and goes on to the
    // code and fallback.
    if (auto it = items.find(l.item_id); it != items.end()) {
      l.description = ItemNameIn(it->second, locale);
    } else if (!l.item_code.empty()) {
      l.description = l.item_code;
    } else {
      l.description = std::string(fallback);
    }
  }
}

// Turns stored charge lines back into plan lines, keeping their order, so that what was already
// charged can be compared by plan key.
std::vector<pricing::chargeplan::ChargedLine> ChargedOf(
    const std::vector<store::ChargeLine>& lines) {
  std::vector<pricing::chargeplan::ChargedLine> out;
  for (const store::ChargeLine& l : lines) {
    // A line without a plan key did not come from a plan and cannot be matched to one, so it is
    // left out and the result may be shorter than the input.
    if (l.plan_key.empty()) continue;
    pricing::chargeplan::Line pl;
    pl.key = l.plan_key;
    pl.item_id = l.item_id;
    pl.item_code = l.item_code;
    pl.description = l.description;
    pl.revenue_class = l.revenue_class_code;
    pl.external_code = l.external_code;
    pl.qty = qty::Milli(l.qty_milli);
    pl.vat_rate_bp = l.vat_rate_bp;
    pl.vat_nature = l.vat_nature;
    pl.price_includes_vat = l.price_includes_vat;
    pl.net = money::Cents(l.net_cents);
    pl.vat = money::Cents(l.vat_cents);
    pl.gross = money::Cents(l.gross_cents);
    pl.service_from = l.service_from;
    pl.service_to = l.service_to;
    // Gross and VAT are passed beside the plan line as well as inside it; both copies come from
    // the same stored amounts and must stay equal.
    out.push_back({l.plan_key, money::Cents(l.gross_cents), money::Cents(l.vat_cents), pl});
  }
  return out;
}

}  // namespace vorlo::charge
