// The office desk's views of online bookings: the list line, the full detail and the card
// payment state, from the booking service's records.
#pragma once

#include <map>
#include <string>

#include "domain/booking/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::OnlineBookingSummary OnlineSummaryView(const booking::Summary& s);
// `names` maps user ids to names; an id it lacks gives an empty name.
api::OnlineBookingDetail OnlineDetailView(const booking::Detail& d,
                                          const std::map<std::string, std::string>& names);
api::OnlinePaymentState OnlinePaymentView(const booking::PaymentState& p);
// The user ids a detail names, in order: its approver, then each document's verifier.
std::vector<std::string> OnlineDetailUserIDs(const booking::Detail& d);

}  // namespace vorlo::http::view
