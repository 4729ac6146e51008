// The catalogue's views: pricing settings, revenue classes, items, berth categories and the
// customer-category counts as API records. Pure functions, safe on any thread.
#pragma once

#include <string>
#include <vector>

#include "domain/catalog/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::PricingSettings PricingSettings(const catalog::Settings& s);
api::I18nText I18nText(const catalog::I18nText& t);
api::I18nTextOptional I18nTextOptional(const catalog::I18nTextOptional& t);
api::RevenueClass RevenueClass(const catalog::RevenueClass& c);
std::vector<api::RevenueClass> RevenueClasses(const std::vector<catalog::RevenueClass>& cs);
api::Item Item(const catalog::Item& i);
// next_cursor is null on the last page (empty cursor).
api::ItemPage ItemPage(const std::vector<catalog::Item>& items, const std::string& next_cursor);
api::BerthCategory BerthCategory(const catalog::BerthCategory& c);
api::BerthCategoryList BerthCategories(const catalog::CategoryList& list);
std::vector<api::BerthCategory> BerthCategorySync(const std::vector<catalog::BerthCategory>& cs);
api::CustomerCategoryCountList CustomerCategoryCounts(const catalog::CustomerCategoryCounts& c);

// Request texts into the catalogue's form; an absent description has both texts empty.
catalog::I18nText I18nTextIn(const api::I18nText& t);
catalog::I18nTextOptional I18nTextOptionalIn(const std::optional<api::I18nTextOptional>& t);

}  // namespace vorlo::http::view
