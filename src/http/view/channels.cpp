/*
 * Turns booking channels and the reservations received through them into API records. Credentials
 * and the webhook secret appear only as flags that say whether they are set. Values that do not
 * apply are left absent.
 */
#include "http/view/channels.h"

#include "http/view/contracts.h"

namespace vorlo::http::view {

api::BookingChannel BookingChannel(std::string_view code, const ext::ChannelCapabilities& caps,
                                   const std::optional<channel::Connection>& connection) {
  api::BookingChannel out;
  out.code = std::string(code);
  out.capabilities.push = caps.push;
  out.capabilities.pull = caps.pull;
  out.capabilities.webhook = caps.webhook;
  out.capabilities.ack = caps.ack;
  // A channel without a connection still shows its code and capabilities.
  if (connection) {
    const channel::Connection& c = *connection;
    api::BookingChannelConnection v;
    v.enabled = c.enabled;
    v.push_enabled = c.push_enabled;
    v.category_map = std::map<std::string, std::string>(c.category_map.begin(),
                                                        c.category_map.end());
    v.has_credentials = c.has_credentials;
    v.has_webhook_secret = c.has_webhook_secret;
    v.webhook_url = c.webhook_url;
    // A default Time stands for never, so it is left out and not sent as a date in 1970.
    if (c.last_push_at != Time{}) v.last_push_at = c.last_push_at;
    if (c.last_pull_at != Time{}) v.last_pull_at = c.last_pull_at;
    if (!c.last_error.empty()) v.last_error = c.last_error;
    v.version = c.version;
    out.connection = std::move(v);
  }
  return out;
}

api::ChannelReservation ChannelReservation(const channel::Reservation& r) {
  api::ChannelReservation out;
  out.id = r.id;
  out.channel_code = r.channel_code;
  out.external_ref = r.external_ref;
  out.status = api::ChannelReservationStatus(r.status);
  if (!r.reject_reason.empty()) out.reject_reason = api::ChannelReservationRejectReason(r.reject_reason);
  // The brief takes a pointer, so the address of the contract inside the optional is passed. It is
  // absent when no contract was loaded, even for a booked reservation.
  if (r.transit) out.transit = ContractBrief(&*r.transit);
  out.created_at = r.created_at;
  return out;
}

}  // namespace vorlo::http::view
