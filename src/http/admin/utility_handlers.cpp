// The utility operations of the admin API: meters, readings with their photos and signed
// links, consumptions and their review, the charging run and the marina's utility settings.
// The utilities service holds every rule; these handlers decode, convert and answer.
#include "base/error.h"
#include "domain/document/errors.h"
#include "domain/utility/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/server/request.h"
#include "http/view/utility.h"

namespace vorlo::http::admin {
namespace {

// The keys of a meter change, each passed with its JSON value as sent.
constexpr std::string_view kMeterPatchKeys[] = {
    "code",         "pedestal_id", "socket_code",      "serial",
    "resource_type", "resource_id", "equipment_id",    "item_id",
    "multiplier_milli", "rollover_milli", "daily_threshold_milli", "active"};

// Sends the row's version along with the body. MeterUpdate asks for that version back through
// If-Match, so each answer gives the client what its next change needs.
void WriteMeter(ResponseWriter& w, int status, const utility::MeterView& v) {
  WriteVersioned(w, status, v.row.version, view::UtilityMeter(v));
}

void WriteReading(ResponseWriter& w, int status, const utility::ReadingView& v) {
  WriteVersioned(w, status, v.row.version, view::MeterReading(v));
}

// The status is fixed at 200 because only the exclusion and the assignment use this, and both
// change a consumption that already exists.
void WriteConsumption(ResponseWriter& w, const utility::ConsumptionView& v) {
  WriteVersioned(w, 200, v.row.version, view::UtilityConsumption(v));
}

void WriteSettings(ResponseWriter& w, const store::UtilitySettings& s) {
  WriteVersioned(w, 200, s.version, view::UtilitySettings(s));
}

// ---- Meters ----

void MeterList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, const api::ListUtilityMetersParams& params) {
  // Parameters left out become "" or 0 in the filter, with the active flag as the exception.
  utility::MeterFilter f;
  f.kind = EnumText(params.kind);
  f.pedestal_id = params.pedestal_id.value_or("");
  f.resource_id = params.resource_id.value_or("");
  f.route = EnumText(params.route);
  f.q = params.q.value_or("");
  f.cursor = params.cursor.value_or("");
  // Copied without a default: filling in false for a missing flag would turn a plain list into a
  // list of inactive meters.
  f.active = params.active;
  f.limit = params.limit.value_or(0);
  Answer(ctx, w, req, [&] {
    auto [items, next] = h.utilities->ListMeters(ctx, Caller(ctx), marina_id, f);
    api::UtilityMeterPage page;
    for (const auto& v : items) page.items.push_back(view::UtilityMeter(v));
    // An empty cursor from the service means there is no further page, and the field is then left
    // out of the answer.
    if (!next.empty()) page.next_cursor = next;
    WriteRecord(w, 200, page);
  });
}

// Copies the body into a MeterInput. Code, kind and unit are taken as decoded, while optional
// texts fall back to "", so for those the service cannot tell a missing field from an empty one.
void MeterCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id) {
  api::UtilityMeterInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  utility::MeterInput in;
  in.code = body.code;
  in.kind = body.kind;
  in.unit = body.unit;
  in.pedestal_id = body.pedestal_id.value_or("");
  in.socket_code = body.socket_code.value_or("");
  in.serial = body.serial.value_or("");
  in.resource_type = body.resource_type.value_or("");
  in.resource_id = body.resource_id.value_or("");
  in.equipment_id = body.equipment_id.value_or("");
  in.item_id = body.item_id.value_or("");
  // An explicit 0 is refused by the service rather than read as "not given".
  if (body.multiplier_milli) {
    // A sent 0 goes on as -1 and a sent 1000 as 1000. When nothing was sent the assignment is
    // skipped and the field keeps the initial value of MeterInput.
    in.multiplier_milli = *body.multiplier_milli == 0 ? -1 : *body.multiplier_milli;
  }
  // These three keep their optional form, so no substitute value is needed to mark a missing one,
  // as it is for the multiplier above.
  in.rollover_milli = body.rollover_milli;
  in.daily_threshold_milli = body.daily_threshold_milli;
  in.active = body.active;
  Answer(ctx, w, req, [&] {
    WriteMeter(w, 201, h.utilities->CreateMeter(ctx, Caller(ctx), marina_id, in));
  });
}

void MeterGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
              std::string_view marina_id, std::string_view id) {
  Answer(ctx, w, req, [&] {
    WriteMeter(w, 200, h.utilities->GetMeter(ctx, Caller(ctx), marina_id, id));
  });
}

// Builds the patch from the raw JSON fields and not from the decoded record, so only keys that the
// client sent take part in the change.
void MeterUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view id,
                 const api::UpdateUtilityMeterParams& params) {
  api::UtilityMeterPatch body;
  // The decoded body itself is not read afterwards; decoding it checks the request, and the
  // returned fields supply the values. This runs before If-Match, so a bad body is answered ahead
  // of a bad version, the reverse of the transit handlers.
  auto fields = MntDecodeWithFields(h, w, ctx, req, marina_id, body);
  if (!fields) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  utility::MeterPatch patch;
  // A body of {"serial":"A1","active":false} gives a patch of two entries, and the other ten keys
  // are skipped. A key that is missing from kMeterPatchKeys never gets into the patch, so a new
  // changeable field must be added there as well as to the API record.
  for (std::string_view key : kMeterPatchKeys) {
    auto it = fields->find(std::string(key));
    if (it == fields->end()) continue;
    patch.set.emplace(std::string(key), store::JSON(it->second));
  }
  Answer(ctx, w, req, [&] {
    WriteMeter(w, 200, h.utilities->UpdateMeter(ctx, Caller(ctx), marina_id, id, *version, patch));
  });
}

// ---- Readings ----

void ReadingList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, const api::ListMeterReadingsParams& params) {
  // Both bounds go through one CtrDates, so the single check below covers the two of them before
  // the service is called.
  CtrDates dates;
  std::optional<calendar::Date> from = dates.Parse(params.from.value_or(""), "from");
  std::optional<calendar::Date> to = dates.Parse(params.to.value_or(""), "to");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  utility::ReadingFilter f;
  f.meter_id = params.meter_id.value_or("");
  f.status = EnumText(params.status);
  f.cursor = params.cursor.value_or("");
  // ReadingFilter holds plain dates, unlike the transit list's filter, so a bound that was not
  // sent is passed as a default Date.
  f.from = from.value_or(calendar::Date());
  f.to = to.value_or(calendar::Date());
  f.limit = params.limit.value_or(0);
  Answer(ctx, w, req, [&] {
    auto [items, next] = h.utilities->ListReadings(ctx, Caller(ctx), marina_id, f);
    api::MeterReadingPage page;
    for (const auto& v : items) page.items.push_back(view::MeterReading(v));
    if (!next.empty()) page.next_cursor = next;
    WriteRecord(w, 200, page);
  });
}

// Joins two sources into one ReadingInput: the reading itself from the body and the time it was
// queued offline from the operation's parameters.
void ReadingRecord(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, const api::RecordMeterReadingParams& params) {
  api::MeterReadingCreate body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  utility::ReadingInput in;
  in.meter_id = body.meter_id;
  in.value = body.value;
  in.kind = body.kind.value_or("");
  in.note = body.note.value_or("");
  // The time of reading is passed on just as the body gave it; no current time is filled in here.
  in.read_at = body.read_at;
  in.client_ref = body.client_ref.value_or("");
  // Set only when the request carries it, so a reading sent directly leaves queued_at at its
  // initial value. It is kept apart from read_at: one is when the meter was read, the other when
  // the request was queued.
  if (params.vorlo_offline_queued_at) in.queued_at = params.vorlo_offline_queued_at->ToTime();
  Answer(ctx, w, req, [&] {
    WriteReading(w, 201, h.utilities->RecordReading(ctx, Caller(ctx), marina_id, in));
  });
}

// Confirmation carries no data of its own, so the version is the only thing to check before the
// call.
void ReadingConfirm(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view id,
                    const api::ConfirmMeterReadingParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteReading(w, 200, h.utilities->ConfirmReading(ctx, Caller(ctx), marina_id, id, *version));
  });
}

// The body with the reason is decoded before If-Match is looked at, so a request that fails on
// both counts is answered for its body.
void ReadingVoid(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view id,
                 const api::VoidMeterReadingParams& params) {
  api::MeterReadingVoidInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteReading(w, 200,
                 h.utilities->VoidReading(ctx, Caller(ctx), marina_id, id, *version, body.reason));
  });
}

// ---- Reading photos ----

void PhotoUpload(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view reading_id) {
  // The body is the raw photo and not JSON, so it is read here by hand. The reading sits inside
  // Answer because Read can throw, and the error has to become a response like any other.
  Answer(ctx, w, req, [&] {
    utility::PhotoUpload up;
    // The type is the one the client declared; it is handed to the service along with the bytes
    // and not compared with them here.
    up.content_type = std::string(req.headers().Get("Content-Type"));
    try {
      // Reading in pieces of 65,536 bytes works whether or not the client declared a length, and a
      // result of 0 marks the end of the body.
      char buf[64 * 1024];
      for (;;) {
        size_t n = req.body().Read(buf);
        if (n == 0) break;
        up.data.append(buf, n);
        // One byte over the largest photo is enough for the service to refuse it.
        if (static_cast<int64_t>(up.data.size()) > utility::kMaxPhotoBytes) break;
      }
    } catch (const Error& e) {
      // A body without a declared length cut at the operation's limit is too large, not an
      // internal failure.
      if (errors::Is(e, server::kErrBodyTooLarge)) throw Error(document::kErrFileTooLarge);
      // A bare throw passes on the original exception object; throwing e by name would copy it as
      // a plain Error and lose any derived type.
      throw;
    }
    const std::string file_id =
        h.utilities->UploadPhoto(ctx, Caller(ctx), marina_id, reading_id, up);
    // Written without a version, since the answer holds only the file's id and not the reading.
    WriteRecord(w, 200, api::MeterReadingPhoto{.file_id = file_id});
  });
}

// Hands out a link with an expiry time; PhotoFile is the operation that takes such an expiry and
// signature back.
void PhotoLinkGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view reading_id) {
  Answer(ctx, w, req, [&] {
    const utility::PhotoLink link =
        h.utilities->GetPhotoLink(ctx, Caller(ctx), marina_id, reading_id);
    // A cached answer could hand out a link whose time has already run out. The header is set
    // after the link is made, so a failed call does not leave it on the error response.
    w.headers().Set("Cache-Control", "no-store");
    WriteRecord(w, 200, api::FileLink{.expires_at = link.expires_at, .url = link.url});
  });
}

// Missing link parameters are not refused here: an absent expiry becomes 0 and an absent signature
// "", and both go to OpenPhoto, which has to judge them before it returns any content.
void PhotoFile(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, std::string_view reading_id,
               const api::GetMeterReadingPhotoFileParams& params) {
  Answer(ctx, w, req, [&] {
    const utility::Photo f = h.utilities->OpenPhoto(
        ctx, Caller(ctx), marina_id, reading_id, params.exp.value_or(0), params.sig.value_or(""));
    // The photo is a local of this lambda, so its bytes stay alive until the file has been
    // written.
    ServeStoredFile(w, f.content_type, f.file_name, f.content);
  });
}

// ---- Consumptions and the charging run ----

void ConsumptionList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id,
                     const api::ListUtilityConsumptionsParams& params) {
  // The dates are checked before the filter is built, in the same way as for readings, so that
  // both lists answer a bad date alike.
  CtrDates dates;
  std::optional<calendar::Date> from = dates.Parse(params.from.value_or(""), "from");
  std::optional<calendar::Date> to = dates.Parse(params.to.value_or(""), "to");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  utility::ConsumptionFilter f;
  f.status = EnumText(params.status);
  f.contract_id = params.contract_id.value_or("");
  f.meter_id = params.meter_id.value_or("");
  f.kind = EnumText(params.kind);
  f.cursor = params.cursor.value_or("");
  // A missing bound is again passed as a default Date, because this filter has no optional dates
  // either.
  f.from = from.value_or(calendar::Date());
  f.to = to.value_or(calendar::Date());
  f.limit = params.limit.value_or(0);
  Answer(ctx, w, req, [&] {
    // The binding splits the service's result into the rows and the cursor of the next page; the
    // rows keep the order in which the service returned them.
    auto [items, next] = h.utilities->ListConsumptions(ctx, Caller(ctx), marina_id, f);
    api::UtilityConsumptionPage page;
    for (const auto& v : items) page.items.push_back(view::UtilityConsumption(v));
    if (!next.empty()) page.next_cursor = next;
    WriteRecord(w, 200, page);
  });
}

// Excluding needs both a body and a version. The body comes first, so its faults are answered
// before those of If-Match.
void ConsumptionExclude(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view id,
                        const api::ExcludeUtilityConsumptionParams& params) {
  api::UtilityConsumptionExclude body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteConsumption(w, h.utilities->ExcludeConsumption(ctx, Caller(ctx), marina_id, id,
                                                        *version, body.reason));
  });
}

// Works like the exclusion, with the same order of checks, but passes the contract that the
// consumption is to be put on.
void ConsumptionAssign(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view id,
                       const api::AssignUtilityConsumptionParams& params) {
  api::UtilityConsumptionAssign body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteConsumption(w, h.utilities->AssignConsumption(ctx, Caller(ctx), marina_id, id,
                                                       *version, body.contract_id));
  });
}

// Takes neither a body nor an If-Match: a run is not a change to one versioned record. Without a
// contract_id the service receives "", so the run is not narrowed to a contract.
void ChargeRun(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, const api::RunUtilityChargesParams& params) {
  Answer(ctx, w, req, [&] {
    // The result is a summary of the run and is written without a version, so there is nothing in
    // it to send back with If-Match.
    const utility::RunResult r =
        h.utilities->Run(ctx, Caller(ctx), marina_id, params.contract_id.value_or(""));
    WriteRecord(w, 200, view::UtilityChargeRunResult(r));
  });
}

// ---- Settings ----

void SettingsGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id) {
  Answer(ctx, w, req, [&] {
    WriteSettings(w, h.utilities->GetSettings(ctx, Caller(ctx), marina_id));
  });
}

// Unlike the meter change, this does not look at which keys were sent. A mode or item id that was
// left out reaches the service as "", the same as one sent empty, so a client cannot rely on
// omission to mean "leave as it is".
void SettingsUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, const api::UpdateUtilitySettingsParams& params) {
  api::UtilitySettingsInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  utility::SettingsInput in;
  in.mode = body.mode.value_or("");
  in.power_item_id = body.power_item_id.value_or("");
  in.water_item_id = body.water_item_id.value_or("");
  // The thresholds are copied without a default, so a missing one is not turned into a limit of 0.
  in.power_daily_threshold_milli = body.power_daily_threshold_milli;
  in.water_daily_threshold_milli = body.water_daily_threshold_milli;
  Answer(ctx, w, req, [&] {
    WriteSettings(w, h.utilities->UpdateSettings(ctx, Caller(ctx), marina_id, *version, in));
  });
}

}  // namespace

// Adds no operation when the utilities service is absent. This one test is what allows the
// handlers above to use h.utilities without checking it, so they must be reached only through a
// table filled here.
void AddUtilityOperations(const Handler& handler, OperationTable& ops) {
  if (handler.utilities == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // Each lambda only unpacks path values and parameters. The names given to p.Get must match the
  // path variables of the operation, and the type given to ParamsOf must match what the std::any
  // holds.
  ops["listUtilityMeters"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    MeterList(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListUtilityMetersParams>(a));
  };
  ops["createUtilityMeter"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    MeterCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  // Operations without a parameter record leave the std::any unnamed, which shows at a glance that
  // nothing but the path is read.
  ops["getUtilityMeter"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    MeterGet(h, ctx, w, req, p.Get("marinaId"), p.Get("meterId"));
  };
  ops["updateUtilityMeter"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    MeterUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("meterId"),
                api::ParamsOf<api::UpdateUtilityMeterParams>(a));
  };
  ops["listMeterReadings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ReadingList(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListMeterReadingsParams>(a));
  };
  ops["recordMeterReading"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ReadingRecord(h, ctx, w, req, p.Get("marinaId"),
                  api::ParamsOf<api::RecordMeterReadingParams>(a));
  };
  ops["uploadMeterReadingPhoto"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    PhotoUpload(h, ctx, w, req, p.Get("marinaId"), p.Get("readingId"));
  };
  ops["getMeterReadingPhotoLink"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    PhotoLinkGet(h, ctx, w, req, p.Get("marinaId"), p.Get("readingId"));
  };
  // This one does need its parameters, because the expiry and the signature of the link travel
  // there.
  ops["getMeterReadingPhotoFile"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    PhotoFile(h, ctx, w, req, p.Get("marinaId"), p.Get("readingId"),
              api::ParamsOf<api::GetMeterReadingPhotoFileParams>(a));
  };
  ops["confirmMeterReading"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ReadingConfirm(h, ctx, w, req, p.Get("marinaId"), p.Get("readingId"),
                   api::ParamsOf<api::ConfirmMeterReadingParams>(a));
  };
  ops["voidMeterReading"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ReadingVoid(h, ctx, w, req, p.Get("marinaId"), p.Get("readingId"),
                api::ParamsOf<api::VoidMeterReadingParams>(a));
  };
  ops["listUtilityConsumptions"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ConsumptionList(h, ctx, w, req, p.Get("marinaId"),
                    api::ParamsOf<api::ListUtilityConsumptionsParams>(a));
  };
  ops["excludeUtilityConsumption"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ConsumptionExclude(h, ctx, w, req, p.Get("marinaId"), p.Get("consumptionId"),
                       api::ParamsOf<api::ExcludeUtilityConsumptionParams>(a));
  };
  ops["assignUtilityConsumption"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ConsumptionAssign(h, ctx, w, req, p.Get("marinaId"), p.Get("consumptionId"),
                      api::ParamsOf<api::AssignUtilityConsumptionParams>(a));
  };
  // The contract is an optional parameter of the run and not part of the path, so it is read from
  // the parameter record inside ChargeRun.
  ops["runUtilityCharges"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ChargeRun(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::RunUtilityChargesParams>(a));
  };
  ops["getUtilitySettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    SettingsGet(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["updateUtilitySettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    SettingsUpdate(h, ctx, w, req, p.Get("marinaId"),
                   api::ParamsOf<api::UpdateUtilitySettingsParams>(a));
  };
}

}  // namespace vorlo::http::admin
