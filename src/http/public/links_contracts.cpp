// The quote and renewal links' actions: accepting a quote option with the customer's missing
// data, uploading the customer's own documents, and accepting or declining a renewal proposal.
// Every check of the token is the contract service's.
#include <istream>
#include <optional>
#include <utility>

#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/contract/service.h"
#include "http/admin/frame.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/params.h"
#include "http/api/records.h"
#include "http/public/handler.h"
#include "http/public/operations.h"
#include "http/view/public_links.h"

namespace vorlo::http::publicapi {
namespace {

using admin::Answer;
using admin::DecodeBody;
using admin::WriteRecord;

// UploadPublicDocument falls back to these two values when the request names no document type or
// no file name.
constexpr std::string_view kDefaultUploadType = "insurance_policy";
constexpr std::string_view kDefaultUploadName = "documento";

// Flattens the optional parts of the body into plain strings, where a missing value becomes an
// empty string. The address is assigned only when the customer sent one. An address holding just a
// city therefore arrives with that city and five empty strings, while a body without an address
// leaves the field at its default.
contract::PublicData PublicDataOf(const api::PublicQuoteAccept& body) {
  contract::PublicData d;
  if (body.customer) {
    if (body.customer->address) {
      const api::Address& a = *body.customer->address;
      // The values are positional, so their order must follow the fields of PostalAddress.
      d.address = PostalAddress{a.line1.value_or(""),       a.line2.value_or(""),
                                a.postal_code.value_or(""), a.city.value_or(""),
                                a.province.value_or(""),    a.country.value_or("")};
    }
    d.fiscal_code = body.customer->fiscal_code.value_or("");
  }
  if (body.vessel) d.vessel_registration = body.vessel->registration.value_or("");
  return d;
}

// Shared by accepting and declining, so both answers have the same shape: the proposal's status
// and the deposit, if there is one.
api::PublicRenewalResult RenewalResult(const contract::PublicAcceptance& a) {
  api::PublicRenewalResult out;
  out.status = a.proposal_status;
  out.deposit = view::PublicDeposit(a.deposit);
  return out;
}

}  // namespace

void Handler::AcceptPublicQuote(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view slug, std::string_view token) const {
  // Set before the body is decoded, so that the answer to an unreadable body carries these headers
  // too.
  LinkHeaders(w);
  api::PublicQuoteAccept body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // The service call runs inside Answer, so an error it throws becomes the response. An omitted
  // plan reaches the service as an empty string.
  Answer(ctx, w, req, [&] {
    // The customer's birth date and the vessel's insurance expiry are taken by the page but
    // stored by nobody: the office checks those on the documents.
    contract::PublicAcceptance a = contracts->AcceptPublicQuote(
        ctx, slug, token, body.option_id, body.plan.value_or(""), PublicDataOf(body));
    api::PublicAcceptResult out;
    out.contract_code = a.contract_code;
    out.deposit = view::PublicDeposit(a.deposit);
    WriteRecord(w, 200, out);
  });
}

// The request body is the document itself, so nothing is decoded as a record here. The type,
// expiry and name come from the parameters, and the content type from the request header.
void Handler::UploadPublicDocument(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view slug, std::string_view token,
                                   const api::UploadPublicDocumentParams& params) const {
  LinkHeaders(w);
  Answer(ctx, w, req, [&] {
    contract::PublicUpload up;
    up.type = params.type ? std::string(params.type->value()) : std::string(kDefaultUploadType);
    if (params.expires_on) {
      // A date that does not parse is reported as invalid input instead of as the calendar's own
      // error, and it stops the upload before the service is called.
      try {
        up.expires_on = calendar::Parse(*params.expires_on);
      } catch (const Error&) {
        throw Error(auth::kErrInvalidInput);
      }
    }
    up.content_type = std::string(req.headers().Get("Content-Type"));
    // The name is kept as the document's label only; the file store names files itself.
    up.file_name = params.x_file_name.value_or(std::string(kDefaultUploadName));
    // The service gets a bare pointer to a stream on this lambda's stack, so it must finish
    // reading before it returns. The buffer is declared before the stream that reads from it and
    // so outlives it.
    admin::BodyStreamBuf buf(req.body());
    std::istream content(&buf);
    up.body = &content;
    api::PublicDocumentUploaded out;
    out.document_id = contracts->UploadPublicDocument(ctx, slug, token, up);
    WriteRecord(w, 201, out);
  });
}

void Handler::AcceptPublicRenewal(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view slug, std::string_view token) const {
  LinkHeaders(w);
  api::RenewalAccept body;
  if (!DecodeBody(w, ctx, req, body, true)) return;
  Answer(ctx, w, req, [&] {
    std::string plan = body.plan ? std::string(body.plan->value()) : "";
    WriteRecord(w, 200, RenewalResult(contracts->AcceptPublicRenewal(ctx, slug, token, plan)));
  });
}

void Handler::DeclinePublicRenewal(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view slug, std::string_view token) const {
  LinkHeaders(w);
  api::ReasonInput body;
  if (!DecodeBody(w, ctx, req, body, true)) return;
  Answer(ctx, w, req, [&] {
    contract::PublicAcceptance a =
        contracts->DeclinePublicRenewal(ctx, slug, token, body.reason.value_or(""));
    // Cleared so that RenewalResult reports no deposit for a declined proposal, whatever the
    // service returned.
    a.deposit.reset();
    WriteRecord(w, 200, RenewalResult(a));
  });
}

// The methods bound here use the contract service without a null check, so this early return is
// what keeps them from being reached without one.
void AddContractLinkOperations(const Handler& h, OperationTable& ops) {
  if (h.contracts == nullptr) return;
  BindLink(ops, "acceptPublicQuote", &Handler::AcceptPublicQuote);
  BindLink(ops, "acceptPublicRenewal", &Handler::AcceptPublicRenewal);
  BindLink(ops, "declinePublicRenewal", &Handler::DeclinePublicRenewal);
  // BindLink fits only methods that take a slug and a token. This one also needs its parameter
  // record, which is unpacked from the std::any.
  ops["uploadPublicDocument"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                                   Request& req, const api::PathValues& path,
                                   const std::any& params) {
    hh.UploadPublicDocument(ctx, w, req, path.Get("slug"), path.Get("token"),
                            api::ParamsOf<api::UploadPublicDocumentParams>(params));
  };
}

}  // namespace vorlo::http::publicapi
