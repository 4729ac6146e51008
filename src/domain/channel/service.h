// The channel service links each marina to the booking channels whose drivers the application
// registered: the office's connections (switches, category map, sealed credentials and webhook
// secret), the reservations that arrive by webhook or pull (each message applied once), the
// availability and rate pushes driven by dirty marks, and the event sink "channels" that sets
// those marks. The service never speaks to a platform itself; the drivers do.
//
// Built once and shared by every thread. Its only changing state is the set of pulls and pushes
// running in this process, which guards itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "base/time.h"
#include "crypto/keyring.h"
#include "domain/channel/errors.h"
#include "ext/channel.h"
#include "ext/errors.h"
#include "ext/event.h"
#include "store/channels.h"
#include "store/contracts.h"
#include "store/db/db.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event
namespace vorlo::auth {
struct Principal;
}  // namespace vorlo::auth
namespace vorlo::booking {
class Service;
struct ChannelPlan;
struct ChannelBookingInput;
}  // namespace vorlo::booking

namespace vorlo::channel {

// The reference vessel of the pushes and the number of nights pushed by default.
inline constexpr int64_t kRefLOACm = 1000;
inline constexpr int64_t kRefBeamCm = 350;
inline constexpr int64_t kDefaultPushDays = 365;

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;  // the service writes no events
  log::Logger log;
  std::optional<crypto::KeyRing> keys;  // absent: no secret can be sealed or opened
  const booking::Service* booking = nullptr;
  std::vector<std::shared_ptr<ext::BookingChannel>> channels;  // in registration order
  std::string base_url;
};

// The office's view of a stored connection; the secrets appear only as flags.
struct Connection {
  bool enabled = false;
  bool push_enabled = false;
  std::map<std::string, std::string> category_map;  // empty when the stored map does not decode
  bool has_credentials = false;
  bool has_webhook_secret = false;
  std::string webhook_url;
  Time last_push_at{};
  Time last_pull_at{};
  std::string last_error;
  int64_t version = 0;
};

struct Info {
  std::string code;
  ext::ChannelCapabilities capabilities;
  std::optional<Connection> connection;  // none: the marina has no connection to the channel
};

// What the office saves; an absent secret keeps the stored one.
struct Update {
  bool enabled = false;
  bool push_enabled = false;
  std::optional<std::map<std::string, std::string>> category_map;
  std::optional<std::map<std::string, std::string>> credentials;
  std::optional<std::string> webhook_secret;
};

struct TestResult {
  bool ok = false;
  std::string error_code;
};

struct Reservation {
  std::string id;
  std::string channel_code;
  std::string external_ref;
  std::string status;
  std::string reject_reason;
  std::string contract_id;
  Time created_at{};
  std::optional<store::Contract> transit;  // the booked transit, when it can be read
};

struct ReservationPage {
  std::vector<Reservation> items;
  std::string next_cursor;
};

struct ReservationFilter {
  std::string channel;
  std::string status;
  std::string cursor;
  int64_t limit = 0;
};

struct SyncResult {
  int64_t pulled = 0;
  int64_t booked = 0;
  int64_t rejected = 0;
  bool pushed = false;
};

// What applying one message did.
struct Outcome {
  std::optional<ext::ChannelAck> ack;
  bool booked = false;
  bool duplicate = false;
};

// The code a driver failure is stored and shown as: "" for none, "not_supported", "timeout"
// or "channel_error". Never the error's text.
std::string ErrorCode(const std::exception_ptr& err);
// Throws nothing for no errors, the one error, or all of them joined into one.
void ThrowJoined(const std::vector<Error>& errs);
// A stored category map; empty when it does not decode as an object of texts.
std::map<std::string, std::string> DecodeCategoryMap(std::string_view bytes);
// SHA-256 (hex) of the message's kind, category, dates, dimensions, amount and paid flag.
std::string PayloadHash(const ext::ChannelReservation& r);

class Service : public ext::EventSink {
 public:
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // n nights from today; 1 when n is 0 or less.
  void SetPushDays(int64_t n);
  const std::vector<std::shared_ptr<ext::BookingChannel>>& Registered() const {
    return d_.channels;
  }
  // The base URL, "/webhooks/channels/", the code, "/" and the marina id (never its slug).
  std::string WebhookURL(std::string_view code, std::string_view marina_id) const;

  // --- office operations (connections.cpp) ---
  // Every registered channel with the marina's connection to it; "providers.configure".
  std::vector<Info> List(const Context& ctx, const auth::Principal& p,
                         std::string_view marina) const;
  // Creates (expected 0) or changes the connection; a validation error of "category_map" or
  // "webhook_secret", kErrVersionMismatch for a stale or taken version.
  Info Save(const Context& ctx, const auth::Principal& p, std::string_view marina,
            std::string_view code, int64_t expected, const Update& u) const;
  // Tries the stored credentials with one call to the channel; stores nothing.
  TestResult Test(const Context& ctx, const auth::Principal& p, std::string_view marina,
                  std::string_view code) const;
  // "transits.desk"; store's kErrInvalidCursor for a cursor that does not decode.
  ReservationPage Reservations(const Context& ctx, const auth::Principal& p,
                               std::string_view marina, const ReservationFilter& f) const;
  // The driver and opened webhook secret of an enabled connection with a secret; every
  // refusal is kErrNoConnection (kErrUnknownChannel without the driver).
  std::pair<std::shared_ptr<ext::BookingChannel>, std::string> WebhookChannel(
      const Context& ctx, std::string_view code, std::string_view marina_id) const;

  // --- applying reservations (apply.cpp) ---
  // Applies every message in order; the failures are joined into one error.
  void ApplyWebhook(const Context& ctx, std::string_view code, std::string_view marina_id,
                    const std::vector<ext::ChannelReservation>& messages) const;
  void ApplyReservation(const Context& ctx, const store::MarinaScope& scope,
                        std::string_view code, const ext::ChannelReservation& r) const;

  // --- pull, push and dirty marks (sync.cpp) ---
  void RunPull(const Context& ctx) const;
  void RunPush(const Context& ctx) const;
  // Pulls and pushes one connection now; "providers.configure".
  SyncResult Sync(const Context& ctx, const auth::Principal& p, std::string_view marina,
                  std::string_view code) const;
  // Marks the marina's enabled, pushing connections dirty; a malformed id is ignored.
  void MarkDirty(const Context& ctx, std::string_view marina_id) const;

  // The event sink "channels": occupancy, transit, configuration and closure events of a
  // marina mark it dirty.
  void Handle(const Context& ctx, const ext::Event& event) override;
  std::string Name() const override { return "channels"; }

 private:
  struct Pulled {
    int64_t pulled = 0;
    int64_t booked = 0;
    int64_t rejected = 0;
  };
  // Holds a key of `running_` for one pull or push.
  class Guard;

  Time Now() const;
  std::shared_ptr<ext::BookingChannel> Driver(std::string_view code) const;
  std::string SealContext(std::string_view marina_id, std::string_view code) const;
  Context Credentials(const Context& ctx, const store::ChannelConnection& c) const;
  Connection View(std::string_view code, std::string_view marina_id,
                  const store::ChannelConnection& c) const;

  Outcome Apply(const Context& ctx, const store::MarinaScope& scope, std::string_view code,
                const ext::ChannelReservation& r) const;
  std::shared_ptr<const booking::ChannelPlan> Plan(const Context& ctx,
                                                   const store::MarinaScope& scope,
                                                   std::string_view code,
                                                   const ext::ChannelReservation& r) const;
  Outcome ApplyTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                  std::string_view code, const ext::ChannelReservation& r, bool last,
                  std::shared_ptr<const booking::ChannelPlan> plan) const;
  // Records a new reservation rejected outside the booking: "no_space" after the last
  // conflict (with an anonymous inquiry), "invalid" after a validation error of the contract.
  Outcome RejectTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                   std::string_view code, const ext::ChannelReservation& r,
                   std::string_view reason) const;

  using Due = std::function<bool(const ext::BookingChannel&, const store::ChannelConnection&)>;
  using Step = std::function<void(const store::MarinaScope&, ext::BookingChannel&,
                                  const store::ChannelConnection&)>;
  // The jobs' loop: `step` for every enabled connection with a registered driver that `due`
  // admits, on its marina (skipped when that does not resolve); the failures joined, a run
  // already going in this process dropped.
  void EachConnection(const Context& ctx, const Due& due, const Step& step) const;
  Pulled Pull(const Context& ctx, const store::MarinaScope& scope, ext::BookingChannel& driver,
              const store::ChannelConnection& c) const;
  void Push(const Context& ctx, const store::MarinaScope& scope, ext::BookingChannel& driver,
            const store::ChannelConnection& c, bool full) const;

  Deps d_;
  mutable std::mutex mu_;
  mutable std::set<std::string, std::less<>> running_;
  int64_t push_days_ = kDefaultPushDays;
};

}  // namespace vorlo::channel
