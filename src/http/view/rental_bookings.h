// The rental booking views: bookings, blocks, the planner, the availability search and the day
// board as API records. Pure conversions; safe on any thread.
#pragma once

#include "domain/rental/reservation/service.h"
#include "http/api/records.h"
#include "store/rental_slots.h"

namespace vorlo::http::view {

api::RentalSlotPoint RentalSlotPoint(const rental::slots::Point& p);
api::RentalBookingChargeRef RentalChargeRef(const rental::reservation::ChargeRef& c);
api::RentalBooking RentalBooking(const rental::reservation::BookingView& v);
api::RentalBlock RentalBlock(const store::RentalBlock& b);
api::RentalPlanner RentalPlanner(const rental::reservation::PlannerView& v);
api::RentalAvailability RentalAvailability(const rental::reservation::AvailabilityView& v);
api::RentalDay RentalDay(const rental::reservation::DayView& v);

}  // namespace vorlo::http::view
