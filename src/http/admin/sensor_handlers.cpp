// The sensor operations of the admin API: devices with their keys, gateways, polled sources and
// the sensor settings. The sensor service holds every rule; these handlers decode the request,
// read If-Match, call it once and convert the answer. Keys leave the server only in the answers
// of the creates and rotations, marked "no-store".
#include "domain/sensor/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/view/sensor.h"

namespace vorlo::http::admin {
namespace {

using P = const api::PathValues&;
using A = const std::any&;
using H = const Handler&;
using C = const Context&;

// The grace period both key rotations hand to the service when the request leaves grace_hours out.
constexpr int64_t kDefaultGraceHours = 24;

// Shared by device creation (201) and key rotation (200), the two device answers that carry a key.
// The no-store header is set before WriteVersioned because that call writes the response, and a
// header added afterwards could come too late. The version is that of the device inside the view,
// two levels down.
void WriteDeviceKey(ResponseWriter& w, int status, const sensor::DeviceWithKey& k) {
  w.headers().Set("Cache-Control", "no-store");
  WriteVersioned(w, status, k.device.device.version,
                 api::SensorDeviceWithKey{.device = view::SensorDevice(k.device), .key = k.key});
}

// The gateway counterpart of WriteDeviceKey, with the same order of header first and answer
// second. A new operation that returns a gateway key should go through here, or it would lack the
// no-store header.
void WriteGatewayKey(ResponseWriter& w, int status, const sensor::GatewayWithKey& k) {
  w.headers().Set("Cache-Control", "no-store");
  WriteVersioned(w, status, k.gateway.gateway.version,
                 api::SensorGatewayWithKey{.gateway = view::SensorGateway(k.gateway), .key = k.key});
}

// One page of devices, filtered by the query parameters. The filter is built inside the lambda
// given to Answer, and nothing is written to the response until the service has returned the page
// and it has been converted.
void ListDevices(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                 const api::ListSensorDevicesParams& params) {
  Answer(ctx, w, req, [&] {
    sensor::DeviceFilter f;
    // An absent map_id or resource_id becomes an empty string, so the service cannot tell it from
    // one sent empty. The active filter is passed on without such a default.
    f.map_id = params.map_id.value_or("");
    f.resource_type = EnumText(params.resource_type);
    f.resource_id = params.resource_id.value_or("");
    f.health = EnumText(params.health);
    f.active = params.active;
    // A missing cursor arrives as an empty string and a missing limit as 0. The handler picks no
    // page size itself, so a request without a limit and one with limit=0 look the same to the
    // service.
    store::Page<sensor::DeviceView> page =
        h.sensors->ListDevices(ctx, Caller(ctx), marina_id, params.cursor.value_or(""),
                               params.limit.value_or(0), f);
    api::SensorDeviceList out;
    for (const auto& v : page.items) out.items.push_back(view::SensorDevice(v));
    // The field is set only when there is a further cursor, so on the last page it stays unset
    // instead of being sent as an empty string.
    if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
    WriteRecord(w, 200, out);
  });
}

// Decodes first and stops if that fails, so the service never sees a half-read body. No If-Match
// is read, since a device that does not exist yet has no version to compare.
void CreateDevice(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id) {
  api::SensorDeviceInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // The lambda captures body by reference, as the others here do with their locals, so Answer must
  // run it before the handler returns; it must not be stored for later.
  Answer(ctx, w, req, [&] {
    sensor::DeviceInput in;
    in.external_id = body.external_id;
    in.code = body.code;
    in.kind = body.kind;
    in.resource_type = body.resource_type;
    in.resource_id = body.resource_id;
    // Omitted texts and ids become empty strings. Nothing here checks whether gateway_id and
    // source_id are both given or both missing; the pair goes to the service as it is. The
    // centimetre values below are copied without a default, so a missing one is not turned into 0.
    in.model = body.model.value_or("");
    in.firmware = body.firmware.value_or("");
    in.pedestal_socket = body.pedestal_socket.value_or("");
    in.gateway_id = body.gateway_id.value_or("");
    in.source_id = body.source_id.value_or("");
    in.from_cm = body.from_cm;
    in.to_cm = body.to_cm;
    in.x_cm = body.x_cm;
    in.y_cm = body.y_cm;
    // The input can be moved because this is its last use. The service returns device and key
    // together, and WriteDeviceKey puts both in the answer.
    WriteDeviceKey(w, 201, h.sensors->CreateDevice(ctx, Caller(ctx), marina_id, std::move(in)));
  });
}

// The answer carries the device's version, the value a client needs for the If-Match of a later
// update, key rotation or revocation.
void GetDevice(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
               std::string_view id) {
  Answer(ctx, w, req, [&] {
    sensor::DeviceView v = h.sensors->GetDevice(ctx, Caller(ctx), marina_id, id);
    WriteVersioned(w, 200, v.device.version, view::SensorDevice(v));
  });
}

// Checks run in a fixed order: the body, then If-Match, then the service call. Each of the first
// two ends the handler on failure, so a request with both a bad body and a bad If-Match is stopped
// at the body.
void UpdateDevice(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                  std::string_view id, const api::UpdateSensorDeviceParams& params) {
  api::SensorDevicePatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    sensor::DevicePatch in;
    // Unlike in CreateDevice there is no value_or here: fields are copied as decoded, so an
    // omitted one is not turned into an empty string that would look like a request to clear it.
    in.code = body.code;
    in.kind = body.kind;
    in.model = body.model;
    in.firmware = body.firmware;
    in.resource_type = body.resource_type;
    in.resource_id = body.resource_id;
    in.from_cm = body.from_cm;
    in.to_cm = body.to_cm;
    in.pedestal_socket = body.pedestal_socket;
    in.x_cm = body.x_cm;
    in.y_cm = body.y_cm;
    in.active = body.active;
    // Gateway and source are replaced as a pair. A binding holding only gateway_id "g1" becomes
    // {"g1", ""}, so the source id is sent as empty and not as unchanged. Without a binding object
    // in.binding is left untouched. The braces fill by position, gateway before source.
    if (body.binding) {
      in.binding = sensor::Binding{body.binding->gateway_id.value_or(""),
                                   body.binding->source_id.value_or("")};
    }
    // The version passed in is the one the client named; the one written back comes from the
    // returned view, so the client can use it for its next change.
    sensor::DeviceView v = h.sensors->UpdateDevice(ctx, Caller(ctx), marina_id, id, *version, in);
    WriteVersioned(w, 200, v.device.version, view::SensorDevice(v));
  });
}

// Follows the same steps as UpdateDevice, body before If-Match, but answers through WriteDeviceKey
// because the result contains a new key.
void RotateDeviceKey(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                     std::string_view id, const api::RotateSensorDeviceKeyParams& params) {
  api::SensorKeyRotateInput body;
  if (!DecodeBody(w, ctx, req, body, true)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // The default applies only when grace_hours is absent: no value gives 24, while 48 stays 48
    // and an explicit 0 stays 0. Range checks are not made here.
    WriteDeviceKey(w, 200,
                   h.sensors->RotateDeviceKey(ctx, Caller(ctx), marina_id, id, *version,
                                              body.grace_hours.value_or(kDefaultGraceHours)));
  });
}

// Takes no body, so If-Match is the only check before the service call. The result is a plain
// device view without a key, which is why it is written with WriteVersioned directly and not with
// WriteDeviceKey.
void RevokeDeviceKey(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                     std::string_view id, const api::RevokeSensorDeviceKeyParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    sensor::DeviceView v = h.sensors->RevokeDeviceKey(ctx, Caller(ctx), marina_id, id, *version);
    WriteVersioned(w, 200, v.device.version, view::SensorDevice(v));
  });
}

// Gateways are listed whole, without filter, cursor or limit. A marina without gateways gives a
// list with no items.
void ListGateways(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id) {
  Answer(ctx, w, req, [&] {
    api::SensorGatewayList out;
    for (const auto& g : h.sensors->ListGateways(ctx, Caller(ctx), marina_id)) {
      out.items.push_back(view::SensorGateway(g));
    }
    WriteRecord(w, 200, out);
  });
}

void CreateGateway(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id) {
  api::SensorGatewayInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // The braces fill the service's input by position: code, name, kind. Reordering them could
    // still compile and would store values under the wrong field.
    WriteGatewayKey(w, 201,
                    h.sensors->CreateGateway(ctx, Caller(ctx), marina_id,
                                             {body.code, body.name, body.kind}));
  });
}

// Only name, kind and active can be changed this way; the code given at creation is not part of
// the patch handed to the service.
void UpdateGateway(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                   std::string_view id, const api::UpdateSensorGatewayParams& params) {
  api::SensorGatewayPatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    sensor::GatewayView v = h.sensors->UpdateGateway(ctx, Caller(ctx), marina_id, id, *version,
                                                     {body.name, body.kind, body.active});
    WriteVersioned(w, 200, v.gateway.version, view::SensorGateway(v));
  });
}

// Uses the same request body type and the same default grace period as the device rotation, so a
// change to either affects both.
void RotateGatewayKey(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                      std::string_view id, const api::RotateSensorGatewayKeyParams& params) {
  api::SensorKeyRotateInput body;
  if (!DecodeBody(w, ctx, req, body, true)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteGatewayKey(w, 200,
                    h.sensors->RotateGatewayKey(ctx, Caller(ctx), marina_id, id, *version,
                                                body.grace_hours.value_or(kDefaultGraceHours)));
  });
}

// As with devices, the answer shows the gateway after the revocation and holds no key, so it does
// not pass through WriteGatewayKey.
void RevokeGatewayKey(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                      std::string_view id, const api::RevokeSensorGatewayKeyParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    sensor::GatewayView v = h.sensors->RevokeGatewayKey(ctx, Caller(ctx), marina_id, id, *version);
    WriteVersioned(w, 200, v.gateway.version, view::SensorGateway(v));
  });
}

// Combines two service calls in one answer: the marina's sources and the drivers the service
// offers.
void ListSources(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id) {
  Answer(ctx, w, req, [&] {
    api::SensorSourceList out;
    for (const auto& s : h.sensors->ListSources(ctx, Caller(ctx), marina_id)) {
      out.items.push_back(view::SensorSource(s));
    }
    // Drivers takes neither caller nor marina. It is read after ListSources, so if that call
    // throws, the lambda ends before any driver is added or anything is written.
    for (const auto& d : h.sensors->Drivers()) out.drivers.push_back(view::SensorSourceDriver(d));
    WriteRecord(w, 200, out);
  });
}

void CreateSource(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id) {
  api::SensorSourceInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    sensor::SourceInput in;
    in.code = body.code;
    in.name = body.name;
    in.config = body.config;
    // An omitted interval is passed as 0, which the service therefore cannot tell from an explicit
    // 0.
    in.poll_seconds = body.poll_seconds.value_or(0);
    in.enabled = body.enabled;
    sensor::SourceView v = h.sensors->CreateSource(ctx, Caller(ctx), marina_id, in);
    // Sources have no key in their answer, so creation uses the ordinary versioned writer with
    // 201.
    WriteVersioned(w, 201, v.source.version, view::SensorSource(v));
  });
}

// The code is not among the fields copied, so it cannot be changed by this operation.
void UpdateSource(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                  std::string_view id, const api::UpdateSensorSourceParams& params) {
  api::SensorSourcePatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    sensor::SourcePatch in;
    in.name = body.name;
    in.config = body.config;
    // No default of 0 here, in contrast to CreateSource: an update that leaves the interval out
    // must not look like one that sets it to 0.
    in.poll_seconds = body.poll_seconds;
    in.enabled = body.enabled;
    sensor::SourceView v = h.sensors->UpdateSource(ctx, Caller(ctx), marina_id, id, *version, in);
    WriteVersioned(w, 200, v.source.version, view::SensorSource(v));
  });
}

// Asks for no If-Match and writes an answer without a version, unlike the changes to a source. The
// answer is built from what the service call returns, so the request lasts as long as that call.
void PollSourceNow(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                   std::string_view id) {
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                view::SensorPollResult(h.sensors->PollSourceNow(ctx, Caller(ctx), marina_id, id)));
  });
}

// The version sits in the settings row, not on the settings object itself; PutSettings reads it
// from the same place.
void GetSettings(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id) {
  Answer(ctx, w, req, [&] {
    sensor::Settings s = h.sensors->GetSettings(ctx, Caller(ctx), marina_id);
    WriteVersioned(w, 200, s.row.version, view::SensorSettings(s));
  });
}

void PutSettings(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                 const api::PutSensorSettingsParams& params) {
  api::SensorSettingsInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // The other changes use respond::IfMatch; this one uses IfMatchOrZero. The test below asks
  // whether the optional holds a value, not whether that value is nonzero, so version 0 goes on to
  // the service and only an empty optional ends the handler.
  std::optional<int64_t> version = IfMatchOrZero(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    sensor::SettingsInput in;
    // A replacement and not a patch: the settings are copied one by one without defaults. A new
    // setting has to be added here as well, or the value sent by the client would be dropped
    // silently.
    in.hysteresis_readings = body.hysteresis_readings;
    in.hysteresis_minutes = body.hysteresis_minutes;
    in.offline_after_minutes = body.offline_after_minutes;
    in.silent_alert_minutes = body.silent_alert_minutes;
    in.battery_low_pct = body.battery_low_pct;
    in.unexpected_after_minutes = body.unexpected_after_minutes;
    in.departure_cutoff_minutes = body.departure_cutoff_minutes;
    in.presence_effect_enabled = body.presence_effect_enabled;
    in.presence_out_after_hours = body.presence_out_after_hours;
    in.release_proposal_after_days = body.release_proposal_after_days;
    in.release_proposal_nights = body.release_proposal_nights;
    sensor::Settings s = h.sensors->PutSettings(ctx, Caller(ctx), marina_id, *version, in);
    WriteVersioned(w, 200, s.row.version, view::SensorSettings(s));
  });
}

}  // namespace

// Fills the table with one entry per operation name. Without a sensor service nothing is added,
// which is why the handlers above use h.sensors without a null check. The lambdas capture nothing
// and get their Handler at call time, so that one must have the service set too.
void AddSensorOperations(const Handler& handler, OperationTable& ops) {
  if (handler.sensors == nullptr) return;
  // The type given to ParamsOf has to match the parameters bound for this operation. They travel
  // as std::any, so the compiler cannot notice a mismatch. Entries that need no parameters leave
  // that argument unnamed.
  ops["listSensorDevices"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ListDevices(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListSensorDevicesParams>(a));
  };
  ops["createSensorDevice"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    CreateDevice(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["getSensorDevice"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    // Marina id and device id are both string views, so swapping them would compile. Keep the
    // marina first, as in every handler signature here.
    GetDevice(h, ctx, w, req, p.Get("marinaId"), p.Get("sensorDeviceId"));
  };
  ops["updateSensorDevice"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    UpdateDevice(h, ctx, w, req, p.Get("marinaId"), p.Get("sensorDeviceId"),
                 api::ParamsOf<api::UpdateSensorDeviceParams>(a));
  };
  ops["rotateSensorDeviceKey"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    RotateDeviceKey(h, ctx, w, req, p.Get("marinaId"), p.Get("sensorDeviceId"),
                    api::ParamsOf<api::RotateSensorDeviceKeyParams>(a));
  };
  ops["revokeSensorDeviceKey"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    RevokeDeviceKey(h, ctx, w, req, p.Get("marinaId"), p.Get("sensorDeviceId"),
                    api::ParamsOf<api::RevokeSensorDeviceKeyParams>(a));
  };
  ops["listSensorGateways"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    ListGateways(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["createSensorGateway"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    CreateGateway(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["updateSensorGateway"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    UpdateGateway(h, ctx, w, req, p.Get("marinaId"), p.Get("sensorGatewayId"),
                  api::ParamsOf<api::UpdateSensorGatewayParams>(a));
  };
  ops["rotateSensorGatewayKey"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    RotateGatewayKey(h, ctx, w, req, p.Get("marinaId"), p.Get("sensorGatewayId"),
                     api::ParamsOf<api::RotateSensorGatewayKeyParams>(a));
  };
  ops["revokeSensorGatewayKey"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    RevokeGatewayKey(h, ctx, w, req, p.Get("marinaId"), p.Get("sensorGatewayId"),
                     api::ParamsOf<api::RevokeSensorGatewayKeyParams>(a));
  };
  ops["listSensorSources"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    ListSources(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["createSensorSource"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    CreateSource(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["updateSensorSource"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    UpdateSource(h, ctx, w, req, p.Get("marinaId"), p.Get("sensorSourceId"),
                 api::ParamsOf<api::UpdateSensorSourceParams>(a));
  };
  // Registered without parameters, since polling reads no If-Match; the two path values are all it
  // needs.
  ops["pollSensorSourceNow"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    PollSourceNow(h, ctx, w, req, p.Get("marinaId"), p.Get("sensorSourceId"));
  };
  ops["getSensorSettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    GetSettings(h, ctx, w, req, p.Get("marinaId"));
  };
  // Settings exist per marina, so the marina id is the only path value, with If-Match coming from
  // the bound parameters.
  ops["putSensorSettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    PutSettings(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::PutSensorSettingsParams>(a));
  };
}

}  // namespace vorlo::http::admin
