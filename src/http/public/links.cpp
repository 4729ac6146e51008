// The customer links: the link page, the document it shows, the signature actions and
// unsubscribing. The token in the path is the only credential; every check of it is the
// services'. The route logs only the path pattern, so the token is never written anywhere.
#include <optional>
#include <utility>

#include "domain/magiclink/errors.h"
#include "http/admin/frame.h"
#include "http/api/codec.h"
#include "http/api/records.h"
#include "http/public/handler.h"
#include "http/public/operations.h"
#include "http/respond/respond.h"
#include "http/view/public_links.h"
#include "domain/contract/service.h"
#include "domain/yardquote/service.h"
#include "reqctx/reqctx.h"
#include "store/db/types.h"

namespace vorlo::http::publicapi {
namespace {

using admin::Answer;
using admin::DecodeBody;
using admin::WriteRecord;

// The fixed facts of the signing page: the code travels by mail, and the signature it makes.
constexpr std::string_view kOTPChannel = "email";
constexpr std::string_view kSignatureKind = "firma_elettronica_semplice";

// Shared by the three signature actions. A count above zero is passed on, so 2 gives attempts_left
// 2, while 0 leaves the member unset; the link page's record sets it whatever the count.
api::PublicSignatureResult ResultRecord(const signature::PublicResult& r) {
  api::PublicSignatureResult out;
  out.signer_status = r.signer_status;
  out.request_status = r.request_status;
  if (r.attempts_left > 0) out.attempts_left = r.attempts_left;
  return out;
}

// Fills the signature section from the link the page has already resolved. The caller's address
// and user agent go to the service with this view too, not just with the signing actions.
void SignatureFiller(const Handler& h, const Context& ctx, Request& req,
                     const magiclink::Link& link, api::PublicLink& out) {
  // The link page is bound as soon as the link service exists, so the signature service can be
  // missing here. The throw refuses the whole page, not just this section.
  if (h.signatures == nullptr) throw Error(magiclink::kErrInvalidLink);
  signature::PublicSignature v = h.signatures->PublicView(ctx, link, ClientMetaOf(ctx, req));
  api::PublicSignature s;
  s.request_status = v.request_status;
  s.signer_status = v.signer_status;
  s.role = v.role;
  s.document_title = v.document_title;
  // An empty name or fiscal code stays unset, so the page can tell an unknown value from a given
  // one.
  if (!v.name.empty()) s.identity.name = v.name;
  if (!v.fiscal_code.empty()) s.identity.fiscal_code = v.fiscal_code;
  s.otp_channel = kOTPChannel;
  s.attempts_left = v.attempts_left;
  s.signature_kind = kSignatureKind;
  out.signature = std::move(s);
}

void UnsubscribeFiller(const Handler& h, const Context& ctx, Request&,
                       const magiclink::Link& link, api::PublicLink& out) {
  // As with signatures, the page may be bound without this service.
  if (h.communications == nullptr) throw Error(magiclink::kErrInvalidLink);
  out.unsubscribe = api::PublicLinkUnsubscribe{.subscribed = h.communications->PublicView(ctx, link)};
}

}  // namespace

void LinkHeaders(ResponseWriter& w) {
  w.headers().Set("Cache-Control", "no-store");
  w.headers().Set("Referrer-Policy", "no-referrer");
  w.headers().Set("X-Robots-Tag", "noindex");
}

// The transparent comparison lets a string_view be looked up without building a string. The static
// is initialised once even when several serving threads arrive together, and is only read
// afterwards.
const std::map<std::string, ViewFiller, std::less<>>& ViewFillers() {
  static const std::map<std::string, ViewFiller, std::less<>> kFillers = {
      {std::string(magiclink::kPurposeSignature), &SignatureFiller},
      {std::string(magiclink::kPurposeUnsubscribe), &UnsubscribeFiller},
  };
  return kFillers;
}

// Throws instead of answering, so it has to run inside Answer, which turns the error into the
// problem answer.
magiclink::Link Handler::ResolveOnce(const Context& ctx, std::string_view slug,
                                     std::string_view token) const {
  if (links == nullptr) throw Error(magiclink::kErrInvalidLink);
  return links->Resolve(ctx, slug, token);
}

signature::ClientMeta ClientMetaOf(const Context& ctx, const Request& req) {
  return signature::ClientMeta{reqctx::From(ctx)->client_ip,
                               std::string(req.headers().Get("User-Agent"))};
}

void Handler::ResolvePublicLink(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view slug, std::string_view token) const {
  // Set before anything can fail, so that refusals carry the headers too.
  LinkHeaders(w);
  Answer(ctx, w, req, [&] {
    // The token is resolved once here and the link handed on: every resolve records a use.
    const magiclink::Link link = ResolveOnce(ctx, slug, token);
    // Comes before the contract check, so a yard-quote link opens even when there is no contract
    // service.
    if (yard_quotes != nullptr && yardquote::Service::IsYardQuoteLink(link)) {
      WriteYardQuoteLink(ctx, w, slug, link);
      return;
    }
    if (contracts == nullptr) throw Error(magiclink::kErrInvalidLink);
    api::PublicLink out = view::PublicLink(contracts->PublicLinkOf(ctx, link));
    const auto& fillers = ViewFillers();
    // The purpose is taken from the converted record. One without a filler is no error: the record
    // is then complete as the contract service gave it.
    if (auto it = fillers.find(out.purpose); it != fillers.end()) {
      it->second(*this, ctx, req, link, out);
    }
    // Written last: a filler that throws has sent nothing yet, so the refusal can still have its
    // own status and body.
    WriteRecord(w, 200, out);
  });
}

// First match wins: a signature link's document, a yard quote's, then a quote's or a renewal
// proposal's.
void Handler::GetPublicLinkDocument(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view slug, std::string_view token) const {
  LinkHeaders(w);
  Answer(ctx, w, req, [&] {
    const magiclink::Link link = ResolveOnce(ctx, slug, token);
    std::string pdf;
    // A signature link without the signature service is not refused here but goes on to the
    // branches below.
    if (link.purpose == magiclink::kPurposeSignature && signatures != nullptr) {
      pdf = signatures->PublicDocument(ctx, link);
    } else if (yard_quotes != nullptr && yardquote::Service::IsYardQuoteLink(link)) {
      pdf = yard_quotes->PublicDocumentOf(ctx, link);
    } else if (contracts != nullptr) {
      pdf = contracts->PublicLinkDocumentOf(ctx, link);
    } else {
      throw Error(magiclink::kErrInvalidLink);
    }
    // The whole PDF is in memory by now. Status and content type are set only after the services
    // have succeeded, so that a failure is not sent as a broken PDF.
    w.headers().Set("Content-Type", "application/pdf");
    w.headers().Set("Content-Disposition", "inline; filename=\"documento.pdf\"");
    w.WriteHeader(200);
    w.Write(pdf);
  });
}

void Handler::RequestPublicSignatureOtp(const Context& ctx, ResponseWriter& w, Request& req,
                                        std::string_view slug, std::string_view token) const {
  LinkHeaders(w);
  api::PublicOtpRequest body;
  // On false the refusal is already written, so returning is all that is left. A malformed body is
  // thus refused before the token is looked at.
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // No null check: AddLinkOperations binds this method only with the signature service present.
    // Slug and token are passed on unresolved, and a missing confirmation counts as not confirmed.
    signature::PublicResult r = signatures->RequestOTP(
        ctx, slug, token, body.identity_confirmed.value_or(false), ClientMetaOf(ctx, req));
    WriteRecord(w, 200, ResultRecord(r));
  });
}

void Handler::VerifyPublicSignature(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view slug, std::string_view token) const {
  LinkHeaders(w);
  api::PublicOtpVerify body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // Resolved once, before the code is checked: the deposit of a contract signed now is looked
    // up through the link.
    const magiclink::Link link = ResolveOnce(ctx, slug, token);
    if (signatures == nullptr) throw Error(magiclink::kErrInvalidLink);
    signature::PublicResult r =
        signatures->VerifyOTP(ctx, link, body.code, ClientMetaOf(ctx, req));
    api::PublicSignatureResult out = ResultRecord(r);
    // The status of the request decides, not that of the signer: someone whose own part is done
    // while the request is still open gets no deposit.
    if (r.request_status == "signed" && contracts != nullptr) {
      // The signature stands whatever the lookup meets.
      try {
        out.deposit = view::PublicDeposit(contracts->DepositOfSigner(ctx, &link));
      } catch (const Error&) {
        // The code has been accepted by now, so an error answer would report a failed signature
        // that was in fact made. Only Error is held back here; other exceptions still reach
        // Answer.
        out.deposit.reset();
      }
    }
    WriteRecord(w, 200, out);
  });
}

void Handler::DeclinePublicSignature(const Context& ctx, ResponseWriter& w, Request& req,
                                     std::string_view slug, std::string_view token) const {
  LinkHeaders(w);
  api::ReasonInput body;
  if (!DecodeBody(w, ctx, req, body, true)) return;
  Answer(ctx, w, req, [&] {
    // A decline without a reason reaches the service as an empty text.
    signature::PublicResult r = signatures->DeclinePublic(
        ctx, slug, token, body.reason.value_or(""), ClientMetaOf(ctx, req));
    WriteRecord(w, 200, ResultRecord(r));
  });
}

// The one-click form of mail clients posts a body, the link page none; neither is read.
// Success, also for a customer already unsubscribed, is 204.
void Handler::PublicUnsubscribe(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view slug, std::string_view token) const {
  LinkHeaders(w);
  Answer(ctx, w, req, [&] {
    // Needs the communications service alone, which takes slug and token itself; that is why the
    // operation is bound even without the link service.
    communications->Unsubscribe(ctx, slug, token);
    w.WriteHeader(204);
  });
}

// Adapts a method that takes just slug and token to the table's signature. The decoded parameters
// are dropped, so a method that needs them, such as UploadPublicDocument, cannot be bound this
// way. The handler is passed in at each call and not captured, so the entry holds only the member
// pointer.
void BindLink(OperationTable& ops, std::string_view id, LinkMethod m) {
  ops[id] = [m](const Handler& hh, const Context& ctx, ResponseWriter& w, Request& req,
                const api::PathValues& path, const std::any&) {
    (hh.*m)(ctx, w, req, path.Get("slug"), path.Get("token"));
  };
}

// What is bound here is what the methods rely on: those that use a service unchecked are added
// only when it is there. An operation left out is simply absent from the table, and the area's
// Find returns null for it.
void AddLinkOperations(const Handler& h, OperationTable& ops) {
  auto bind = [&ops](std::string_view id, LinkMethod m) { BindLink(ops, id, m); };
  if (h.links != nullptr) {
    bind("resolvePublicLink", &Handler::ResolvePublicLink);
    bind("getPublicLinkDocument", &Handler::GetPublicLinkDocument);
  }
  // Both are needed, as verifying resolves the link itself before it hands the code to the
  // signature service.
  if (h.links != nullptr && h.signatures != nullptr) {
    bind("requestPublicSignatureOtp", &Handler::RequestPublicSignatureOtp);
    bind("verifyPublicSignature", &Handler::VerifyPublicSignature);
    bind("declinePublicSignature", &Handler::DeclinePublicSignature);
  }
  if (h.communications != nullptr) bind("publicUnsubscribe", &Handler::PublicUnsubscribe);
  AddContractLinkOperations(h, ops);
  AddYardQuoteLinkOperations(h, ops);
}

}  // namespace vorlo::http::publicapi
