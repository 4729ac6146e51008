// The signature request and provider settings operations of the admin API. The signature
// service holds every rule; these handlers convert the request records and the answers.
#include <istream>

#include "domain/auth/errors.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/signature.h"

namespace vorlo::http::admin {
namespace {

// The most signers one paper confirmation may name.
constexpr size_t kMaxConfirmSigners = 20;

}  // namespace

// Shared by the get, cancel, remind and confirm handlers, so all four answer 200 with the same
// record. The version comes from the request's row, and a client sends it back in If-Match for the
// next change.
void Handler::SignatureReply(ResponseWriter& w, const signature::Request& r) const {
  WriteVersioned(w, 200, r.row.version, view::SignatureRequest(r));
}

// Filters that are absent become empty text, and an absent limit becomes 0; nothing is checked
// here. The next cursor is handed to the view even when it is empty, so how the last page looks is
// decided there.
void Handler::ListSignatureRequests(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view marina_id,
                                    const api::ListSignatureRequestsParams& params) const {
  Answer(ctx, w, req, [&] {
    signature::RequestPage page = signatures->ListRequests(
        ctx, Caller(ctx), marina_id, params.cursor.value_or(""), params.limit.value_or(0),
        EnumText(params.status), EnumText(params.subject_type), params.subject_id.value_or(""));
    WriteRecord(w, 200, view::SignatureRequests(page.items, page.next_cursor));
  });
}

void Handler::GetSignatureRequest(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id, std::string_view id) const {
  Answer(ctx, w, req, [&] {
    SignatureReply(w, signatures->GetRequest(ctx, Caller(ctx), marina_id, id));
  });
}

void Handler::CancelSignatureRequest(const Context& ctx, ResponseWriter& w, Request& req,
                                     std::string_view marina_id, std::string_view id,
                                     const api::CancelSignatureRequestParams& params) const {
  // Runs before the frame and the service. When there is no usable version the response has
  // already been written by IfMatch, so the handler returns and the request is not cancelled.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // The service gets the version the client last saw and returns the request after the change.
    // SignatureReply then sends the new version, so the client need not read the request again.
    SignatureReply(w,
                   signatures->CancelRequest(ctx, Caller(ctx), marina_id, id, *version));
  });
}

void Handler::RemindSignatureRequest(const Context& ctx, ResponseWriter& w, Request& req,
                                     std::string_view marina_id, std::string_view id,
                                     const api::RemindSignatureRequestParams& params) const {
  // A reminder needs a version just as a cancellation does. A client that repeats the call has to
  // send the version from the latest answer, which RemindRequest receives next to the id.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    SignatureReply(w,
                   signatures->RemindRequest(ctx, Caller(ctx), marina_id, id, *version));
  });
}

void Handler::UploadPaperScan(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view id) const {
  Answer(ctx, w, req, [&] {
    // The body is not decoded as a record: the service reads it as a stream through `content`,
    // which pulls from `buf`. `buf` is declared first so that it outlives the stream that points
    // to it, and both last until UploadPaperScan has returned.
    BodyStreamBuf buf(req.body());
    std::istream content(&buf);
    // The type is what the client declares, passed on as text without a check here. It is copied
    // into a string of its own, so it does not depend on the header storage while the body is
    // read.
    std::string declared(req.headers().Get("Content-Type"));
    std::string file_id =
        signatures->UploadPaperScan(ctx, Caller(ctx), marina_id, id, declared, content);
    // Answers 201 with the id of the stored file. ConfirmPaperSignature takes such an id as
    // paper_scan_file_id, so the upload comes before the confirmation when a scan is to be
    // attached.
    WriteRecord(w, 201, api::PaperScanResult{.file_id = file_id});
  });
}

void Handler::ConfirmPaperSignature(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view marina_id, std::string_view id,
                                    const api::ConfirmPaperSignatureParams& params) const {
  // The version is settled first, then the body, then the number of signers. A request that is
  // wrong in several ways is answered for the first of these, and ConfirmPaper is reached only
  // when all three pass.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::PaperConfirmInput body;
  if (!DecodeBody(w, ctx, req, body, true)) return;
  Answer(ctx, w, req, [&] {
    // An absent list and an empty one look the same from here on, so the service cannot tell them
    // apart. An absent scan id likewise reaches it as empty text.
    std::vector<std::string> signer_ids = body.signer_ids.value_or(std::vector<std::string>{});
    // Twenty ids pass and twenty-one are refused. The ids are counted as sent, so a repeated one
    // counts twice. The throw is inside the frame and comes before ConfirmPaper, so nothing has
    // been confirmed by then.
    if (signer_ids.size() > kMaxConfirmSigners) {
      throw auth::MakeValidationError("signer_ids", "too_many");
    }
    SignatureReply(w,
                   signatures->ConfirmPaper(ctx, Caller(ctx), marina_id, id, *version, signer_ids,
                                            body.paper_scan_file_id.value_or("")));
  });
}

void Handler::GetSignatureSettings(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    // The version sent with the settings is the one UpdateSignatureSettings expects back in
    // If-Match.
    signature::Settings s = signatures->GetSettings(ctx, Caller(ctx), marina_id);
    WriteVersioned(w, 200, s.version, view::SignatureSettings(s));
  });
}

void Handler::UpdateSignatureSettings(const Context& ctx, ResponseWriter& w, Request& req,
                                      std::string_view marina_id,
                                      const api::UpdateSignatureSettingsParams& params) const {
  // "0" and 0 mean no version check; anything else is an ordinary If-Match, so a missing
  // header is 428 and a weak or padded zero 412.
  std::optional<int64_t> version;
  // The comparison is with the exact text, quoted or bare. W/"0" or a zero with spaces around it
  // matches neither form and falls through to IfMatch.
  if (params.if_match && (*params.if_match == "\"0\"" || *params.if_match == "0")) {
    version = 0;
  } else {
    version = respond::IfMatch(w, ctx, req, params.if_match);
    // Past this point `version` holds a value on both branches, which the later *version relies
    // on.
    if (!version) return;
  }
  api::SignatureSettingsInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    signature::SettingsInput in;
    in.provider_code = body.provider_code;
    // Credentials are copied only when the body has them. Without the field in.credentials keeps
    // its initial state, while an empty object assigns an empty map, so the two must not be folded
    // together with a default value.
    if (body.credentials) {
      in.credentials = std::map<std::string, std::string>(body.credentials->begin(),
                                                          body.credentials->end());
    }
    // Passed on as it came, like provider_code, with no default put in its place, so what an
    // absent secret means is left to UpdateSettings.
    in.webhook_secret = body.webhook_secret;
    signature::Settings s =
        signatures->UpdateSettings(ctx, Caller(ctx), marina_id, *version, in);
    WriteVersioned(w, 200, s.version, view::SignatureSettings(s));
  });
}

// With no signature service the operations are left out of the table, because the methods use
// `signatures` without a null check. Each lambda only unpacks the path values and parameters and
// calls the Handler method; the path names must match those the router fills in, such as
// "signatureRequestId".
void AddSignatureOperations(const Handler& handler, OperationTable& ops) {
  if (handler.signatures == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["listSignatureRequests"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListSignatureRequests(ctx, w, req, p.Get("marinaId"),
                            api::ParamsOf<api::ListSignatureRequestsParams>(a));
  };
  ops["getSignatureRequest"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetSignatureRequest(ctx, w, req, p.Get("marinaId"), p.Get("signatureRequestId"));
  };
  ops["cancelSignatureRequest"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.CancelSignatureRequest(ctx, w, req, p.Get("marinaId"), p.Get("signatureRequestId"),
                             api::ParamsOf<api::CancelSignatureRequestParams>(a));
  };
  ops["remindSignatureRequest"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.RemindSignatureRequest(ctx, w, req, p.Get("marinaId"), p.Get("signatureRequestId"),
                             api::ParamsOf<api::RemindSignatureRequestParams>(a));
  };
  ops["uploadPaperScan"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.UploadPaperScan(ctx, w, req, p.Get("marinaId"), p.Get("signatureRequestId"));
  };
  ops["confirmPaperSignature"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ConfirmPaperSignature(ctx, w, req, p.Get("marinaId"), p.Get("signatureRequestId"),
                            api::ParamsOf<api::ConfirmPaperSignatureParams>(a));
  };
  ops["getSignatureSettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetSignatureSettings(ctx, w, req, p.Get("marinaId"));
  };
  ops["updateSignatureSettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.UpdateSignatureSettings(ctx, w, req, p.Get("marinaId"),
                              api::ParamsOf<api::UpdateSignatureSettingsParams>(a));
  };
}

}  // namespace vorlo::http::admin
