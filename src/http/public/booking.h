// The public booking flow of a marina's booking pages and widget: configuration, availability,
// quote, the held booking, the guest's details and documents, the payment start and the status
// read of the return page. The guest is known only by the tokens of the request headers, which
// go unread to the booking service; every refusal of marina, booking or token comes back from
// it as one "link invalid".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/booking/service.h"
#include "http/api/records.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::http::publicapi {

// The file name of an uploaded document that came without one.
inline constexpr std::string_view kBookingDocumentName = "documento";

// Sets, replacing what is there, the three headers of every booking answer: nothing is kept,
// named to a third party or indexed.
void BkHeaders(server::ResponseWriter& w);
// None for the zero time.
std::optional<Time> BkTime(Time t);
// The calendar date of a booking member; a booking RulesError (member, "invalid") otherwise.
calendar::Date BkDate(std::string_view text, std::string_view member);

api::BookingConfig BkConfig(const booking::Config& c);
api::BookingAvailability BkAvailability(const booking::Availability& a);
api::BookingQuote BkQuote(const booking::Quote& q);
std::vector<api::BookingDocument> BkDocuments(const std::vector<booking::Document>& docs);
api::Booking BkBooking(const booking::Booking& b);

// Sixteen hexadecimal characters standing for the client's network (its /24 for IPv4, its /48
// for IPv6) without naming the client; empty without a valid client address.
std::string ClientKey(const Context& ctx);
// The client address in text form (IPv4 dotted, IPv6 compressed), empty without one.
std::string RemoteIP(const Context& ctx);
// SHA-256 hex of the compact encoding of the decoded creation: bodies that differ only in
// member order or white space hash alike.
std::string BodyHash(const api::BookingCreate& body);

}  // namespace vorlo::http::publicapi
