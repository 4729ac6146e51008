// The sensor watch operations of the admin API: the sensor map, the alerts of a marina, one
// alert and the decision on it, and the histories of a resource and of a device. The sensor
// watch holds every rule; these handlers read the parameters, call it and convert the answer.
// A bad date in the query is answered only once the caller's access is known.
#include "domain/sensor/watch/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/problem/problem.h"
#include "http/view/sensor_watch.h"

namespace vorlo::http::admin {
namespace {

using P = const api::PathValues&;
using A = const std::any&;
using H = const Handler&;
using C = const Context&;

// Absent parameters are passed on as empty text, or 0 for the limit, so any default page size is
// the service's to choose. The limit goes through unchecked, and a throw from ListAlerts leaves
// the lambda before a record is written.
void ListSensorAlerts(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                      const api::ListSensorAlertsParams& params) {
  Answer(ctx, w, req, [&] {
    sensor::watch::AlertFilter f;
    f.status = EnumText(params.status);
    f.kind = EnumText(params.kind);
    f.map_id = params.map_id.value_or("");
    f.device_id = params.device_id.value_or("");
    store::Page<sensor::watch::AlertView> page =
        h.sensor_watch->ListAlerts(ctx, Caller(ctx), marina_id, params.cursor.value_or(""),
                                   params.limit.value_or(0), f);
    api::SensorAlertList out;
    for (const auto& v : page.items) out.items.push_back(view::SensorAlertJSON(v));
    // The cursor is set only when another page follows. On the last page the field stays unset, so
    // a client can stop on its absence instead of having to test for an empty text.
    if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
    WriteRecord(w, 200, out);
  });
}

// The answer carries the alert's version next to the body. ActOnSensorAlert needs a version from
// If-Match, so a client reads the alert here before deciding on it.
void GetSensorAlert(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                    std::string_view alert_id) {
  Answer(ctx, w, req, [&] {
    sensor::watch::AlertView v = h.sensor_watch->GetAlert(ctx, Caller(ctx), marina_id, alert_id);
    WriteVersioned(w, 200, v.alert.version, view::SensorAlertJSON(v));
  });
}

// A query date: absent or empty is none; anything else must be a calendar day, else `bad`
// names the parameter.
std::optional<calendar::Date> QueryDate(const std::optional<std::string>& text,
                                        std::string_view name, std::string& bad) {
  // A name already in `bad` stops further parsing, so the first bad parameter wins: with from=abc
  // and to=xyz, `bad` stays "from" and the second text is not looked at. The caller must therefore
  // start with an empty `bad`.
  if (!text || text->empty() || !bad.empty()) return std::nullopt;
  try {
    return calendar::Parse(*text);
  } catch (const Error&) {
    // The empty result returned here looks the same as an absent date. A caller that skips the
    // check of `bad` would run the query as if no date had been given.
    bad = std::string(name);
    return std::nullopt;
  }
}

// Writes one field error, with the code "invalid" on the named parameter. It writes at once
// instead of throwing, so the caller has to return after it.
void BadQueryDate(C ctx, ResponseWriter& w, Request& req, std::string_view name) {
  problem::Write(w, ctx, &req, "bad_request",
                 {problem::Fields({problem::FieldError{std::string(name), "invalid", ""}})});
}

// Whether the caller may read the marina's sensor data; answers the refusal itself.
bool MaySeeSensors(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id) {
  // The probe is a real ListAlerts call for one row with an empty filter. The page is thrown away,
  // and what counts is whether the call throws. It is reached only when a date was bad, so an
  // ordinary request does not pay for the extra read.
  try {
    h.sensor_watch->ListAlerts(ctx, Caller(ctx), marina_id, "", 1, {});
    return true;
  } catch (const Error& e) {
    // The error is answered here because this runs outside Answer. After a false result the
    // response is already written, and the caller must add nothing to it.
    respond::Error(w, ctx, req, e);
    return false;
  }
}

// Builds the part of the query that both history handlers share. The resource type and id stay at
// their defaults, and GetSensorHistory fills them in afterwards. `from` is parsed before `to`, so
// when both are bad the answer names "from". The order of the two dates is not compared here.
sensor::watch::HistoryQuery HistoryQueryOf(const std::optional<std::string>& from,
                                           const std::optional<std::string>& to,
                                           std::optional<bool> include_readings,
                                           const std::optional<std::string>& cursor,
                                           std::string& bad) {
  sensor::watch::HistoryQuery q;
  q.from = QueryDate(from, "from", bad);
  q.to = QueryDate(to, "to", bad);
  q.include_readings = include_readings.value_or(false);
  q.cursor = cursor.value_or("");
  return q;
}

void GetSensorMap(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                  const api::GetSensorMapParams& params) {
  std::string bad;
  std::optional<calendar::Date> date = QueryDate(params.date, "date", bad);
  // Either MaySeeSensors has answered with the refusal or BadQueryDate answers with the parameter,
  // so exactly one response is written. A caller without access thus learns nothing about the
  // query, and Map is not called with a date that failed to parse.
  if (!bad.empty()) {
    if (MaySeeSensors(h, ctx, w, req, marina_id)) BadQueryDate(ctx, w, req, bad);
    return;
  }
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                view::SensorMapJSON(h.sensor_watch->Map(ctx, Caller(ctx), marina_id,
                                                        params.map_id.value_or(""), date)));
  });
}

void GetSensorHistory(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                      const api::GetSensorHistoryParams& params) {
  std::string bad;
  sensor::watch::HistoryQuery q =
      HistoryQueryOf(params.from, params.to, params.include_readings, params.cursor, bad);
  // Has to come before History is called: after a failed parse q.from or q.to is empty, and the
  // service would take that as a range left open by the caller.
  if (!bad.empty()) {
    if (MaySeeSensors(h, ctx, w, req, marina_id)) BadQueryDate(ctx, w, req, bad);
    return;
  }
  q.resource_type = EnumText(params.resource_type);
  q.resource_id = params.resource_id.value_or("");
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                view::SensorHistoryJSON(h.sensor_watch->History(ctx, Caller(ctx), marina_id, q)));
  });
}

void GetSensorDeviceHistory(H h, C ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view device_id,
                            const api::GetSensorDeviceHistoryParams& params) {
  std::string bad;
  sensor::watch::HistoryQuery q =
      HistoryQueryOf(params.from, params.to, params.include_readings, params.cursor, bad);
  // The date check sits inside the frame here, unlike in GetSensorHistory, because the probe is
  // DeviceHistory itself and its throw is left for Answer to handle. MaySeeSensors would not do,
  // as it knows nothing of the device.
  Answer(ctx, w, req, [&] {
    if (!bad.empty()) {
      // Access and the device are settled on the default range; the answer is then the date.
      h.sensor_watch->DeviceHistory(ctx, Caller(ctx), marina_id, device_id, {});
      BadQueryDate(ctx, w, req, bad);
      return;
    }
    WriteRecord(w, 200,
                view::SensorHistoryJSON(
                    h.sensor_watch->DeviceHistory(ctx, Caller(ctx), marina_id, device_id, q)));
  });
}

void ActOnSensorAlert(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                      std::string_view alert_id, const api::ActOnSensorAlertParams& params) {
  Answer(ctx, w, req, [&] {
    // The result is dropped; the call is made for its errors. A caller who may not read the alert,
    // or names one that does not exist, gets that answer before any complaint about If-Match or
    // the body.
    h.sensor_watch->GetAlert(ctx, Caller(ctx), marina_id, alert_id);
    std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
    // IfMatch and DecodeBody write their own problem when they fail, so the lambda just returns.
    // Writing or throwing here would produce a second answer.
    if (!version) return;
    api::SensorAlertActionInput body;
    if (!DecodeBody(w, ctx, req, body)) return;
    sensor::watch::ActionInput in;
    in.action = body.action;
    in.note = body.note.value_or("");
    // Each tuple pairs a field name with pointers to its source text and its target in `in`, so
    // the copy made by the loop still writes to the real fields. Only an absent field is skipped;
    // an empty text goes on to Parse, unlike in QueryDate.
    for (auto [name, text, into] : {std::tuple{"from", &body.from, &in.from},
                                    std::tuple{"to", &body.to, &in.to}}) {
      if (!*text) continue;
      try {
        *into = calendar::Parse(**text);
      } catch (const Error&) {
        // The parse error is replaced by a validation error that names the field. It leaves the
        // lambda before Act, so a bad date changes nothing on the alert.
        throw auth::MakeValidationError(name, "invalid");
      }
    }
    in.consent_confirmed = body.consent_confirmed.value_or(false);
    in.priority = EnumText(body.priority);
    // The version from If-Match goes to the service together with the action, which leaves the
    // comparison with the stored alert to Act. The answer then carries the version of the alert
    // that Act returns, ready for the client's next request.
    sensor::watch::AlertView v =
        h.sensor_watch->Act(ctx, Caller(ctx), marina_id, alert_id, *version, in);
    WriteVersioned(w, 200, v.alert.version, view::SensorAlertJSON(v));
  });
}

}  // namespace

// Without a sensor watch none of these operations enters the table. The handlers use
// h.sensor_watch without a null check, so the handler passed at call time must have the service
// too. The lambdas capture nothing and take the handler from each call.
void AddSensorWatchOperations(const Handler& handler, OperationTable& ops) {
  if (handler.sensor_watch == nullptr) return;
  ops["listSensorAlerts"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ListSensorAlerts(h, ctx, w, req, p.Get("marinaId"),
                     api::ParamsOf<api::ListSensorAlertsParams>(a));
  };
  ops["getSensorAlert"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    GetSensorAlert(h, ctx, w, req, p.Get("marinaId"), p.Get("sensorAlertId"));
  };
  ops["getSensorMap"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    GetSensorMap(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::GetSensorMapParams>(a));
  };
  ops["actOnSensorAlert"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ActOnSensorAlert(h, ctx, w, req, p.Get("marinaId"), p.Get("sensorAlertId"),
                     api::ParamsOf<api::ActOnSensorAlertParams>(a));
  };
  ops["getSensorHistory"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    GetSensorHistory(h, ctx, w, req, p.Get("marinaId"),
                     api::ParamsOf<api::GetSensorHistoryParams>(a));
  };
  ops["getSensorDeviceHistory"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    GetSensorDeviceHistory(h, ctx, w, req, p.Get("marinaId"), p.Get("sensorDeviceId"),
                           api::ParamsOf<api::GetSensorDeviceHistoryParams>(a));
  };
}

}  // namespace vorlo::http::admin
