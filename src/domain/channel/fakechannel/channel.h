// The development booking channel: an in-memory driver that hands out reservations injected
// from within the process, records what is pushed and acknowledged to it, can be told to fail,
// and accepts webhooks signed with "Vorlo-Channel-Signature: t=<unix seconds>,v1=<hex>", the
// HMAC-SHA-256 under the connection's webhook secret of the time, "." and the exact body.
// Registered only in development with the fake-channel switch. Thread-safe: every operation
// holds the lock for its whole duration.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "ext/channel.h"

namespace vorlo::channel::fakechannel {

inline constexpr Sentinel kErrBadCursor{"fakechannel: bad cursor"};
inline constexpr std::string_view kSignatureHeader = "Vorlo-Channel-Signature";
// The largest webhook body accepted (256 KiB).
inline constexpr size_t kMaxWebhookBody = 262144;
// How far a signing time may lie from now, either way.
inline constexpr int64_t kSignatureToleranceSeconds = 300;

class Channel final : public ext::BookingChannel {
 public:
  Channel(std::string code, size_t max_batch);

  void Acknowledge(const Context& ctx, const ext::ChannelAck& ack) override;
  ext::ChannelCapabilities Capabilities() const override;
  std::string Code() const override;
  std::vector<ext::ChannelReservation> ParseWebhook(http::server::Request& request,
                                                    std::string_view webhook_secret,
                                                    Time now) override;
  // The cursor is the decimal index of the next reservation; empty is 0.
  std::pair<std::vector<ext::ChannelReservation>, std::string> PullReservations(
      const Context& ctx, std::string_view cursor) override;
  void PushAvailability(const Context& ctx, const ext::ChannelAvailability& a) override;
  void PushRates(const Context& ctx, const ext::ChannelRates& r) override;

  void Inject(const std::vector<ext::ChannelReservation>& reservations);
  // While set, pushes (resp. acknowledgements) fail with it and record nothing; none clears.
  void FailPush(std::optional<Error> err);
  void FailAcknowledge(std::optional<Error> err);
  std::pair<std::vector<ext::ChannelAvailability>, std::vector<ext::ChannelRates>> Pushed() const;
  std::vector<ext::ChannelAck> Acks() const;
  int64_t Pulls() const;

  // The header value for `body` signed at `at`.
  static std::string Sign(std::string_view secret, std::string_view body, Time at);
  static bool Verify(std::string_view secret, std::string_view header, std::string_view body,
                     Time now);

 private:
  mutable std::mutex mu_;
  std::vector<ext::ChannelReservation> queue_;
  std::vector<ext::ChannelAvailability> avail_;
  std::vector<ext::ChannelRates> rates_;
  std::vector<ext::ChannelAck> acks_;
  std::optional<Error> ack_err_;
  std::optional<Error> push_err_;
  int64_t pulls_ = 0;
  std::string code_;
  size_t max_batch_;
};

}  // namespace vorlo::channel::fakechannel
