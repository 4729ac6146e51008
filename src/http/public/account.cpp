// The customer account (/api/public/v1/{slug}/account): a login link by e-mail, the session
// its token is exchanged for, and the customer's vessels, transits, documents, balance,
// cancellation and date change behind that session. The session token travels in the
// Vorlo-Customer-Session header and goes unread to the portal service, which answers every
// unusable session alike; the document file alone is opened by its signed query.
#include <array>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/mailaddr.h"
#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/document/errors.h"
#include "domain/portal/errors.h"
#include "domain/portal/service.h"
#include "http/admin/frame.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/params.h"
#include "http/api/records.h"
#include "http/public/booking.h"
#include "http/public/handler.h"
#include "http/public/operations.h"
#include "http/respond/respond.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::publicapi {

namespace {

using admin::Answer;
using admin::DecodeBody;
using admin::WriteRecord;

// 10 MiB (10 * 1024 * 1024). The limit itself is allowed: a body of exactly 10485760 bytes passes,
// one byte more is refused.
constexpr size_t kMaxUploadBytes = 10485760;

// Set first, so that every answer, errors included, carries them.
void AccountHeaders(ResponseWriter& w) {
  // no-store keeps customer data out of browser and proxy caches. no-referrer keeps the page's own
  // address, which for a document file includes the signed query, out of the Referer header of
  // requests that follow. noindex asks search engines to leave the answers out.
  w.headers().Set("Cache-Control", "no-store");
  w.headers().Set("Referrer-Policy", "no-referrer");
  w.headers().Set("X-Robots-Tag", "noindex");
}

// Gives an empty string when the context has no metadata, so the caller passes on an empty address
// instead of failing.
std::string AccountRemoteIP(const Context& ctx) {
  std::shared_ptr<reqctx::Info> m = reqctx::From(ctx);
  return m ? m->client_ip : std::string();
}

// Made only by AccountDateChange, after both dates have parsed and the departure has proved later
// than the arrival. `expected_total` stays optional because the preview works without it;
// ChangeDates insists on it.
struct DateChangeRequest {
  calendar::Date arrival;
  calendar::Date departure;
  std::optional<int64_t> expected_total;
  std::string idempotency_key;
};

// Decodes and checks the body of both date operations; false when the failure is answered.
std::optional<DateChangeRequest> AccountDateChange(ResponseWriter& w, const Context& ctx,
                                                   Request& req, std::string idempotency_key) {
  api::DateChangeInput body;
  if (!DecodeBody(w, ctx, req, body)) return std::nullopt;
  // Collects the faults of both dates before answering, so a client with two unreadable dates
  // hears about both at once.
  auth::ValidationError errs;
  std::optional<calendar::Date> arrival;
  std::optional<calendar::Date> departure;
  try {
    arrival = calendar::Parse(body.arrival);
  } catch (const Error&) {
    errs.Add("arrival", "invalid");
  }
  try {
    departure = calendar::Parse(body.departure);
  } catch (const Error&) {
    errs.Add("departure", "invalid");
  }
  // Compared only when both dates parsed, so an unreadable date is not reported a second time as a
  // wrong order. Equal dates fail too, since the departure has to come after the arrival.
  if (arrival && departure && !departure->After(*arrival)) errs.Add("departure", "before_arrival");
  if (std::optional<Error> e = errs.Err()) {
    respond::Error(w, ctx, req, *e);
    return std::nullopt;
  }
  // Both optionals hold a value here: a date that failed to parse left an entry in `errs`, and the
  // function has then returned above.
  return DateChangeRequest{*arrival, *departure, body.expected_total_cents,
                           std::move(idempotency_key)};
}

// `it` is set even when it is empty, while `en` is left out when there is no such text.
api::AccountText TextOf(std::string_view it, std::string_view en) {
  api::AccountText t;
  t.it = std::string(it);
  if (!en.empty()) t.en = std::string(en);
  return t;
}

// Fills the members that the list entry and the full booking have in common. The two record types
// are matched by member name only, so whatever is assigned here must exist in both. Empty strings
// leave the optional members unset, so the client sees them missing rather than blank.
template <class R>
void FillSummary(const booking::CustomerBooking& b, R& out) {
  out.contract_id = b.contract_id;
  out.code = b.code;
  out.status = b.status;
  out.channel = b.channel;
  out.vessel_name = b.vessel_name;
  if (!b.reference.empty()) out.reference = b.reference;
  out.arrival = b.arrival.String();
  out.departure = b.departure.String();
  // A category whose two texts are both empty is treated like no category; one text is enough to
  // send it.
  if (b.category && (!b.category->it.empty() || !b.category->en.empty())) {
    out.category = TextOf(b.category->it, b.category->en);
  }
  out.total_cents = b.total;
  out.paid_cents = b.paid;
  out.residual_cents = b.residual;
  out.approval_pending = b.approval_pending;
  if (!b.berth_code.empty()) out.berth_code = b.berth_code;
}

api::AccountBookingSummary AccountSummary(const booking::CustomerBooking& b) {
  api::AccountBookingSummary out;
  FillSummary(b, out);
  return out;
}

// Used both for the preview inside a booking and for the preview operation, so the two have the
// same shape.
api::CancellationPreview PreviewOf(const booking::CancellationPreview& p) {
  api::CancellationPreview out;
  out.allowed = p.allowed;
  if (!p.reason.empty()) out.reason = p.reason;
  out.paid_cents = p.paid;
  out.refund_cents = p.refund;
  // The member is always written: when the service names no form of refund, "refund" is sent.
  out.refund_as = p.refund_as.empty() ? "refund" : p.refund_as;
  // Left unset when the service gives no tier, so the client can tell that case from a tier whose
  // numbers are 0.
  if (p.tier) {
    out.tier = api::CancellationPreviewTier{.min_days_before = p.tier->min_days_before,
                                            .refund_bp = p.tier->refund_bp};
  }
  return out;
}

// The full record of one transit: the members of the summary first, then those that only the
// single booking shows. Parts the service leaves out (arrival information, vessel, cancellation)
// stay unset.
api::AccountBooking AccountBookingOf(const booking::CustomerBooking& b) {
  api::AccountBooking out;
  FillSummary(b, out);
  if (!b.qr_payload.empty()) out.qr_payload = b.qr_payload;
  out.can_cancel = b.can_cancel;
  out.can_change_dates = b.can_change_dates;
  out.can_pay_balance = b.can_pay_balance;
  if (b.arrival_info) {
    const onlineconf::ArrivalInfo& a = *b.arrival_info;
    api::AccountArrivalInfo info;
    if (!a.vhf_channel.empty()) info.vhf_channel = a.vhf_channel;
    if (!a.phone.empty()) info.phone = a.phone;
    if (!a.rules_url.empty()) info.rules_url = a.rules_url;
    if (!a.text.it.empty() || !a.text.en.empty()) info.text = TextOf(a.text.it, a.text.en);
    // Set whenever the service supplies arrival information, even if each of its texts was empty
    // and `info` has no members.
    out.arrival_info = info;
  }
  if (b.vessel) {
    const booking::VesselView& v = *b.vessel;
    api::AccountBookingVessel vv;
    if (!v.name.empty()) vv.name = v.name;
    // A measure of 0 or less is left out instead of being shown as a real size; the same holds for
    // beam and draft.
    if (v.loa_cm > 0) vv.loa_cm = v.loa_cm;
    if (v.beam_cm > 0) vv.beam_cm = v.beam_cm;
    if (v.draft_cm > 0) vv.draft_cm = v.draft_cm;
    if (!v.hull_type.empty()) vv.hull_type = v.hull_type;
    out.vessel = vv;
  }
  out.documents = BkDocuments(b.documents);
  out.missing_documents = b.missing_documents;
  for (const booking::Receipt& r : b.receipts) {
    out.receipts.push_back(api::AccountReceipt{.amount_cents = r.amount,
                                               .method = r.method,
                                               .payment_id = r.payment_id,
                                               .received_on = r.received_on.String()});
  }
  if (b.cancellation) out.cancellation = PreviewOf(*b.cancellation);
  return out;
}

// The handlers; each sets the common headers before reading anything.
struct Account {
  // Borrowed from the Handler. An Account is created for one call and gone after it, so it holds
  // no state between requests.
  const portal::Service& p;

  void RequestLink(const Context& ctx, ResponseWriter& w, Request& req, std::string_view slug,
                   const api::RequestAccountLinkParams& params) const {
    AccountHeaders(w);
    api::AccountLoginInput body;
    // An address with a display name is reduced to the bare address; a text that is no
    // address fails the decoding. A missing address reaches the service empty.
    bool decoded = respond::DecodeOrFail(
        w, ctx, req,
        [&body](const nlohmann::ordered_json& value) {
          // Both steps run inside the decoding callback so that an address that does not parse is
          // answered like any other undecodable body. The emptiness check keeps a missing address
          // away from the parser.
          Decode(value, body);
          if (!body.email.empty()) body.email = ParseMailAddress(body.email).address;
        },
        false);
    if (!decoded) return;
    Answer(ctx, w, req, [&] {
      // Locale, bot token and client address all reach the service as empty strings when absent,
      // so it has one form of "not given" to deal with.
      std::string locale = body.locale ? std::string(body.locale->value()) : "";
      p.RequestLink(ctx, slug, body.email, locale, params.vorlo_bot_token.value_or(""),
                    AccountRemoteIP(ctx));
      // Says "accepted" whenever the service returns without throwing, and carries nothing else
      // about the address or the link.
      WriteRecord(w, 202, api::AccountLoginAccepted{.status = "accepted"});
    });
  }

  void OpenSession(const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view slug) const {
    AccountHeaders(w);
    api::AccountSessionInput body;
    // DecodeBody has already answered when it returns false, so the handler must only return;
    // writing more would add to a finished answer. The other handlers that decode a body follow
    // the same rule.
    if (!DecodeBody(w, ctx, req, body)) return;
    Answer(ctx, w, req, [&] {
      // Exchanges the token of the login link for a session. The client sends the returned
      // session_token with its later calls, until expires_at.
      portal::Session s = p.OpenSession(ctx, slug, body.token);
      WriteRecord(w, 201, api::AccountSession{.expires_at = s.expires_at, .session_token = s.token});
    });
  }

  void CloseSession(const Context& ctx, ResponseWriter& w, Request& req, std::string_view slug,
                    std::string_view session) const {
    AccountHeaders(w);
    Answer(ctx, w, req, [&] {
      // The 204 is written after the service returns, so a call that throws never reports the
      // session as closed.
      p.CloseSession(ctx, slug, session);
      admin::WriteEmpty(w, 204);
    });
  }

  void Vessels(const Context& ctx, ResponseWriter& w, Request& req, std::string_view slug,
               std::string_view session) const {
    AccountHeaders(w);
    Answer(ctx, w, req, [&] {
      api::AccountVesselList out;
      for (const portal::Vessel& v : p.Vessels(ctx, slug, session)) {
        api::AccountVessel av;
        av.id = v.id;
        av.name = v.name;
        av.loa_cm = v.loa_cm;
        av.beam_cm = v.beam_cm;
        // Only the draft may be missing here: below 1 it is left out, while length and beam are
        // sent as they are.
        if (v.draft_cm >= 1) av.draft_cm = v.draft_cm;
        if (!v.hull_type.empty()) av.hull_type = v.hull_type;
        out.items.push_back(std::move(av));
      }
      WriteRecord(w, 200, out);
    });
  }

  void Bookings(const Context& ctx, ResponseWriter& w, Request& req, std::string_view slug,
                std::string_view session) const {
    AccountHeaders(w);
    Answer(ctx, w, req, [&] {
      api::AccountBookingList out;
      for (const booking::CustomerBooking& b : p.Bookings(ctx, slug, session)) {
        // The list carries summaries in the order the service gives; documents, receipts and the
        // rest come with the single booking.
        out.items.push_back(AccountSummary(b));
      }
      WriteRecord(w, 200, out);
    });
  }

  void Booking(const Context& ctx, ResponseWriter& w, Request& req, std::string_view slug,
               std::string_view session, std::string_view contract_id) const {
    AccountHeaders(w);
    Answer(ctx, w, req, [&] {
      WriteRecord(w, 200, AccountBookingOf(p.Booking(ctx, slug, session, contract_id)));
    });
  }

  void Upload(const Context& ctx, ResponseWriter& w, Request& req, std::string_view slug,
              std::string_view contract_id, const api::UploadAccountDocumentParams& params) const {
    AccountHeaders(w);
    Answer(ctx, w, req, [&] {
      booking::DocumentUpload up;
      up.type = std::string(params.type.value());
      up.content_type = std::string(req.headers().Get("Content-Type"));
      std::string name = params.x_file_name.value_or("");
      // The name comes from a header and may be missing or empty; both cases take the fixed name,
      // so the service is always given one.
      up.file_name = name.empty() ? std::string(kBookingDocumentName) : name;
      if (params.expires_on) {
        // Runs before the body is read, so a wrong date is refused without taking in the file. The
        // parser's own error is replaced by one that names the field.
        try {
          up.expires_on = calendar::Parse(*params.expires_on);
        } catch (const Error&) {
          throw auth::MakeValidationError("expires_on", "invalid");
        }
      }
      try {
        up.body = req.body().ReadAll();
      } catch (const std::exception&) {
        throw Error(document::kErrFileTooLarge);
      }
      // Checks the length of what was read, because a read that succeeds says nothing about this
      // limit. It has to come before UploadDocument, so that a larger body never reaches the
      // service.
      if (up.body.size() > kMaxUploadBytes) throw Error(document::kErrFileTooLarge);
      booking::Document d =
          p.UploadDocument(ctx, slug, params.vorlo_customer_session.value_or(""), contract_id, up);
      // Goes through the same conversion as the documents of a booking, with a list of one, so an
      // uploaded document looks the same in both answers.
      WriteRecord(w, 201, BkDocuments({d}).front());
    });
  }

  void DocumentURL(const Context& ctx, ResponseWriter& w, Request& req, std::string_view slug,
                   std::string_view session, std::string_view document_id) const {
    AccountHeaders(w);
    Answer(ctx, w, req, [&] {
      // First half of a download: the session is presented here, and the answer is an address that
      // is good until expires_at. DocumentFile then serves that address.
      document::FileURL u = p.DocumentURL(ctx, slug, session, document_id);
      WriteRecord(w, 200, api::DocumentFileUrl{.expires_at = u.expires_at, .url = u.url});
    });
  }

  void DocumentFile(const Context& ctx, ResponseWriter& w, Request& req, std::string_view slug,
                    std::string_view document_id,
                    const api::GetAccountDocumentFileParams& params) const {
    AccountHeaders(w);
    Answer(ctx, w, req, [&] {
      // No session is passed. `exp` and `sig` travel in the query, so a plain browser link can
      // open the file without sending the session header.
      document::File f =
          p.OpenDocument(ctx, slug, params.c, document_id, params.exp, params.sig);
      admin::ServeStoredFile(w, f.content_type, f.file_name, f.content);
    });
  }

  void PayBalance(const Context& ctx, ResponseWriter& w, Request& req, std::string_view slug,
                  std::string_view session, std::string_view contract_id) const {
    AccountHeaders(w);
    Answer(ctx, w, req, [&] {
      // Yields the amount and a checkout address; the client follows that address to pay.
      booking::PayBalanceResult r = p.PayBalance(ctx, slug, session, contract_id);
      WriteRecord(w, 200,
                  api::AccountPayBalanceResult{.amount_cents = r.amount,
                                               .checkout_url = r.checkout_url});
    });
  }

  void PreviewCancellation(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view slug, std::string_view session,
                           std::string_view contract_id) const {
    AccountHeaders(w);
    Answer(ctx, w, req, [&] {
      WriteRecord(w, 200, PreviewOf(p.PreviewCancellation(ctx, slug, session, contract_id)));
    });
  }

  void Cancel(const Context& ctx, ResponseWriter& w, Request& req, std::string_view slug,
              std::string_view session, std::string_view contract_id) const {
    AccountHeaders(w);
    api::AccountCancelInput body;
    if (!DecodeBody(w, ctx, req, body)) return;
    Answer(ctx, w, req, [&] {
      // A missing expected_refund_cents is passed on as 0, so the service cannot tell it from an
      // explicit 0.
      booking::CancelResult r =
          p.Cancel(ctx, slug, session, contract_id, body.expected_refund_cents.value_or(0));
      WriteRecord(w, 200,
                  api::AccountCancelResult{
                      .refund_as = r.refund_as, .refund_cents = r.refund, .status = r.status});
    });
  }

  void PreviewDates(const Context& ctx, ResponseWriter& w, Request& req, std::string_view slug,
                    std::string_view session, std::string_view contract_id) const {
    AccountHeaders(w);
    // The preview takes the same body as the change. It does not look at expected_total_cents, so
    // sending or omitting it makes no difference here.
    std::optional<DateChangeRequest> in = AccountDateChange(w, ctx, req, "");
    if (!in) return;
    Answer(ctx, w, req, [&] {
      booking::DateChangePreview pv =
          p.PreviewDateChange(ctx, slug, session, contract_id, in->arrival, in->departure);
      api::DateChangePreview out;
      out.available = pv.available;
      // An empty reason is left out, so its presence alone tells the client that there is
      // something to show.
      if (!pv.reason.empty()) out.reason = pv.reason;
      out.old_total_cents = pv.old_total;
      out.new_total_cents = pv.new_total;
      out.delta_cents = pv.delta;
      out.refund_cents = pv.refund;
      out.supplement_cents = pv.supplement;
      WriteRecord(w, 200, out);
    });
  }

  void ChangeDates(const Context& ctx, ResponseWriter& w, Request& req, std::string_view slug,
                   std::string_view session, std::string_view contract_id,
                   std::string idempotency_key) const {
    AccountHeaders(w);
    std::optional<DateChangeRequest> in = AccountDateChange(w, ctx, req, std::move(idempotency_key));
    if (!in) return;
    // Checked here and not in AccountDateChange because the preview shares that function and needs
    // no total. It comes after the date checks, so a body with wrong dates and no total is
    // answered for its dates alone.
    if (!in->expected_total) {
      respond::Error(w, ctx, req, auth::MakeValidationError("expected_total_cents", "required"));
      return;
    }
    Answer(ctx, w, req, [&] {
      // Unlike the preview, this hands over the total the client expects along with the dates. The
      // dates in the answer are those the service returns, not an echo of the request.
      booking::DateChangeResult r = p.ChangeDates(ctx, slug, session, contract_id, in->arrival,
                                                  in->departure, in->expected_total);
      api::DateChangeResult out;
      out.status = r.status;
      out.arrival = r.arrival.String();
      out.departure = r.departure.String();
      out.new_total_cents = r.new_total;
      out.delta_cents = r.delta;
      out.refund_cents = r.refund;
      out.supplement_cents = r.supplement;
      WriteRecord(w, 200, out);
    });
  }
};

// P is the parameter struct of the operation and must be the type that was stored in `params`. A
// missing header gives an empty string, which goes to the service like any other session value.
template <class P>
std::string SessionOf(const std::any& params) {
  return api::ParamsOf<P>(params).vorlo_customer_session.value_or("");
}

using SessionMethod = void (Account::*)(const Context&, ResponseWriter&, Request&,
                                        std::string_view, std::string_view) const;
using ContractMethod = void (Account::*)(const Context&, ResponseWriter&, Request&,
                                         std::string_view, std::string_view,
                                         std::string_view) const;

// An operation of the session alone, and one of the session and a transit of the path.
template <class P>
void BindSession(OperationTable& ops, std::string_view id, SessionMethod m) {
  // Captures the method pointer by value, so the entry outlives this call. The portal is taken
  // from the Handler given at call time, not from the one at registration, and the temporary
  // Account lives until the method returns.
  ops[id] = [m](const Handler& hh, const Context& ctx, ResponseWriter& w, Request& req,
                const api::PathValues& path, const std::any& params) {
    (Account{*hh.portal}.*m)(ctx, w, req, path.Get("slug"), SessionOf<P>(params));
  };
}
template <class P>
void BindContract(OperationTable& ops, std::string_view id, ContractMethod m) {
  // As BindSession, with the transit taken from the path. "contractId" has to match the name used
  // in the route's pattern.
  ops[id] = [m](const Handler& hh, const Context& ctx, ResponseWriter& w, Request& req,
                const api::PathValues& path, const std::any& params) {
    (Account{*hh.portal}.*m)(ctx, w, req, path.Get("slug"), SessionOf<P>(params),
                             path.Get("contractId"));
  };
}

}  // namespace

// Enters the account operations into the table under their ids. Without a portal service it adds
// none, which is why the entries can use hh.portal without checking it; the Handler they are
// called with must have one too.
void AddAccountOperations(const Handler& h, OperationTable& ops) {
  if (h.portal == nullptr) return;
  using PV = const api::PathValues;
  // Written out because it needs the whole parameter struct, and there is no session yet to pull
  // out of it.
  ops["requestAccountLink"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                                 Request& req, PV& path, const std::any& params) {
    Account{*hh.portal}.RequestLink(ctx, w, req, path.Get("slug"),
                                    api::ParamsOf<api::RequestAccountLinkParams>(params));
  };
  // The parameters stay unnamed: the slug comes from the path and the token from the body.
  ops["openAccountSession"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                                 Request& req, PV& path, const std::any&) {
    Account{*hh.portal}.OpenSession(ctx, w, req, path.Get("slug"));
  };
  // The struct has to belong to the same operation as the id. A wrong one still compiles, since
  // std::any hides the type, and shows up only when the operation is called.
  BindSession<api::CloseAccountSessionParams>(ops, "closeAccountSession", &Account::CloseSession);
  BindSession<api::ListAccountVesselsParams>(ops, "listAccountVessels", &Account::Vessels);
  BindSession<api::ListAccountBookingsParams>(ops, "listAccountBookings", &Account::Bookings);
  // These methods take a contract id as well. ContractMethod has one more argument than
  // SessionMethod, so a method bound with the wrong helper does not compile.
  BindContract<api::GetAccountBookingParams>(ops, "getAccountBooking", &Account::Booking);
  BindContract<api::PayAccountBalanceParams>(ops, "payAccountBalance", &Account::PayBalance);
  BindContract<api::PreviewAccountCancellationParams>(ops, "previewAccountCancellation",
                                                      &Account::PreviewCancellation);
  BindContract<api::CancelAccountBookingParams>(ops, "cancelAccountBooking", &Account::Cancel);
  BindContract<api::PreviewAccountDateChangeParams>(ops, "previewAccountDateChange",
                                                    &Account::PreviewDates);
  // Passes the full struct because the document's type, file name and expiry come as parameters
  // beside the session; the body is the file itself.
  ops["uploadAccountDocument"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                                    Request& req, PV& path, const std::any& params) {
    Account{*hh.portal}.Upload(ctx, w, req, path.Get("slug"), path.Get("contractId"),
                               api::ParamsOf<api::UploadAccountDocumentParams>(params));
  };
  // Has the arguments of a ContractMethod, but the last one is "documentId" from the path, so
  // BindContract would look up the wrong name.
  ops["getAccountDocumentURL"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                                    Request& req, PV& path, const std::any& params) {
    Account{*hh.portal}.DocumentURL(ctx, w, req, path.Get("slug"),
                                    SessionOf<api::GetAccountDocumentURLParams>(params),
                                    path.Get("documentId"));
  };
  // The one entry with a document id and no session: Upload and DocumentURL above both pass one
  // on.
  ops["getAccountDocumentFile"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                                     Request& req, PV& path, const std::any& params) {
    Account{*hh.portal}.DocumentFile(ctx, w, req, path.Get("slug"), path.Get("documentId"),
                                     api::ParamsOf<api::GetAccountDocumentFileParams>(params));
  };
  ops["changeAccountDates"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                                 Request& req, PV& path, const std::any& params) {
    // Read once, as two values are needed from it. Either one becomes an empty string when its
    // header is missing.
    const auto& p = api::ParamsOf<api::ChangeAccountDatesParams>(params);
    Account{*hh.portal}.ChangeDates(ctx, w, req, path.Get("slug"),
                                    p.vorlo_customer_session.value_or(""), path.Get("contractId"),
                                    p.idempotency_key.value_or(""));
  };
}

}  // namespace vorlo::http::publicapi
