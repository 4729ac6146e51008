#include "http/device/handler.h"

#include <string>
#include <utility>

#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/fiscal/service.h"
#include "http/api/codec.h"
#include "http/api/records.h"
#include "http/problem/problem.h"
#include "http/respond/respond.h"
#include "http/view/cash.h"

namespace vorlo::http::device {
namespace {

// The device the chain authenticated; the chain lets no other caller reach these operations.
const auth::Principal& DeviceCaller(const Context& ctx) {
  const auth::Principal* p = auth::PrincipalFrom(ctx);
  if (p == nullptr) throw Error(auth::kErrUnauthenticated);
  return *p;
}

template <class R>
bool DecodeBody(server::ResponseWriter& w, const Context& ctx, server::Request& req, R& out) {
  return respond::DecodeOrFail(
      w, ctx, req, [&out](const nlohmann::ordered_json& value) { Decode(value, out); }, false);
}

}  // namespace

void Handler::ClaimFiscalDocuments(const Context& ctx, server::Request& req,
                                   server::ResponseWriter& w) const {
  if (fiscal == nullptr) {
    problem::Write(w, ctx, &req, "not_found");
    return;
  }
  api::FiscalClaimRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  try {
    if (body.max < 1 || body.max > 10) throw auth::MakeValidationError("max", "range");
    api::FiscalClaim out;
    for (const fiscal::BridgeClaim& c : fiscal->ClaimBridge(ctx, DeviceCaller(ctx), body.max)) {
      out.items.push_back(view::FiscalClaimDocument(c));
    }
    respond::JSONText(w, 200, api::EncodeRecord(out));
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

void Handler::ReportFiscalOutcome(const Context& ctx, server::Request& req,
                                  server::ResponseWriter& w,
                                  std::string_view document_id) const {
  if (fiscal == nullptr) {
    problem::Write(w, ctx, &req, "not_found");
    return;
  }
  api::FiscalOutcome body;
  if (!DecodeBody(w, ctx, req, body)) return;
  fiscal::BridgeOutcomeInput in;
  in.claim_id = body.claim_id;
  in.status = std::string(body.status.value());
  in.external_ref = body.external_ref.value_or("");
  in.error_code = body.error_code.value_or("");
  in.issued_at = body.issued_at.value_or(Time{});
  try {
    fiscal->BridgeOutcome(ctx, DeviceCaller(ctx), document_id, in);
    w.WriteHeader(204);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

namespace {

class Area final : public router::AreaHandler {
 public:
  explicit Area(Handler h) : h_(std::make_shared<const Handler>(std::move(h))) {}

  router::OperationHandler Find(const api::Operation& op) const override {
    if (op.operation_id == "claimFiscalDocuments") {
      return [h = h_](const Context& ctx, server::Request& req, server::ResponseWriter& w,
                      const api::PathValues&, const std::any&) {
        h->ClaimFiscalDocuments(ctx, req, w);
      };
    }
    if (op.operation_id == "reportFiscalOutcome") {
      return [h = h_](const Context& ctx, server::Request& req, server::ResponseWriter& w,
                      const api::PathValues& p, const std::any&) {
        h->ReportFiscalOutcome(ctx, req, w, p.Get("documentId"));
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

}  // namespace vorlo::http::device
