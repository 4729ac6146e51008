// The pay page behind a payment request's link: the page, starting the provider's checkout and
// the status shown on return. The token in the path is the only credential; it goes unread to
// the collection service, which answers every unusable link alike. A payment is never
// confirmed here: only the provider's events settle it.
#include "domain/collect/errors.h"
#include "domain/collect/service.h"
#include "http/admin/frame.h"
#include "http/api/records.h"
#include "http/public/handler.h"
#include "http/public/operations.h"
#include "http/respond/respond.h"
#include "http/view/collect_requests.h"

namespace vorlo::http::publicapi {

namespace {

using admin::Answer;
using admin::DecodeBody;
using admin::WriteRecord;

// The link is in the address: the page is neither kept nor named to a third party.
void PayHeaders(ResponseWriter& w) {
  w.headers().Set("Cache-Control", "no-store");
  w.headers().Set("Referrer-Policy", "no-referrer");
}

}  // namespace

void Handler::GetPayPage(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view slug, std::string_view token) const {
  PayHeaders(w);
  Answer(ctx, w, req, [&] {
    if (collect == nullptr) throw Error(collect::kErrLinkInvalid);
    WriteRecord(w, 200, view::PayPage(collect->GetPayPage(ctx, slug, token)));
  });
}

void Handler::StartPayCheckout(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view slug, std::string_view token) const {
  PayHeaders(w);
  if (collect == nullptr) {
    Answer(ctx, w, req, [] { throw Error(collect::kErrLinkInvalid); });
    return;
  }
  api::PayCheckoutInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    std::string url = collect->StartPayCheckout(ctx, slug, token, body.method.value());
    WriteRecord(w, 200, api::PayCheckoutResult{.redirect_url = url});
  });
}

void Handler::GetPayStatus(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view slug, std::string_view token) const {
  PayHeaders(w);
  Answer(ctx, w, req, [&] {
    if (collect == nullptr) throw Error(collect::kErrLinkInvalid);
    auto [status, verifying] = collect->PayStatus(ctx, slug, token);
    WriteRecord(w, 200,
                api::PayStatus{.status = api::PaymentRequestStatus(status), .verifying = verifying});
  });
}

void AddPayOperations(const Handler&, OperationTable& ops) {
  using Method = void (Handler::*)(const Context&, ResponseWriter&, Request&, std::string_view,
                                   std::string_view) const;
  auto bind = [&ops](std::string_view id, Method m) {
    ops[id] = [m](const Handler& hh, const Context& ctx, ResponseWriter& w, Request& req,
                  const api::PathValues& path, const std::any&) {
      (hh.*m)(ctx, w, req, path.Get("slug"), path.Get("payToken"));
    };
  };
  bind("getPayPage", &Handler::GetPayPage);
  bind("startPayCheckout", &Handler::StartPayCheckout);
  bind("getPayStatus", &Handler::GetPayStatus);
}

}  // namespace vorlo::http::publicapi
