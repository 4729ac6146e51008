// The endpoints that outside services call back: no login, the URL names the driver and the
// marina, whose stored webhook secret the driver verifies the call with. The handler never
// reads the body itself; the driver does.
#pragma once

#include <memory>
#include <string_view>

#include "base/context.h"
#include "http/router/router.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::signature {
class Service;
}  // namespace vorlo::signature
namespace vorlo::collect {
class Service;
}  // namespace vorlo::collect
namespace vorlo::channel {
class Service;
}  // namespace vorlo::channel

namespace vorlo::http::webhooks {

// Set once by the application wiring, then shared by every request. A webhook whose service is
// absent answers not_found.
struct Handler {
  const signature::Service* signatures = nullptr;
  const collect::Service* collect = nullptr;
  const clock::Clock* clock = nullptr;
  const channel::Service* channels = nullptr;

  // POST /webhooks/signature/{provider}/{marinaId}: 204 once the driver verified the call and
  // the service applied its event.
  // POST /webhooks/payments/{provider}/{marinaId}: 204 for an applied, repeated or ignored
  // event; 401 invalid_signature for a call that does not verify (or a marina without
  // webhook secret), 404 not_found when the marina, driver or settings are unknown.
  void PaymentWebhook(const Context& ctx, server::ResponseWriter& w, server::Request& req,
                      std::string_view provider, std::string_view marina_id) const;

  void SignatureWebhook(const Context& ctx, server::ResponseWriter& w, server::Request& req,
                        std::string_view provider, std::string_view marina_id) const;

  // POST /webhooks/channels/{channel}/{marinaId}: 200 without a body once every reservation
  // was applied, or for a verified call carrying nothing; 404 not_found for an unknown channel
  // or marina and for a disabled or secret-less connection; 401 invalid_signature for a call
  // the driver cannot verify or read.
  void ReceiveChannelWebhook(const Context& ctx, server::ResponseWriter& w, server::Request& req,
                      std::string_view channel_code, std::string_view marina_id) const;
};

// The webhooks area of the router.
std::shared_ptr<const router::AreaHandler> NewArea(Handler handler);

}  // namespace vorlo::http::webhooks
