// The public API (/api/public/v1) as far as it is served yet: the customer links that end in
// the communication service. An operation not bound here answers not_implemented.
#pragma once

#include <memory>
#include <string_view>

#include "base/context.h"
#include "domain/comms/service.h"
#include "domain/magiclink/magiclink.h"
#include "http/router/router.h"

namespace vorlo::marina {
class Service;
}  // namespace vorlo::marina
namespace vorlo::profile {
class Service;
}  // namespace vorlo::profile

namespace vorlo::http::publicapi {

// Borrowed services; both outlive the area.
struct Deps {
  const comms::Service* communications = nullptr;
  const magiclink::Service* links = nullptr;
  // The public marina profile and the marina's public information (profile_handlers.cpp).
  profile::Service* profiles = nullptr;
  const marina::Service* marinas = nullptr;
};

// What the link page of an unsubscribe link shows: whether the link's customer now receives
// promotional messages. Throws magiclink::kErrInvalidLink for every link that does not open as
// an unsubscribe link of the marina `slug`. The link frame registers it as the "unsubscribe"
// view filler (the `unsubscribe` member with `subscribed`).
bool UnsubscribeFiller(const Context& ctx, const Deps& deps, std::string_view slug,
                       std::string_view token);

std::shared_ptr<const router::AreaHandler> NewArea(Deps deps);

}  // namespace vorlo::http::publicapi
