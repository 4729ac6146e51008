// The presence operations of the admin API: the night's presences, recording one (also the
// arrival of a vessel without a booking, which creates its transit), the photo of
// a presence, its short-lived link and the image behind it, and the day's movements board. The
// presence service holds every rule; these handlers read the request, call it and answer.
#include <istream>

#include "base/url.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/contracts_m4.h"
#include "http/view/presence.h"

namespace vorlo::http::admin {
namespace {

// A recording's answer: the presence and, when the caller may read it, the contract that the
// event concerns or created.
void WritePresenceResult(ResponseWriter& w, const presence::Result& r) {
  // The contract stays unset when the result has none, so the answer can carry a presence alone.
  api::PresenceResult out{.presence = view::Presence(r.presence)};
  if (r.contract) out.contract = view::ContractM4(*r.contract);
  WriteRecord(w, 201, out);
}

}  // namespace

void Handler::ListPresences(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id,
                            const api::ListPresencesParams& params) const {
  // Parse returns no date both for an absent text and for a malformed one; dates.ok separates
  // them. An absent date passes on as no night, while 2025-13-01 clears ok and ends in the 400 of
  // BadPricingBody before the service is called.
  CtrDates dates;
  std::optional<calendar::Date> night = dates.Parse(params.date.value_or(""), "date");
  if (!dates.ok) return BadPricingBody(*this, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    presence::ViewPage page =
        presence->List(ctx, Caller(ctx), marina_id, night, params.vessel_id.value_or(""),
                       params.cursor.value_or(""), params.limit.value_or(0));
    api::PresencePage out{.items = view::Presences(page.items)};
    // An empty cursor means there is no further page. It is left unset so that the client sees
    // null and not an empty text it might send back.
    if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
    WriteRecord(w, 200, out);
  });
}

void Handler::RecordPresence(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id,
                             const api::RecordPresenceParams& params) const {
  api::PresenceCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  presence::Input in;
  // Missing texts become empty and are left for Record to judge, whereas at is handed over as it
  // came, so an absent time remains distinguishable.
  in.vessel_id = body.vessel_id.value_or("");
  in.event = body.event.value_or("");
  in.at = body.at;
  in.allocation_id = body.allocation_id.value_or("");
  in.notes = body.notes.value_or("");
  in.expected_resource_id = body.expected_resource_id.value_or("");
  // The key comes from the operation's parameters, not from the body. Repeating a call with the
  // same key and body gives back the first presence; the same key with other content is refused
  // with 422.
  in.idempotency_key = params.idempotency_key.value_or("");
  CtrDates dates;
  // The date is checked before the service sees the input. An expected return of 2025-02-30 is
  // answered as bad_request here, while an unknown event such as "docked" gets as far as Record
  // and comes back as validation_failed.
  in.expected_return_on = dates.Parse(body.expected_return_on.value_or(""), "expected_return_on");
  if (!dates.ok) return BadPricingBody(*this, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    presence::Result r = presence->Record(ctx, Caller(ctx), marina_id, in);
    WritePresenceResult(w, r);
  });
}

void Handler::RecordUnexpectedArrival(const Context& ctx, ResponseWriter& w, Request& req,
                                      std::string_view marina_id) const {
  api::UnexpectedArrival body;
  if (!DecodeBody(w, ctx, req, body)) return;
  presence::UnexpectedInput in;
  in.vessel_id = body.vessel_id.value_or("");
  // The vessel is either an existing one by id or a new one described in the body. Both are copied
  // over if both are present; choosing between them is not done here.
  if (body.new_vessel) {
    const api::NewVesselInput& v = *body.new_vessel;
    in.new_vessel = presence::NewVessel{
        .name = v.name,
        .loa_cm = v.loa_cm,
        .beam_cm = v.beam_cm,
        .hull_type = v.hull_type ? std::string(v.hull_type->value()) : std::string(),
        .draft_cm = v.draft_cm};
  }
  if (body.target) {
    const api::SegmentInput& t = *body.target;
    in.target.resource_type = t.resource_type ? std::string(t.resource_type->value()) : "";
    in.target.resource_id = t.resource_id.value_or("");
    // The coordinates stay optional on purpose: a body with y_cm 40 and no x_cm must give an x
    // without a value and not 0, which would be a real position.
    in.target.x = t.x_cm;
    in.target.y = t.y_cm;
    in.target.rotation_dd = t.rotation_dd;
  }
  in.notes = body.notes.value_or("");
  // Just the reason is passed on, so its presence is what tells the service that an override was
  // asked for.
  if (body.fit_override) in.fit_override = body.fit_override->reason;
  CtrDates dates;
  in.departure = dates.Parse(body.departure.value_or(""), "departure");
  if (!dates.ok) return BadPricingBody(*this, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    // The input is moved out of the enclosing function's variable, so this callback can run once
    // at most; a second run would send an emptied input.
    presence::Result r = presence->UnexpectedArrival(ctx, Caller(ctx), marina_id, std::move(in));
    WritePresenceResult(w, r);
  });
}

void Handler::UploadPresencePhoto(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id,
                                  std::string_view presence_id) const {
  Answer(ctx, w, req, [&] {
    // The body is read through a stream, so the handler doesn't hold the image in memory itself.
    // The buffer has to be declared before the stream, which keeps a pointer to it and must be
    // destroyed first.
    BodyStreamBuf buf(req.body());
    std::istream content(&buf);
    // The declared type is passed along with the bytes because the two are compared: PNG bytes
    // declared as image/jpeg are refused as invalid_file.
    std::string declared(req.headers().Get("Content-Type"));
    std::string file_id =
        presence->UploadPhoto(ctx, Caller(ctx), marina_id, presence_id, declared, content);
    WriteRecord(w, 200, api::PresencePhoto{.file_id = file_id});
  });
}

void Handler::GetPresencePhotoLink(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id,
                                   std::string_view presence_id) const {
  Answer(ctx, w, req, [&] {
    presence::PhotoLink link = presence->PhotoLink(ctx, Caller(ctx), marina_id, presence_id);
    // The link expires and is bound to its caller, so no cache may keep this answer and hand it
    // out later.
    w.headers().Set("Cache-Control", "no-store");
    WriteRecord(w, 200, api::FileLink{.expires_at = link.expires_at, .url = link.url});
  });
}

void Handler::GetPresencePhotoFile(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id, std::string_view presence_id,
                                   const api::GetPresencePhotoFileParams& params) const {
  Answer(ctx, w, req, [&] {
    // Missing exp or sig are not refused here but go on as defaults, and OpenPhoto answers them
    // like an expired link. The caller is passed too, since a valid url opened by someone else is
    // refused.
    presence::Photo photo = presence->OpenPhoto(ctx, Caller(ctx), marina_id, presence_id,
                                                params.exp.value_or(0), params.sig.value_or(""));
    // The name uses the extended filename* form with percent-encoding, so quotes or non-ASCII
    // letters in it can't break the header. WriteSandboxed adds the headers that stop the browser
    // from running or reinterpreting the content.
    WriteSandboxed(w, photo.content_type,
                   "inline; filename*=UTF-8''" + PathEscape(photo.file_name), photo.content);
  });
}

void Handler::GetMovements(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id,
                           const api::GetMovementsParams& params) const {
  CtrDates dates;
  // No date is a valid request: the service then takes the current day. Just a malformed date is
  // answered here.
  std::optional<calendar::Date> day = dates.Parse(params.date.value_or(""), "date");
  if (!dates.ok) return BadPricingBody(*this, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    presence::Movements board =
        presence->Movements(ctx, Caller(ctx), marina_id, day, params.map_id.value_or(""));
    WriteRecord(w, 200, view::Movements(board));
  });
}

void AddPresenceOperations(const Handler& handler, OperationTable& ops) {
  // The operations are registered just when the presence service exists, because the methods above
  // use the pointer without a check of their own.
  if (handler.presence == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["listPresences"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListPresences(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListPresencesParams>(a));
  };
  ops["recordPresence"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.RecordPresence(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::RecordPresenceParams>(a));
  };
  ops["recordUnexpectedArrival"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.RecordUnexpectedArrival(ctx, w, req, p.Get("marinaId"));
  };
  ops["uploadPresencePhoto"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.UploadPresencePhoto(ctx, w, req, p.Get("marinaId"), p.Get("presenceId"));
  };
  ops["getPresencePhotoLink"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetPresencePhotoLink(ctx, w, req, p.Get("marinaId"), p.Get("presenceId"));
  };
  // Registered apart from getPresencePhotoLink, as this operation takes the link's exp and sig as
  // parameters and answers with the image instead of a record.
  ops["getPresencePhotoFile"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.GetPresencePhotoFile(ctx, w, req, p.Get("marinaId"), p.Get("presenceId"),
                           api::ParamsOf<api::GetPresencePhotoFileParams>(a));
  };
  ops["getMovements"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.GetMovements(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::GetMovementsParams>(a));
  };
}

}  // namespace vorlo::http::admin
