/*
 * Prepares price-list documents and brings catalogue items and lists into the marina in a way that
 * can be repeated after a stopped run. Items and lists are both looked up by code before anything
 * is created, so the stored records decide what is left to do and no state is kept here. A list
 * passes through create, save and activate in that order, each step handing its version to the
 * next. Errors gain the caller's text, which tells the failing step.
 */
#include "demo/seed_lists.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/components.h"
#include "store/catalog.h"
#include "store/db/db.h"
#include "store/db/errors.h"

namespace vorlo::demo {
pricing::ListSettings seedListSettings(std::string_view rounding) {
  pricing::ListSettings s;
  s.dimension_source = "vessel";
  s.length_rounding = pricing::LengthRounding{.step_cm = 10, .mode = "up"};
  s.min_beam_ratio = pricing::Ratio{.num = 1, .den = 3};
  s.split = {{"*", "pro_rata_daily"}};
  s.rounding = {{"*", std::string(rounding)}};
  s.publish_matrix = false;
  return s;
}

pricelist::SaveRequest seedTwoYearList(std::string_view prefix, int year, pricelist::I18nText name,
                                       std::string_view rounding) {
  pricelist::SaveRequest doc;
  doc.code = fmt::format("{}-{}", prefix, year);
  doc.name = std::move(name);
  doc.valid_from = calendar::Date::FromCivil(year, 1, 1);
  // The last day belongs to the following year: 2025 gives 1 January 2025 to 31 December 2026.
  doc.valid_to = calendar::Date::FromCivil(year + 1, 12, 31);
  doc.settings = seedListSettings(rounding);
  return doc;
}

std::string seedIDOf(const std::map<std::string, std::string>& ids, std::string_view code) {
  auto it = ids.find(std::string(code));
  return it == ids.end() ? std::string() : it->second;
}

std::string seedItemByCode(const Context& ctx, app::App& a, const store::MarinaScope& scope,
                           std::string_view code, std::string_view wrap,
                           const std::function<std::string()>& make, bool* created) {
  // Cleared first, so the flag reads false even when the look-up or `make` throws.
  if (created) *created = false;
  try {
    return store::ItemByCode(ctx, a.db(), scope, code).id;
  } catch (const Error& e) {
    // Only "not found" leads on to creation; any other store error is passed on, so a failed
    // look-up is not mistaken for a missing item.
    if (!errors::Is(e, store::kErrNotFound)) throw errors::Wrap(wrap, e);
  }
  std::string id = seedWrapped(std::string(wrap), make);
  if (created) *created = true;
  return id;
}

std::optional<pricelist::Document> seedActiveList(const Context& ctx, app::App& a,
                                                  const auth::Principal& p, std::string_view m,
                                                  const pricelist::SaveRequest& doc,
                                                  const std::vector<std::string>& create_types,
                                                  std::string_view wrap) {
  pricelist::Service& lists = *a.components().price_lists;
  std::optional<pricelist::Summary> left;
  for (const pricelist::Summary& s : lists.List(ctx, p, m, {})) {
    if (s.code == doc.code) left = s;
  }
  // Past its draft the list is left untouched, which makes a second run harmless.
  if (left && left->status != "draft") return std::nullopt;
  std::string id;
  int64_t version = 0;
  // A draft left between create and activate is taken up with its current version; `create_types`
  // then plays no part, and the save below supplies the content.
  if (left) {
    id = left->id;
    version = left->version;
  } else {
    pricelist::Document created = seedWrapped(std::string(wrap), [&] {
      return lists.Create(ctx, p, m,
                          pricelist::CreateInput{.code = doc.code,
                                                 .name = doc.name,
                                                 .valid_from = doc.valid_from,
                                                 .valid_to = doc.valid_to,
                                                 .contract_types = create_types});
    });
    id = created.id;
    version = created.version;
  }
  pricelist::SaveResult saved = seedWrapped(
      fmt::format("{} save", wrap), [&] { return lists.Save(ctx, p, m, id, version, doc); });
  // Activation must use the version returned by the save, since the one held before it may be out
  // of date.
  return seedWrapped(fmt::format("{} activate", wrap), [&] {
    return lists.Activate(ctx, &p, m, id, saved.document.version, calendar::Date()).document;
  });
}

}  // namespace vorlo::demo
