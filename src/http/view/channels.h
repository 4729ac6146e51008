// The API views of booking channels: a registered channel with the marina's connection (its
// secrets only as flags), and the reservations received from channels.
#pragma once

#include <optional>
#include <string_view>

#include "domain/channel/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

// The connection is absent without one; times of never are absent, as is an empty last error.
api::BookingChannel BookingChannel(std::string_view code, const ext::ChannelCapabilities& caps,
                                   const std::optional<channel::Connection>& connection);
// A transit brief (id and kind only) when the reservation was booked.
api::ChannelReservation ChannelReservation(const channel::Reservation& r);

}  // namespace vorlo::http::view
