// The rental handover of the admin API: the check-out and check-in drafts (checklist, photos,
// identity), the deposit, the damages, the check-in preview, check-out, check-in and close.
// The handover service holds every rule; these handlers decode, read If-Match and convert.
#include "base/base64.h"
#include "domain/rental/handover/service.h"
#include "domain/rental/reservation/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/view/rental_bookings.h"
#include "http/view/rental_handover.h"

namespace vorlo::http::admin {
namespace {

namespace handover = rental::handover;
namespace reservation = rental::reservation;

// Decodes the body strictly into `out`; an empty body is refused unless `optional`. A failure
// is answered.
template <class R>
bool HandoverDecode(const Context& ctx, ResponseWriter& w, Request& req, R& out,
                    bool optional = false) {
  // The lambda picks the Decode overload for R, so one helper serves each body type here; a new
  // type needs only its own Decode. CheckOut is the one caller that passes true for optional. It
  // then has to work with an out that nothing was decoded into, which means each member it reads
  // needs a fallback.
  return respond::DecodeOrFail(
      w, ctx, req, [&out](const nlohmann::ordered_json& value) { Decode(value, out); },
      optional);
}

// Shared by the handlers that return a draft, so that reading, saving the checklist and storing
// the identity all answer with 200, the same record and its current version.
void WriteHandover(ResponseWriter& w, const handover::View& v) {
  WriteVersioned(w, 200, v.handover.version, view::RentalHandover(v));
}

// The status is a parameter because a new damage answers 201 and a changed one 200, while record
// and version are the same.
void WriteDamage(ResponseWriter& w, const handover::DamageView& v, int status) {
  WriteVersioned(w, status, v.damage.version, view::RentalDamage(v));
}

// The booking as read again after a change of it.
void WriteBooking(const Handler& h, const Context& ctx, ResponseWriter& w,
                  std::string_view marina_id, std::string_view booking_id) {
  // CheckOut, CheckIn and Close change the booking through the handover service, but the reply is
  // a booking, which the booking service owns. Reading it afresh gives the version after the
  // change, the one the next If-Match needs. Get can throw, so this must be called from inside
  // Answer.
  reservation::BookingView v = h.rental_bookings->Get(ctx, Caller(ctx), marina_id, booking_id);
  WriteVersioned(w, 200, v.booking.version, view::RentalBooking(v));
}

// A YYYY-MM-DD text; empty or absent is the zero date, a malformed one adds (name, invalid).
calendar::Date DateIn(auth::ValidationError& v, std::string_view name,
                      const std::optional<std::string>& text) {
  // Errors are gathered in v and not thrown, so a caller can parse several dates and report all
  // the bad ones in one reply. The returned date must not be used until v has been found empty.
  if (!text || text->empty()) return calendar::Date();
  return ReqDate(v, name, *text);
}

// Both PreviewCheckIn and CheckIn convert their body here, which keeps the preview and the real
// check-in working from the same input. A default changed for one would make the amounts shown
// beforehand differ from those that are booked.
handover::CheckInInput CheckInIn(const api::RentalCheckInInput& b) {
  handover::CheckInInput in;
  // A return time that was not sent becomes the zero time; the current time is not filled in here,
  // so the service has to recognise the zero value.
  in.returned_at = b.returned_at.value_or(Time{});
  if (b.extras) {
    in.extras.reserve(b.extras->size());
    for (const api::RentalExtraQty& x : *b.extras) {
      // An extra listed without a quantity is passed with 0 and is not dropped, so the service
      // still sees that it was named.
      in.extras.push_back({.extra_id = x.extra_id, .qty_milli = x.qty_milli.value_or(0)});
    }
  }
  // A missing decision is passed as empty text and a missing retained amount as 0 cents. No rule
  // joins the two here: a retained amount without a decision goes through to the service as it is.
  in.deposit_decision = b.deposit_decision.value_or("");
  in.retain_cents = b.retain_cents.value_or(0);
  in.waive_damage_ids = b.waive_damage_ids.value_or(std::vector<std::string>{});
  in.waive_reason = b.waive_reason.value_or("");
  in.note = b.note.value_or("");
  return in;
}

// The phase is the raw text from the path. It is not compared with the known phases here, so an
// unknown one is for the service to refuse.
void GetDraft(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
              std::string_view marina_id, std::string_view booking_id, std::string_view phase) {
  Answer(ctx, w, req, [&] {
    WriteHandover(w, h.rental_handover->GetHandover(ctx, Caller(ctx), marina_id, booking_id,
                                                    phase));
  });
}

void SaveDraft(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, std::string_view booking_id, std::string_view phase) {
  api::RentalChecklistInput b;
  // The body is decoded before the service has looked at the caller's access, so a malformed body
  // is answered as such whoever sends it. UploadPhoto goes the other way round.
  if (!HandoverDecode(ctx, w, req, b)) return;
  handover::ChecklistInput in;
  in.client_ref = b.client_ref.value_or("");
  in.device_at = b.device_at.value_or(Time{});
  // The loop runs over a temporary list, which lives until the loop ends. An absent list and an
  // empty one both give no items.
  for (const api::RentalChecklistEntry& e :
       b.items.value_or(std::vector<api::RentalChecklistEntry>{})) {
    in.items.push_back({.key = e.key, .ok = e.ok, .note = e.note.value_or("")});
  }
  // The readings are handed on without a default. 0 is a real reading for fuel or refuelling, so
  // filling it in would make a value nobody entered look like one that was measured.
  in.fuel_eighths = b.fuel_eighths;
  in.engine_hours_milli = b.engine_hours_milli;
  in.refuel_milli = b.refuel_milli;
  in.notes = b.notes.value_or("");
  // in is moved out inside the lambda, so this rests on Answer running it no more than once; a
  // second run would save an emptied checklist.
  Answer(ctx, w, req, [&] {
    WriteHandover(w, h.rental_handover->SaveChecklist(ctx, Caller(ctx), marina_id, booking_id,
                                                      phase, std::move(in)));
  });
}

void UploadPhoto(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view booking_id, std::string_view phase,
                 const api::UploadHandoverPhotoParams& params) {
  // Access and the phase first, before anything about the request itself.
  bool reachable = false;
  // GetHandover is called only for its checks, and what it returns is dropped. If it throws,
  // Answer writes the error and the flag stays false, so the handler can stop without a second
  // reply. If it returns, nothing has been written yet and the request may go on.
  Answer(ctx, w, req, [&] {
    h.rental_handover->GetHandover(ctx, Caller(ctx), marina_id, booking_id, phase);
    reachable = true;
  });
  if (!reachable) return;
  // The error is thrown inside its own Answer so that it gets the same form as the errors of the
  // service. The check comes before the read, so an upload without a kind costs no memory for its
  // body.
  if (!params.kind) {
    Answer(ctx, w, req, [] { throw auth::MakeValidationError("kind", "required"); });
    return;
  }
  std::string data;
  try {
    // The body is read in pieces of 65536 bytes. The size is tested after each piece, so data can
    // exceed kMaxPhotoBytes by at most one piece, however long the body is. A photo of exactly
    // kMaxPhotoBytes is still read to its end, since only a larger size breaks the loop.
    char buf[64 * 1024];
    for (;;) {
      const size_t n = req.body().Read(buf);
      if (n == 0) break;
      data.append(buf, n);
      // One byte over the largest photo is enough for the service to refuse it.
      if (static_cast<int64_t>(data.size()) > handover::kMaxPhotoBytes) break;
    }
  } catch (const Error&) {
    // A read that fails partway ends the request, so the service does not get the part of a photo
    // that had arrived.
    Answer(ctx, w, req, [] { throw Error(respond::kErrMalformedJSON); });
    return;
  }
  handover::PhotoInput in;
  in.kind = params.kind->value();
  in.damage_id = params.damage_id.value_or("");
  // The client's own reference wins if it is not empty; otherwise the idempotency key takes its
  // place, and with neither the reference is empty. For example, an empty client_ref with the key
  // k1 gives k1.
  in.client_ref = params.client_ref && !params.client_ref->empty()
                      ? *params.client_ref
                      : params.idempotency_key.value_or("");
  // This is the type the client declares, copied as it stands. It is not compared with the bytes
  // here.
  in.content_type = std::string(req.headers().Get("Content-Type"));
  // Moved and not copied, as data may hold a whole photo; it is empty from here on.
  in.body = std::move(data);
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 201,
                view::RentalHandoverFile(h.rental_handover->UploadPhoto(
                    ctx, Caller(ctx), marina_id, booking_id, phase, std::move(in))));
  });
}

// Stores the identity details for a booking. There is no phase in the route; where one is needed
// below, it is the check-out.
void PutIdentity(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view booking_id) {
  api::RentalIdentityInput b;
  if (!HandoverDecode(ctx, w, req, b)) return;
  handover::IdentityInput in;
  in.document_type = b.document_type.value_or("");
  in.document_number = b.document_number.value_or("");
  in.document_issuer = b.document_issuer.value_or("");
  in.licence_number = b.licence_number.value_or("");
  in.licence_category = b.licence_category.value_or("");
  // Both dates are parsed before any reply is made, so one reply can name both fields. Throwing at
  // the first bad one would hide the second.
  auth::ValidationError v;
  in.document_expires_on = DateIn(v, "document_expires_on", b.document_expires_on);
  in.licence_expires_on = DateIn(v, "licence_expires_on", b.licence_expires_on);
  Answer(ctx, w, req, [&] {
    if (!v.Empty()) {
      // Access errors come before the refused dates.
      h.rental_handover->GetHandover(ctx, Caller(ctx), marina_id, booking_id, handover::kCheckout);
      v.ThrowIfAny();
    }
    WriteHandover(w,
                  h.rental_handover->PutIdentity(ctx, Caller(ctx), marina_id, booking_id, in));
  });
}

// The deposit goes out without a version; StartDeposit likewise asks for no If-Match.
void GetDeposit(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view booking_id) {
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                view::RentalHandoverDeposit(
                    h.rental_handover->GetDeposit(ctx, Caller(ctx), marina_id, booking_id)));
  });
}

void StartDeposit(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view booking_id) {
  api::RentalDepositInput b;
  if (!HandoverDecode(ctx, w, req, b)) return;
  // An amount that was not sent is passed as 0 cents. The service's field is called just amount,
  // but it gets the value of amount_cents unchanged, so it is in cents too.
  handover::DepositInput in{.mode = b.mode.value_or(""),
                            .amount = b.amount_cents.value_or(0),
                            .reason = b.reason.value_or(""),
                            .register_id = b.register_id.value_or(""),
                            .provider_code = b.provider_code.value_or("")};
  Answer(ctx, w, req, [&] {
    // Answers 200 and not 201: the reply is the deposit in the same form as GetDeposit gives it.
    WriteRecord(w, 200,
                view::RentalHandoverDeposit(h.rental_handover->StartDeposit(
                    ctx, Caller(ctx), marina_id, booking_id, std::move(in))));
  });
}

void CheckOut(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
              std::string_view marina_id, std::string_view booking_id,
              const api::CheckOutRentalParams& params) {
  api::RentalCheckOutInput b;
  // The body may be left out here, since both of its members have a fallback below. The If-Match
  // is needed all the same: an empty body does not excuse a missing version.
  if (!HandoverDecode(ctx, w, req, b, true)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // The result of the call is not used. An actual_at that was not sent goes in as the zero time,
    // the same as with an empty body.
    h.rental_handover->CheckOut(ctx, Caller(ctx), marina_id, booking_id, *version,
                                b.actual_at.value_or(Time{}), b.note.value_or(""));
    WriteBooking(h, ctx, w, marina_id, booking_id);
  });
}

// A damage is created under its booking, but UpdateDamage and DeleteDamage then find it by its own
// id and its own version, without the booking.
void CreateDamage(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view booking_id) {
  api::RentalDamageInput b;
  if (!HandoverDecode(ctx, w, req, b)) return;
  Answer(ctx, w, req, [&] {
    WriteDamage(w,
                h.rental_handover->CreateDamage(
                    ctx, Caller(ctx), marina_id, booking_id,
                    {.description = b.description.value_or(""),
                     .estimate_cents = b.estimate_cents.value_or(0)}),
                201);
  });
}

void UpdateDamage(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view damage_id,
                  const api::UpdateRentalDamageParams& params) {
  api::RentalDamagePatch b;
  if (!HandoverDecode(ctx, w, req, b)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // Description, estimate and waived keep the difference between sent and not sent. waive_reason
  // does not: a missing reason arrives as empty text, so the service should read it only together
  // with waived.
  handover::DamagePatch patch{.description = b.description,
                              .estimate_cents = b.estimate_cents,
                              .waived = b.waived,
                              .waive_reason = b.waive_reason.value_or("")};
  Answer(ctx, w, req, [&] {
    WriteDamage(w,
                h.rental_handover->UpdateDamage(ctx, Caller(ctx), marina_id, damage_id, *version,
                                                std::move(patch)),
                200);
  });
}

// No body is read; the If-Match alone says which state of the damage the caller means to delete.
void DeleteDamage(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view damage_id,
                  const api::DeleteRentalDamageParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    h.rental_handover->DeleteDamage(ctx, Caller(ctx), marina_id, damage_id, *version);
    // Written only after the service has returned, so a refused delete gets its error and no 204.
    WriteEmpty(w, 204);
  });
}

// Takes no If-Match and sends no version, as a preview is tied to no particular state of the
// booking. Its figures may be out of date by the time the real check-in is sent.
void PreviewCheckIn(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view booking_id) {
  api::RentalCheckInInput b;
  if (!HandoverDecode(ctx, w, req, b)) return;
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                view::RentalCheckInPreview(h.rental_handover->PreviewCheckIn(
                    ctx, Caller(ctx), marina_id, booking_id, CheckInIn(b))));
  });
}

void CheckIn(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
             std::string_view marina_id, std::string_view booking_id,
             const api::CheckInRentalParams& params) {
  api::RentalCheckInInput b;
  // Unlike at check-out, an empty body is refused, although each single member may be missing. An
  // empty JSON object is therefore the shortest body that gets through.
  if (!HandoverDecode(ctx, w, req, b)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    h.rental_handover->CheckIn(ctx, Caller(ctx), marina_id, booking_id, *version, CheckInIn(b));
    WriteBooking(h, ctx, w, marina_id, booking_id);
  });
}

// Closing has nothing to decode: the booking in the path and its version are the whole input.
void Close(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
           std::string_view marina_id, std::string_view booking_id,
           const api::CloseRentalParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    h.rental_handover->Close(ctx, Caller(ctx), marina_id, booking_id, *version);
    WriteBooking(h, ctx, w, marina_id, booking_id);
  });
}

void QuickCash(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, std::string_view booking_id) {
  api::RentalQuickCashInput b;
  if (!HandoverDecode(ctx, w, req, b)) return;
  // Target and method are plain text here, and a missing one is passed as empty; which values
  // exist is known only to the service.
  handover::QuickCashInput in{.target = b.target.value_or(""),
                              .method = b.method.value_or(""),
                              .register_id = b.register_id.value_or("")};
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                view::RentalQuickCashResult(h.rental_handover->QuickCash(
                    ctx, Caller(ctx), marina_id, booking_id, std::move(in))));
  });
}

// The longest base64 text of a drawn signature.
constexpr size_t kMaxSignatureText = 280000;

void SignContract(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view booking_id) {
  api::RentalSignInput b;
  if (!HandoverDecode(ctx, w, req, b)) return;
  handover::SignInput in{.driver = std::string(b.driver.value()),
                         .signer_name = b.signer_name.value_or(""),
                         .email = b.email.value_or(""),
                         .device_label = b.device_label.value_or("")};
  // A signature that is absent or empty leaves in.png untouched, which the service can tell from
  // an image that was sent but is bad.
  if (b.signature_png && !b.signature_png->empty()) {
    // The length is tested before decoding, so an oversized text is not decoded at all. Base64
    // carries 3 bytes in 4 characters, so 280000 characters hold at most 210000 bytes. Too long
    // and not decodable both end as the single zero byte below: one byte and not an empty string,
    // so that it still counts as an image that was sent.
    std::optional<std::vector<uint8_t>> png =
        b.signature_png->size() <= kMaxSignatureText
            ? Base64Decode(*b.signature_png, kBase64Std)
            : std::nullopt;
    // Text that is no base64 reaches the service as an image it refuses, like any bad image.
    in.png = png ? std::string(png->begin(), png->end()) : std::string(1, '\0');
  }
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                view::RentalSignature(h.rental_handover->SignContract(
                    ctx, Caller(ctx), marina_id, booking_id, std::move(in))));
  });
}

// Without exp and sig: a redirect to a fresh link of the caller's own; with either, the PDF
// behind the link.
void ServePDF(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
              std::string_view marina_id, std::string_view booking_id, std::string_view word,
              const std::optional<int64_t>& exp, const std::optional<std::string>& sig) {
  Answer(ctx, w, req, [&] {
    // Only when both are missing is a new link made. With just one of them the request counts as a
    // use of a link, and the missing half goes to the service as 0 or empty text instead of
    // quietly being given a fresh link.
    if (!exp && !sig) {
      handover::PDFLinkView link =
          h.rental_handover->PDFLink(ctx, Caller(ctx), marina_id, booking_id, word);
      constexpr std::string_view kBase = "/api/admin/v1/marinas/";
      // kBase is 22 characters long, so the first test drops whatever is shorter than it and the
      // second requires the prefix itself. The redirect can therefore lead only to a path below
      // the marinas of this API and not to another host.
      if (link.url.size() <= 21 || !link.url.starts_with(kBase)) {
        throw Error(auth::kErrNotFound);
      }
      // The link is made for this caller and is fresh each time, so a cache must not keep the
      // redirect and hand out an old one. Both headers have to be set before WriteHeader.
      w.headers().Set("Cache-Control", "no-store");
      w.headers().Set("Location", link.url);
      // A 303 tells the client to fetch the new address with GET.
      w.WriteHeader(303);
      return;
    }
    // The word is either the literal contract or the phase from the path, and a word other than
    // contract goes to the handover PDF as its phase. The caller is passed along in both cases, so
    // holding a link does not replace being signed in. Mind the argument order: the phase stands
    // between exp and sig.
    handover::PDF pdf =
        word == "contract"
            ? h.rental_handover->ContractPDF(ctx, Caller(ctx), marina_id, booking_id,
                                             exp.value_or(0), sig.value_or(""))
            : h.rental_handover->HandoverPDF(ctx, Caller(ctx), marina_id, booking_id,
                                             exp.value_or(0), word, sig.value_or(""));
    ServeStoredFile(w, "application/pdf", pdf.name, pdf.bytes);
  });
}

}  // namespace

void AddRentalHandoverOperations(const Handler& handler, OperationTable& ops) {
  // Both services are required, the second because WriteBooking reads through it. If either is
  // missing, none of the operations is entered, not even those that would need only the handover
  // service.
  if (handler.rental_handover == nullptr || handler.rental_bookings == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["getHandover"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    GetDraft(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"), p.Get("phase"));
  };
  ops["saveHandoverChecklist"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    SaveDraft(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"), p.Get("phase"));
  };
  ops["uploadHandoverPhoto"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    UploadPhoto(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"), p.Get("phase"),
                api::ParamsOf<api::UploadHandoverPhotoParams>(a));
  };
  ops["putHandoverIdentity"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    PutIdentity(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"));
  };
  ops["signRentalContract"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    SignContract(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"));
  };
  ops["getRentalContractPdf"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    // The literal contract must stay equal to the word that ServePDF compares with, as it selects
    // both the link and the PDF.
    const auto& params = api::ParamsOf<api::GetRentalContractPdfParams>(a);
    ServePDF(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"), "contract",
             params.exp, params.sig);
  };
  ops["getRentalHandoverPdf"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    const auto& params = api::ParamsOf<api::GetRentalHandoverPdfParams>(a);
    // Here the phase from the path takes the place of that literal.
    ServePDF(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"), p.Get("phase"),
             params.exp, params.sig);
  };
  ops["getRentalDeposit"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    GetDeposit(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"));
  };
  ops["startRentalDeposit"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    StartDeposit(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"));
  };
  ops["quickCashRental"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    QuickCash(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"));
  };
  ops["checkOutRental"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    CheckOut(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"),
             api::ParamsOf<api::CheckOutRentalParams>(a));
  };
  ops["createRentalDamage"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    CreateDamage(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"));
  };
  // The damage routes carry rentalDamageId and no booking id, so the handler gets the damage's id
  // where most others get the booking's.
  ops["updateRentalDamage"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    UpdateDamage(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalDamageId"),
                 api::ParamsOf<api::UpdateRentalDamageParams>(a));
  };
  ops["deleteRentalDamage"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    DeleteDamage(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalDamageId"),
                 api::ParamsOf<api::DeleteRentalDamageParams>(a));
  };
  ops["previewRentalCheckIn"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    PreviewCheckIn(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"));
  };
  ops["checkInRental"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    CheckIn(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"),
            api::ParamsOf<api::CheckInRentalParams>(a));
  };
  ops["closeRental"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    Close(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"),
          api::ParamsOf<api::CloseRentalParams>(a));
  };
}

}  // namespace vorlo::http::admin
