#include "http/public/links.h"

#include <any>
#include <utility>

#include "http/public/profile_handlers.h"
#include "http/respond/respond.h"

namespace vorlo::http::publicapi {
namespace {

// The headers of every answer about a link: its token is in the path, so the page must be
// neither kept nor named to a third party.
void LinkHeaders(server::ResponseWriter& w) {
  w.headers().Set("Cache-Control", "no-store");
  w.headers().Set("Referrer-Policy", "no-referrer");
}

// POST .../links/{token}/unsubscribe: the one-click form of mail clients posts a body, the link
// page none; neither is read. Success, also for a customer already unsubscribed, is 204.
void PublicUnsubscribe(const Deps& d, const Context& ctx, server::Request& req,
                       server::ResponseWriter& w, const api::PathValues& path) {
  LinkHeaders(w);
  try {
    d.communications->Unsubscribe(ctx, path.Get("slug"), path.Get("token"));
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return;
  }
  w.WriteHeader(204);
}

class Area final : public router::AreaHandler {
 public:
  explicit Area(Deps d) : d_(d) {}

  router::OperationHandler Find(const api::Operation& op) const override {
    if (router::OperationHandler h = FindProfileOperation(d_, op)) return h;
    if (d_.communications == nullptr) return nullptr;
    if (op.operation_id == "publicUnsubscribe") {
      return [d = d_](const Context& ctx, server::Request& req, server::ResponseWriter& w,
                      const api::PathValues& path, const std::any&) {
        PublicUnsubscribe(d, ctx, req, w, path);
      };
    }
    return nullptr;
  }

 private:
  Deps d_;
};

}  // namespace

bool UnsubscribeFiller(const Context& ctx, const Deps& deps, std::string_view slug,
                       std::string_view token) {
  if (deps.links == nullptr || deps.communications == nullptr) {
    throw Error(magiclink::kErrInvalidLink);
  }
  magiclink::Link link =
      deps.links->ResolvePurpose(ctx, slug, token, magiclink::kPurposeUnsubscribe);
  return deps.communications->PublicView(ctx, link);
}

std::shared_ptr<const router::AreaHandler> NewArea(Deps deps) {
  return std::make_shared<Area>(deps);
}

}  // namespace vorlo::http::publicapi
