// Views of online booking shared by the public booking pages and the office's desk.
#pragma once

#include <optional>
#include <vector>

#include "domain/onlineconf/onlineconf.h"
#include "http/api/records.h"

namespace vorlo::http::view {

// A long two-language text: `it` as stored, `en` left out when empty.
api::BookingI18nText BookingI18nTextOf(const onlineconf::LongText& t);
// None when every member is empty; otherwise each empty text left out.
std::optional<api::ArrivalInfo> ArrivalInfoOf(const onlineconf::ArrivalInfo& a);
// The stay rules, the required fields and the cancellation tiers of the settings, in order.
api::BookingRules BookingRulesOf(const onlineconf::Settings& s);
api::BookingRequiredFields RequiredFieldsOf(const onlineconf::RequiredFields& f);
// Of the settings or of a booking's policy snapshot: any tier with the two members.
template <class Tier>
std::vector<api::CancellationTier> CancellationTiersOf(const std::vector<Tier>& tiers) {
  std::vector<api::CancellationTier> out;
  for (const Tier& t : tiers) {
    out.push_back(api::CancellationTier{.min_days_before = t.min_days_before,
                                        .refund_bp = t.refund_bp});
  }
  return out;
}

}  // namespace vorlo::http::view
