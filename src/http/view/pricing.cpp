/*
 * Turns catalogue records into API records and, in the last two functions, request texts back into
 * the catalogue's form. The catalogue marks a missing text with an empty string where the API
 * record has an optional; PricingText and value_or("") translate between the two. List views run
 * the single-record view over their input through PricingMap, so a record looks the same alone, in
 * a list or on a page.
 */
#include "http/view/pricing.h"

namespace vorlo::http::view {
namespace {

// view.h is left out on purpose: in a unity batch its AddressIn would hide the request record
// of the same name that registry.h declares.
std::optional<std::string> PricingText(const std::string& text) {
  // Only a text of length zero counts as missing; a single space is passed on as it is.
  if (text.empty()) return std::nullopt;
  return text;
}

// Out comes first because it cannot be deduced and the caller must name it; In and F follow from
// the arguments. Order and length are those of the input, and an empty input gives an empty list.
template <class Out, class In, class F>
std::vector<Out> PricingMap(const std::vector<In>& in, F&& view) {
  std::vector<Out> out;
  out.reserve(in.size());
  for (const In& e : in) out.push_back(view(e));
  return out;
}

std::vector<api::CodeCount> CodeCounts(const std::vector<catalog::CodeCount>& in) {
  std::vector<api::CodeCount> out;
  out.reserve(in.size());
  for (const catalog::CodeCount& c : in) out.push_back({.code = c.code, .count = c.count});
  return out;
}

}  // namespace

api::PricingSettings PricingSettings(const catalog::Settings& s) {
  return {.default_price_includes_vat = s.default_price_includes_vat,
          .default_vat_rate_bp = s.default_vat_rate_bp,
          .version = s.version};
}

api::I18nText I18nText(const catalog::I18nText& t) { return {.en = t.en, .it = t.it}; }

// Each language is decided on its own: en "" with it "Posto" gives a record with only the Italian
// text set.
api::I18nTextOptional I18nTextOptional(const catalog::I18nTextOptional& t) {
  return {.en = PricingText(t.en), .it = PricingText(t.it)};
}

// Designated initialisers must follow the declaration order of the API record, so a member added
// there has to be put at the matching place here.
api::RevenueClass RevenueClass(const catalog::RevenueClass& c) {
  return {.archived = c.archived,
          .code = c.code,
          .id = c.id,
          .item_count = c.item_count,
          .name = I18nText(c.name),
          .parent_id = PricingText(c.parent_id),
          .sort_order = c.sort_order,
          .version = c.version};
}

std::vector<api::RevenueClass> RevenueClasses(const std::vector<catalog::RevenueClass>& cs) {
  // The argument is the function above, not the API type of the same name. F is deduced from the
  // bare name, which works only while that function has a single overload.
  return PricingMap<api::RevenueClass>(cs, RevenueClass);
}

api::Item Item(const catalog::Item& i) {
  api::Item out;
  out.active = i.active;
  out.code = i.code;
  out.description = I18nTextOptional(i.description);
  out.external_code = i.external_code;
  out.id = i.id;
  out.item_type = api::ItemType(i.item_type);
  out.name = I18nText(i.name);
  out.online_visible = i.online_visible;
  out.price_includes_vat = i.price_includes_vat;
  out.revenue_class_id = i.revenue_class_id;
  out.sort_order = i.sort_order;
  out.unit = api::ItemUnit(i.unit);
  out.updated_at = i.updated_at;
  // Usage is set only when the catalogue record carries it, so an absent usage stays distinct from
  // a count of zero.
  if (i.usage) out.usage = api::ItemUsage{.price_lists = i.usage->price_lists};
  // The API value is built only from a non-empty text; otherwise the member stays unset. The VAT
  // rate below is copied in either case.
  if (!i.vat_nature.empty()) out.vat_nature = api::VatNature(i.vat_nature);
  out.vat_rate_bp = i.vat_rate_bp;
  out.version = i.version;
  return out;
}

api::ItemPage ItemPage(const std::vector<catalog::Item>& items, const std::string& next_cursor) {
  return {.items = PricingMap<api::Item>(items, Item), .next_cursor = PricingText(next_cursor)};
}

api::BerthCategory BerthCategory(const catalog::BerthCategory& c) {
  api::BerthCategory out;
  for (const std::string& t : c.applies_to) out.applies_to.emplace_back(t);
  out.archived = c.archived;
  out.code = c.code;
  out.id = c.id;
  out.name = I18nText(c.name);
  out.sort_order = c.sort_order;
  out.usage = {.berths = c.usage.berths,
               .dynamic_areas = c.usage.dynamic_areas,
               .land_resources = c.usage.land_resources,
               .rules = c.usage.rules};
  out.version = c.version;
  return out;
}

api::BerthCategoryList BerthCategories(const catalog::CategoryList& list) {
  return {.items = PricingMap<api::BerthCategory>(list.items, BerthCategory),
          .unknown_in_use = CodeCounts(list.unknown_in_use)};
}

std::vector<api::BerthCategory> BerthCategorySync(const std::vector<catalog::BerthCategory>& cs) {
  return PricingMap<api::BerthCategory>(cs, BerthCategory);
}

api::CustomerCategoryCountList CustomerCategoryCounts(const catalog::CustomerCategoryCounts& c) {
  return {.items = CodeCounts(c.items), .uncategorised = c.uncategorised};
}

// The catalogue's record is filled by position, Italian first, while the API record has English
// first. Both are strings, so swapping them would compile and silently exchange the languages.
catalog::I18nText I18nTextIn(const api::I18nText& t) { return {t.it, t.en}; }

// Undoes I18nTextOptional: only it "Posto" gives {"Posto", ""}. After this step a language that
// was absent and one sent as "" can no longer be told apart.
catalog::I18nTextOptional I18nTextOptionalIn(const std::optional<api::I18nTextOptional>& t) {
  if (!t) return {};
  return {t->it.value_or(""), t->en.value_or("")};
}

}  // namespace vorlo::http::view
