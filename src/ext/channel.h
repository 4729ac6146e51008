// Booking channel drivers: outside sales channels that take berth reservations. The records
// belong to the channel service and are completed where it defines them. The operations that
// reach the channel find the connection's credentials in the context.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "ext/http_fwd.h"

namespace vorlo::ext {

struct ChannelAck;
struct ChannelCapabilities;
struct ChannelReservation;
struct ChannelAvailability;
struct ChannelRates;

class BookingChannel {
 public:
  virtual ~BookingChannel() = default;
  virtual void Acknowledge(const Context& ctx, const ChannelAck& ack) = 0;
  virtual ChannelCapabilities Capabilities() const = 0;
  virtual std::string Code() const = 0;
  virtual std::vector<ChannelReservation> ParseWebhook(http::server::Request& request,
                                                       std::string_view webhook_secret,
                                                       Time now) = 0;
  // The reservations after `cursor`, and the cursor after the last one returned.
  virtual std::pair<std::vector<ChannelReservation>, std::string> PullReservations(
      const Context& ctx, std::string_view cursor) = 0;
  virtual void PushAvailability(const Context& ctx, const ChannelAvailability& availability) = 0;
  virtual void PushRates(const Context& ctx, const ChannelRates& rates) = 0;
};

}  // namespace vorlo::ext
