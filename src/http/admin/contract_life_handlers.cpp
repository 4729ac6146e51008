// The life-cycle operations of a mooring contract in the admin API: activation on paper,
// cancellation, termination, suspension and resumption. Each reads the expected version from
// If-Match, converts its body and forwards to the contract service.
#include "domain/contract/service.h"
#include "http/admin/contract_handlers.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"

namespace vorlo::http::admin {

namespace {

using server::Request;
using server::ResponseWriter;

// The optional reason of a ReasonInput body; false when the answer has been written.
bool CtrReason(const Context& ctx, ResponseWriter& w, Request& req, std::string& reason) {
  api::ReasonInput body;
  // No body at all is accepted and gives the same result as a body without a reason: "". After
  // false the caller must return at once, or a second answer would be written.
  if (!DecodeBody(w, ctx, req, body, /*allow_empty=*/true)) return false;
  reason = body.reason.value_or("");
  return true;
}

}  // namespace

// An absent request gives the default input with no signers. It serves the contract and the
// addendum signature requests, so both read the body alike.
contract::SignatureInput CtrSignatureIn(const std::optional<api::SignatureRequestInput>& in) {
  contract::SignatureInput out;
  if (!in) return out;
  if (in->driver) out.driver = std::string(in->driver->value());
  // Only the exact value "sequential" turns this on; a missing order mode or another value gives
  // false.
  out.sequential = in->order_mode && in->order_mode->value() == "sequential";
  if (in->signers) {
    for (const api::SignerInput& s : *in->signers) {
      // A signer with missing members is kept with "" in their place and not skipped, so the
      // number and order of signers stay as sent, which a sequential request depends on.
      out.signers.push_back({s.role ? std::string(s.role->value()) : "",
                             s.customer_id.value_or(""), s.user_id.value_or("")});
    }
  }
  return out;
}

// The handlers registered here share one order: version from If-Match, then the body if there is
// one, then the service inside Answer. A failed early step has already written its answer, so each
// one returns immediately.
void AddContractLifeOperations(const Handler& handler, OperationTable& ops) {
  if (handler.contracts == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["activateContract"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::ActivateContractParams>(a).if_match);
    if (!version) return;
    api::ContractActivate body;
    // The scan is optional at this level: an empty body and a body without a file id both reach
    // the service as "".
    if (!DecodeBody(w, ctx, req, body, /*allow_empty=*/true)) return;
    Answer(ctx, w, req, [&] {
      WriteContract(w,
                    h.contracts->ActivateContractWith(ctx, &Caller(ctx), p.Get("marinaId"),
                                                      *version, p.Get("contractId"),
                                                      body.paper_scan_file_id.value_or("")),
                    200);
    });
  };
  ops["cancelContract"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::CancelContractParams>(a).if_match);
    if (!version) return;
    std::string reason;
    // A cancellation may come without a reason, so this uses the helper that accepts an empty
    // body. Suspension below does not.
    if (!CtrReason(ctx, w, req, reason)) return;
    Answer(ctx, w, req, [&] {
      WriteContract(w,
                    h.contracts->CancelContract(ctx, &Caller(ctx), p.Get("marinaId"), *version,
                                                p.Get("contractId"), reason),
                    200);
    });
  };
  ops["terminateContract"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::TerminateContractParams>(a).if_match);
    if (!version) return;
    api::TerminateInput body;
    // A body is required here, unlike for cancellation, since it carries the date on which the
    // contract ends.
    if (!DecodeBody(w, ctx, req, body)) return;
    CtrDates dates;
    calendar::Date on = dates.Parse(body.effective_on.value_or(""), "effective_on").value_or(calendar::Date());
    // This check keeps a malformed date from reaching the service as the default Date. It stands
    // outside Answer because nothing may be terminated before the date is known to be readable.
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"), dates);
    Answer(ctx, w, req, [&] {
      WriteContract(w,
                    h.contracts->TerminateContract(ctx, &Caller(ctx), p.Get("marinaId"), *version,
                                                   p.Get("contractId"), on,
                                                   body.reason.value_or("")),
                    200);
    });
  };
  ops["suspendContract"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::SuspendContractParams>(a).if_match);
    if (!version) return;
    // The reason is handed on without a "" fallback, and an empty body is not allowed, so a
    // suspension differs from a cancellation in both respects.
    api::ReasonRequired body;
    if (!DecodeBody(w, ctx, req, body)) return;
    Answer(ctx, w, req, [&] {
      WriteContract(w,
                    h.contracts->SuspendContract(ctx, &Caller(ctx), p.Get("marinaId"), *version,
                                                 p.Get("contractId"), body.reason),
                    200);
    });
  };
  ops["requestContractSignature"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version = respond::IfMatch(
        w, ctx, req, api::ParamsOf<api::RequestContractSignatureParams>(a).if_match);
    if (!version) return;
    // An empty body reads as the empty record, which asks for what an absent one would.
    std::optional<api::SignatureRequestInput> body{api::SignatureRequestInput{}};
    // Decoding writes through *body, so the optional has to hold a record beforehand; starting
    // from an empty optional would be undefined behaviour. With an empty body CtrSignatureIn then
    // yields no driver, no signers and a non-sequential order.
    if (!DecodeBody(w, ctx, req, *body, /*allow_empty=*/true)) return;
    Answer(ctx, w, req, [&] {
      WriteContract(w,
                    h.contracts->RequestContractSignature(ctx, &Caller(ctx), p.Get("marinaId"),
                                                          *version, p.Get("contractId"),
                                                          CtrSignatureIn(body)),
                    200);
    });
  };
  // Resuming takes no body, so the version is the only thing checked before the service is called.
  ops["resumeContract"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::ResumeContractParams>(a).if_match);
    if (!version) return;
    Answer(ctx, w, req, [&] {
      WriteContract(w,
                    h.contracts->ResumeContract(ctx, &Caller(ctx), p.Get("marinaId"), *version,
                                                p.Get("contractId")),
                    200);
    });
  };
}

}  // namespace vorlo::http::admin
