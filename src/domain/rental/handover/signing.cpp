// The rental contract's signature (drawn at the desk, on paper or by one-time code) and the
// short-lived links through which the office downloads the contract and the reports. A link
// is signed for the caller who asked for it, so it opens nothing for anybody else.
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "crypto/linksign.h"
#include "domain/auth/errors.h"
#include "domain/docs/service.h"
#include "domain/document/errors.h"
#include "domain/rental/handover/errors.h"
#include "domain/rental/handover/service.h"
#include "domain/signature/errors.h"
#include "domain/signature/service.h"
#include "store/db/errors.h"

namespace vorlo::rental::handover {

namespace {

// The purpose the download links' key is derived under.
constexpr std::string_view kPDFLinkPurpose = "rental-handover-pdf-link";
// PDFLink appends the marina ID straight after this base, so the trailing slash has to stay.
constexpr std::string_view kLinkBase = "/api/admin/v1/marinas/";

// Turns the store's not-found error into an empty optional, so callers can treat "no request yet"
// as a normal case; other errors pass through. Taking a Runner lets SignContract use it both on
// the plain connection and inside its transaction.
std::optional<store::SignatureRequest> ContractRequest(const Context& ctx, store::Runner& r,
                                                       const store::MarinaScope& scope,
                                                       std::string_view booking_id) {
  try {
    return store::RentalContractSignature(ctx, r, scope, booking_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return std::nullopt;
    throw;
  }
}

// The accepted words end up both in the signed fields and in the URL path, so PDFLink checks them
// before it signs anything.
bool DocumentWord(std::string_view word) {
  return word == "contract" || word == kCheckout || word == kCheckin;
}

}  // namespace

// Trims the names in place, so the limits apply to the trimmed text and the caller goes on with
// the trimmed values. Problems are collected and thrown together at the end, so one call can
// report both a bad driver and an overlong name.
void CheckSignInput(SignInput& in) {
  in.signer_name = std::string(TrimSpace(in.signer_name));
  in.device_label = std::string(TrimSpace(in.device_label));
  auth::ValidationError v;
  if (in.driver != "paper" && in.driver != "otp" && in.driver != "screen") {
    // The image matters for the screen driver only; SignContract does not read it for paper or
    // otp.
    v.Add("driver", "invalid");
  } else if (in.driver == "screen" &&
             (in.png.empty() || in.png.size() > signature::kMaxScreenPNGBytes)) {
    v.Add("signature_png", "invalid");
  }
  if (CountRunes(in.signer_name) > kMaxSignerName || CountRunes(in.device_label) > kMaxDeviceLabel) {
    v.Add("signer_name", "too_long");
  }
  v.ThrowIfAny();
}

SignatureView Service::SignatureViewOf(const store::SignatureRequest& r) {
  return SignatureView{.request_id = r.id,
                       .driver = r.driver,
                       .status = r.status,
                       .document_id = r.document_id,
                       .signed_document_id = r.signed_document_id};
}

// Paper and otp open a request to be signed later, while screen signs at once. The signed check
// runs twice: first as a cheap exit, then under the booking lock, because another call may have
// signed in between. Repeating the call on a signed contract returns the existing request and
// writes no second audit entry.
SignatureView Service::SignContract(const Context& ctx, const Principal& p,
                                    std::string_view marina, std::string_view booking_id,
                                    SignInput in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  CheckSignInput(in);
  store::RentalBooking b = ContractBooking(ctx, *d_.db, scope, booking_id);
  if (b.status != "confirmed") throw Error(kErrInvalidTransition);
  if (auto r = ContractRequest(ctx, *d_.db, scope, b.id); r && r->status == "signed") {
    return SignatureViewOf(*r);
  }
  // The otp request names the booking's customer as its signer, so a booking without one cannot
  // use this driver. An already signed contract has returned before this point.
  if (in.driver == "otp" && b.customer_id.empty()) throw Error(kErrCustomerRequired);
  if (d_.signatures == nullptr) throw Error("handover: signatures not wired");
  // The contract document must exist before the transaction starts, since both signing branches
  // refer to its ID.
  store::GeneratedDocument doc = EnsureContract(ctx, scope, p, b.id);
  const audit::Actor actor = p.Actor();
  std::string request_id;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The variable lives outside the lambda, so clearing it gives each run of the body the same
    // starting state.
    request_id.clear();
    store::RentalBooking locked = Lock(c, tx, scope, b.id, 0, {"confirmed"});
    if (auto r = ContractRequest(c, tx, scope, b.id); r && r->status == "signed") {
      request_id = r->id;
      return;
    }
    if (in.driver == "screen") {
      signature::ScreenSignInput s;
      s.subject_type = "rental";
      s.subject_id = b.id;
      s.document_id = doc.id;
      // A name typed at the desk wins; a blank one, already trimmed to empty, falls back to the
      // renter's name from the locked booking.
      s.signer_name = in.signer_name.empty() ? RenterName(c, tx, scope, locked) : in.signer_name;
      s.png = in.png;
      s.device_label = in.device_label;
      s.at = Now();
      try {
        request_id = d_.signatures->SignOnScreenTx(c, tx, scope.ID(), scope.OrgID(), actor, s)
                         .request_id;
      } catch (const Error& e) {
        // A rejected image is reported under the same field and code as in CheckSignInput, so the
        // client handles both alike. Other errors leave the lambda unchanged, before the audit
        // entry is written.
        if (errors::Is(e, signature::kErrScreenImageInvalid)) {
          throw auth::MakeValidationError("signature_png", "invalid");
        }
        throw;
      }
    } else {
      // Cancelling has to come before OpenTx: both work on the same rental subject, and the
      // reverse order would put the new request within reach of the cancellation.
      d_.signatures->CancelTx(c, tx, scope, "rental", b.id);
      signature::OpenRequest req;
      req.subject_type = "rental";
      req.subject_id = b.id;
      req.document_id = doc.id;
      req.driver = in.driver;
      req.signers = {{"customer", locked.customer_id, ""}};
      // 24 * 7 is 168 hours, so the request stays open for seven days.
      req.expires_at = Now() + std::chrono::hours(24 * 7);
      req.created_by = actor.type == "user" ? actor.id : "";
      request_id = d_.signatures->OpenTx(c, tx, scope, req);
    }
    nlohmann::ordered_json diff = {
        {"driver", in.driver}, {"signature_request_id", request_id}, {"document_id", doc.id}};
    Audit(c, tx, scope, actor, "rental_booking.contract_sign", "rental_booking", b.id,
          diff.dump());
  });
  // Read back after the transaction, so the view shows the stored status, also when the lambda
  // found a contract that was already signed.
  return SignatureViewOf(store::GetSignatureRequest(ctx, *d_.db, scope, request_id));
}

// The field order here must match the list in CheckPDFLink, with the expiry as decimal text in
// both; changing one side alone would make issued links fail.
std::string Service::PDFSignature(std::string_view marina_id, std::string_view booking_id,
                                  std::string_view word, std::string_view principal_key,
                                  int64_t exp) const {
  if (d_.keys == nullptr) throw Error("handover: key ring not wired");
  const std::string expiry = std::to_string(exp);
  return crypto::SignLink(*d_.keys, kPDFLinkPurpose,
                          {marina_id, booking_id, word, principal_key, expiry});
}

PDFLinkView Service::PDFLink(const Context& ctx, const Principal& p, std::string_view marina,
                             std::string_view booking_id, std::string_view word) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  if (!DocumentWord(word)) throw Error(auth::kErrNotFound);
  // Rounded down to whole seconds because the URL carries only seconds. An expiry of 12:00:00.700
  // becomes 12:00:00, so expires_at and the exp parameter name the same moment.
  Time expires = std::chrono::floor<std::chrono::seconds>(Now() + kPDFLinkLifetime);
  int64_t exp =
      std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch()).count();
  std::string sig = PDFSignature(scope.ID(), booking_id, word, p.ID(), exp);
  // For marina m1, booking b1 and the word contract, the path is
  // /api/admin/v1/marinas/m1/rental/bookings/b1/contract/pdf, followed by exp and sig.
  std::string url = std::string(kLinkBase) + scope.ID() + "/rental/bookings/" +
                    std::string(booking_id) +
                    (word == "contract" ? std::string("/contract/pdf")
                                        : "/handovers/" + std::string(word) + "/pdf") +
                    "?exp=" + std::to_string(exp) + "&sig=" + sig;
  return PDFLinkView{.url = std::move(url), .expires_at = expires};
}

// Rebuilds the signed fields from the current scope and caller, so a link issued to another
// principal, or for another booking or word, does not match. The expiry is signed too, so editing
// exp in the URL breaks the signature.
void Service::CheckPDFLink(const store::MarinaScope& scope, const Principal& p,
                           std::string_view booking_id, int64_t exp, std::string_view word,
                           std::string_view sig) const {
  if (d_.keys == nullptr) throw Error("handover: key ring not wired");
  const std::string expiry = std::to_string(exp);
  if (!crypto::LinkSignatureValid(*d_.keys, kPDFLinkPurpose,
                                  {scope.ID(), booking_id, word, p.ID(), expiry}, sig)) {
    throw Error(document::kErrLinkInvalid);
  }
  // The end is exclusive: with exp at 1000, a request at 999.9 seconds passes and one at exactly
  // 1000 is refused.
  if (!(Now() < Time{std::chrono::seconds(exp)})) throw Error(document::kErrLinkInvalid);
}

PDF Service::ServePDF(const Context& ctx, const store::MarinaScope& scope,
                      const store::GeneratedDocument& doc, std::string_view name) const {
  if (d_.docs == nullptr) throw Error("handover: document service not wired");
  // Documents not yet rendered are rendered on demand before the bytes are read. Failed ones are
  // included, so a new download tries them again.
  if (doc.status == "pending" || doc.status == "failed" || doc.status == "rendering") {
    d_.docs->RenderPending(ctx, doc.id);
  }
  return PDF{.name = std::string(name),
             .bytes = d_.docs->DocumentPDF(ctx, *d_.db, scope, doc.id).first};
}

// The link does not replace authorization: the caller must pass Authorize for this booking as well
// as hold a matching link.
PDF Service::ContractPDF(const Context& ctx, const Principal& p, std::string_view marina,
                         std::string_view booking_id, int64_t exp, std::string_view sig) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  CheckPDFLink(scope, p, booking_id, exp, "contract", sig);
  constexpr std::string_view kName = "contratto-noleggio.pdf";
  // A request can exist without a signed document, for instance while it is still open; the
  // download then falls through to the contract from EnsureContract.
  if (auto r = ContractRequest(ctx, *d_.db, scope, booking_id);
      r && !r->signed_document_id.empty()) {
    std::optional<store::GeneratedDocument> signed_copy;
    try {
      signed_copy = store::GetGeneratedDocument(ctx, *d_.db, scope, r->signed_document_id);
    } catch (const Error&) {
      // The unsigned contract below.
    }
    // Served outside the try block, so a failure to render or read the signed copy reaches the
    // caller instead of quietly yielding the unsigned contract.
    if (signed_copy) return ServePDF(ctx, scope, *signed_copy, kName);
  }
  return ServePDF(ctx, scope, EnsureContract(ctx, scope, p, booking_id), kName);
}

PDF Service::HandoverPDF(const Context& ctx, const Principal& p, std::string_view marina,
                         std::string_view booking_id, int64_t exp, std::string_view phase,
                         std::string_view sig) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  // Here the phase doubles as the signed word, so a link made for the contract cannot open a
  // report.
  if (phase != kCheckout && phase != kCheckin) throw Error(auth::kErrNotFound);
  CheckPDFLink(scope, p, booking_id, exp, phase, sig);
  store::RentalHandover h;
  try {
    h = store::GetRentalHandover(ctx, *d_.db, scope, booking_id, phase);
  } catch (const Error&) {
    throw Error(auth::kErrNotFound);
  }
  // A handover that has been started but not completed has no report to offer, so it answers like
  // a missing one.
  if (IsZero(h.completed_at)) throw Error(auth::kErrNotFound);
  store::GeneratedDocument doc;
  try {
    // The report is filed under the handover's own ID, not the booking's, which is why the
    // handover is loaded first.
    doc = store::RentalDocument(ctx, *d_.db, scope, "rental_handover", h.id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  return ServePDF(ctx, scope, doc, "verbale-" + std::string(phase) + ".pdf");
}

}  // namespace vorlo::rental::handover
