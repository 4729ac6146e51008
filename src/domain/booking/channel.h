// Channel bookings: a reservation from a booking channel becomes an ordinary online transit of
// channel "external", on the berths and quotas the marina opened to channels, made in the
// channel's name ("system", "channel:" + code). A refusal is a result, never an error; errors
// are failures of the store, the search, pricing and the contract service.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "calendar/date.h"
#include "domain/booking/service.h"
#include "domain/contract/online.h"
#include "domain/occupancy/search.h"
#include "store/inquiries.h"

namespace vorlo::booking {

// The plan made outside the transaction: a placement and its price, or a reject reason
// ("invalid", "rules", "unmapped_category", "no_space", tested in that order).
struct ChannelPlan {
  std::string reject_reason;
  occupancy::Solution solution;
  std::shared_ptr<const contract::OnlinePrice> price;
};

struct ChannelBookingInput {
  std::string channel_code;
  std::string external_ref;
  std::string category;  // a marina category, already translated
  calendar::Date arrival;
  calendar::Date departure;
  booking::Vessel vessel;
  CustomerDetails guest;
  int64_t amount_cents = 0;  // the channel's amount; never the price
  bool paid_to_channel = false;
  std::shared_ptr<const ChannelPlan> plan;  // none: planned inside the creation
};

struct ChannelBookingResult {
  bool booked = false;
  std::string contract_id;
  std::string reference;
  std::string reject_reason;
  std::string inquiry_id;  // the anonymous inquiry of a reservation refused for lack of space
};

// One night of one category for the pushes.
struct ChannelNight {
  calendar::Date night;
  int64_t units = 0;  // distinct berths or areas that take the vessel that night
  int64_t cents = 0;  // the one-night total; 0 unless priced
};

// The anonymous inquiry of a channel reservation refused for lack of space.
store::Inquiry ChannelNoSpaceInquiry(const store::MarinaScope& scope, const Vessel& v,
                                     calendar::Date arrival, calendar::Date departure);

// Changes made for a channel: no principal, the system actor "channel:" + code.
inline contract::Who ChannelWho(std::string_view channel_code) {
  return contract::Who{std::nullopt, audit::Actor{"system", "channel:" + std::string(channel_code)}};
}

}  // namespace vorlo::booking
