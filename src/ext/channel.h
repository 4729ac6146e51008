// Booking channel drivers: outside sales channels that take berth reservations. The records
// belong to the channel service and are completed where it defines them. The operations that
// reach the channel find the connection's credentials in the context.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "ext/http_fwd.h"

namespace vorlo::ext {

// What a driver offers; the system calls an operation only when its flag is set (the
// credentials test pushes an empty availability when the driver cannot pull).
struct ChannelCapabilities {
  bool push = false;
  bool pull = false;
  bool webhook = false;
  bool ack = false;
};

struct ChannelGuest {
  std::string first_name;
  std::string last_name;
  std::string email;
  std::string phone;
  std::string country;  // two letters; anything else is dropped
  std::string locale;   // "en" books in English, anything else in Italian
};

// One reservation message. The event id (1 to 128 bytes) makes a redelivery a duplicate; the
// external reference (1 to 128 bytes) ties a cancellation or modification to its reservation.
struct ChannelReservation {
  std::string event_id;
  std::string external_ref;
  std::string kind;  // "new", "cancel" or "modify", exactly
  std::string marina_ref;  // carried for drivers; the receiving connection names the marina
  std::string category_code;
  std::string arrival;    // YYYY-MM-DD, first night
  std::string departure;  // YYYY-MM-DD
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  int64_t draft_cm = 0;  // 0: unknown
  std::string hull_type;  // empty counts as "other"
  ChannelGuest guest;
  int64_t amount_cents = 0;  // hashed, never used as the price
  std::string currency;
  bool paid_to_channel = false;
  Time received_at{};
};

struct ChannelNight {
  std::string night;  // YYYY-MM-DD
  bool available = false;
  int64_t units = 0;
  int64_t cents = 0;  // 0 in an availability push, and for a night that could not be priced
};

struct ChannelCategory {
  std::string code;  // the channel's category code
  std::vector<ChannelNight> nights;
};

struct ChannelAvailability {
  std::string marina_ref;
  std::vector<ChannelCategory> categories;
};

// One-night prices for the reference vessel.
struct ChannelRates {
  std::string marina_ref;
  std::string currency;
  int64_t ref_loa_cm = 0;
  int64_t ref_beam_cm = 0;
  std::vector<ChannelCategory> categories;
};

// The outcome of one applied message.
struct ChannelAck {
  std::string external_ref;
  std::string event_id;
  std::string outcome;    // "accepted" or "rejected"
  std::string reference;  // the booking reference of a booked new reservation
  std::string reason;  // "no_space", "rules", "unmapped_category", "modify_unsupported", "invalid"
};

// The connection's decrypted credentials travel with the context of the driver calls.
Context WithChannelCredentials(const Context& ctx, std::map<std::string, std::string> creds);
// The credentials attached to the context; an empty map when none are.
std::map<std::string, std::string> ChannelCredentials(const Context& ctx);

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
