/*
 * Answers three kinds of webhook along one path: the service looks up the driver and the secret
 * for the names in the URL, the driver verifies and parses the request, and the service applies
 * the result. Each step has its own try block because the step that fails decides the answer. Area
 * ties the methods to the router's operation ids and shares one constant Handler among the
 * requests.
 */
#include "http/webhooks/handler.h"

#include <utility>

#include "clock/clock.h"
#include "domain/channel/service.h"
#include "domain/collect/service.h"
#include "domain/signature/service.h"
#include "ext/errors.h"
#include "http/problem/problem.h"
#include "http/respond/respond.h"

namespace vorlo::http::webhooks {

void Handler::SignatureWebhook(const Context& ctx, server::ResponseWriter& w,
                               server::Request& req, std::string_view provider,
                               std::string_view marina_id) const {
  if (signatures == nullptr) {
    problem::Write(w, ctx, &req, "not_found");
    return;
  }
  // Holds the driver and the webhook secret it verifies with; the shared pointer keeps the driver
  // alive until the request is answered.
  std::pair<std::shared_ptr<ext::SignatureProvider>, std::string> found;
  try {
    found = signatures->WebhookProvider(ctx, provider, marina_id);
  } catch (const Error&) {
    problem::Write(w, ctx, &req, "not_found");
    return;
  }
  ext::SignatureEvent event;
  try {
    // An Error thrown here, whether for a bad signature or an unreadable body, gets the same
    // answer, and nothing reaches the service.
    event = found.first->ParseWebhook(req, found.second);
  } catch (const Error&) {
    problem::Write(w, ctx, &req, "invalid_signature");
    return;
  }
  try {
    signatures->ApplyProviderEvent(ctx, provider, marina_id, &event);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return;
  }
  w.WriteHeader(204);
}

void Handler::PaymentWebhook(const Context& ctx, server::ResponseWriter& w, server::Request& req,
                             std::string_view provider, std::string_view marina_id) const {
  // The clock is required as well, since the driver is handed the current time along with the
  // secret.
  if (collect == nullptr || clock == nullptr) {
    problem::Write(w, ctx, &req, "not_found");
    return;
  }
  std::pair<std::shared_ptr<ext::PaymentProvider>, std::string> found;
  try {
    found = collect->WebhookProvider(ctx, provider, marina_id);
  } catch (const Error& e) {
    // A missing secret is told apart from the other lookup errors: the caller then gets
    // invalid_signature instead of not_found.
    problem::Write(w, ctx, &req,
                   errors::Is(e, collect::kErrWebhookSecretMissing) ? "invalid_signature"
                                                                     : "not_found");
    return;
  }
  // Covers a lookup that succeeds but returns an empty secret, so the driver is not asked to
  // verify against one.
  if (found.second.empty()) {
    problem::Write(w, ctx, &req, "invalid_signature");
    return;
  }
  ext::PaymentEvent event;
  try {
    event = found.first->ParseWebhook(req, found.second, clock->Now());
  } catch (const Error& e) {
    // An ignored event also arrives as an exception, so it must be separated from the failures
    // before invalid_signature is chosen.
    if (!errors::Is(e, ext::kErrEventIgnored)) {
      problem::Write(w, ctx, &req, "invalid_signature");
      return;
    }
    // Null when the error carries no IgnoredEvent; the service is then told that something was
    // ignored, without its details. The pointer is used inside this catch block, while the error
    // is still alive.
    const auto* ignored = errors::As<ext::IgnoredEvent>(e);
    try {
      collect->RecordIgnoredEvent(ctx, provider, marina_id,
                                  ignored != nullptr ? &ignored->event : nullptr);
    } catch (const Error& err) {
      // If recording fails the caller gets the error and not 204, so an event that was not
      // recorded is not acknowledged.
      respond::Error(w, ctx, req, err);
      return;
    }
    w.WriteHeader(204);
    return;
  }
  try {
    collect->ApplyProviderEvent(ctx, provider, marina_id, &event);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return;
  }
  w.WriteHeader(204);
}

void Handler::ReceiveChannelWebhook(const Context& ctx, server::ResponseWriter& w, server::Request& req,
                             std::string_view channel_code, std::string_view marina_id) const {
  if (channels == nullptr || clock == nullptr) {
    problem::Write(w, ctx, &req, "not_found");
    return;
  }
  std::pair<std::shared_ptr<ext::BookingChannel>, std::string> found;
  try {
    found = channels->WebhookChannel(ctx, channel_code, marina_id);
  } catch (const Error&) {
    problem::Write(w, ctx, &req, "not_found");
    return;
  }
  // An empty secret counts as not_found here, whereas the payment webhook answers
  // invalid_signature.
  if (found.second.empty()) {
    problem::Write(w, ctx, &req, "not_found");
    return;
  }
  std::vector<ext::ChannelReservation> reservations;
  try {
    reservations = found.first->ParseWebhook(req, found.second, clock->Now());
  } catch (const Error& e) {
    // Nothing is recorded for an ignored channel call, unlike an ignored payment event.
    if (errors::Is(e, ext::kErrEventIgnored)) {
      w.WriteHeader(200);
      return;
    }
    problem::Write(w, ctx, &req, "invalid_signature");
    return;
  }
  try {
    // The whole batch goes to the service in one call, so an Error from it replaces the 200 for
    // the batch.
    channels->ApplyWebhook(ctx, channel_code, marina_id, reservations);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return;
  }
  w.WriteHeader(200);
}

namespace {

class Area final : public router::AreaHandler {
 public:
  explicit Area(Handler h) : h_(std::make_shared<const Handler>(std::move(h))) {}

  // Each returned function holds its own copy of the shared pointer, so it stays valid even if the
  // Area is gone. The router passes the request before the writer and the methods take them the
  // other way round. An operation id that matches none of the branches yields a null handler.
  router::OperationHandler Find(const api::Operation& op) const override {
    if (op.operation_id == "paymentWebhook") {
      return [h = h_](const Context& ctx, server::Request& req, server::ResponseWriter& w,
                      const api::PathValues& path, const std::any&) {
        h->PaymentWebhook(ctx, w, req, path.Get("provider"), path.Get("marinaId"));
      };
    }
    if (op.operation_id == "signatureWebhook") {
      return [h = h_](const Context& ctx, server::Request& req, server::ResponseWriter& w,
                      const api::PathValues& path, const std::any&) {
        h->SignatureWebhook(ctx, w, req, path.Get("provider"), path.Get("marinaId"));
      };
    }
    if (op.operation_id == "receiveChannelWebhook") {
      return [h = h_](const Context& ctx, server::Request& req, server::ResponseWriter& w,
                      const api::PathValues& path, const std::any&) {
        h->ReceiveChannelWebhook(ctx, w, req, path.Get("channel"), path.Get("marinaId"));
      };
    }
    return nullptr;
  }

 private:
  std::shared_ptr<const Handler> h_;
};

}  // namespace

std::shared_ptr<const router::AreaHandler> NewArea(Handler handler) {
  return std::make_shared<const Area>(std::move(handler));
}

}  // namespace vorlo::http::webhooks
