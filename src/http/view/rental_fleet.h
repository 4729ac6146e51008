// The rental fleet views: units, skippers, formulas, extras, settings and quote options as API
// records. Pure conversions; safe on any thread.
#pragma once

#include <map>
#include <string>

#include "domain/rental/fleet/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

// A stored label object as bilingual text: "it" always, "en" only when not empty.
api::I18nText RentalI18n(const std::map<std::string, std::string>& label);
// The reverse, for what a request sends: "it" always, "en" only when given and not empty.
std::map<std::string, std::string> RentalLabel(const api::I18nText& text);

api::RentalUnit RentalUnit(const rental::fleet::UnitView& v);
api::RentalSkipper RentalSkipper(const rental::fleet::SkipperView& v);
api::RentalFormula RentalFormula(const store::RentalFormula& f);
api::RentalExtra RentalExtra(const rental::fleet::ExtraView& e);
api::RentalSettings RentalSettings(const rental::fleet::Settings& s);
api::RentalQuoteOption RentalQuoteOption(const rental::fleet::QuoteOption& o);
api::RentalPriceLine RentalPriceLine(const pricing::RentalLine& l);

}  // namespace vorlo::http::view
