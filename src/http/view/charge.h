// The charge views: a charge as a list row and as its full detail, the page of charges, the
// billing settings in both directions and the opening-balance imports. Pure functions: they
// never fail and never read the database.
#pragma once

#include <string>
#include <vector>

#include "domain/charge/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

// A charge in row form: no lists, corrects_charge as a bare reference.
api::Charge ChargeRow(const charge::Row& r);
std::vector<api::ChargeLine> ChargeLines(const std::vector<store::ChargeLine>& lines);
// A charge in detail form: every list present, the VAT summary from the lines.
api::Charge ChargeDetail(const charge::Detail& d);
api::ChargePage ChargePage(const std::vector<charge::Row>& rows, const std::string& next_cursor);
// The settings with the caller's available fiscal driver codes, unchanged.
api::BillingSettings BillingSettings(const charge::Settings& s,
                                     const std::vector<std::string>& fiscal_drivers);
charge::SettingsInput BillingSettingsIn(const std::vector<std::string>& fiscal_drivers,
                                        const api::BillingSettingsInput& in);
api::ChargeImport ChargeImport(const store::ChargeImport& i);
api::ChargeImportPage ChargeImportPage(const std::vector<store::ChargeImport>& imports,
                                       const std::string& next_cursor);

}  // namespace vorlo::http::view
