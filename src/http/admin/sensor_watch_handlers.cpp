// The sensor watch operations of the admin API: the alerts of a marina and one alert. The
// sensor watch holds every rule; these handlers read the parameters, call it once and convert
// the answer.
#include "domain/sensor/watch/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/view/sensor_watch.h"

namespace vorlo::http::admin {
namespace {

using P = const api::PathValues&;
using A = const std::any&;
using H = const Handler&;
using C = const Context&;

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
    if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
    WriteRecord(w, 200, out);
  });
}

void GetSensorAlert(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                    std::string_view alert_id) {
  Answer(ctx, w, req, [&] {
    sensor::watch::AlertView v = h.sensor_watch->GetAlert(ctx, Caller(ctx), marina_id, alert_id);
    WriteVersioned(w, 200, v.alert.version, view::SensorAlertJSON(v));
  });
}

}  // namespace

void AddSensorWatchOperations(const Handler& handler, OperationTable& ops) {
  if (handler.sensor_watch == nullptr) return;
  ops["listSensorAlerts"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ListSensorAlerts(h, ctx, w, req, p.Get("marinaId"),
                     api::ParamsOf<api::ListSensorAlertsParams>(a));
  };
  ops["getSensorAlert"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    GetSensorAlert(h, ctx, w, req, p.Get("marinaId"), p.Get("sensorAlertId"));
  };
}

}  // namespace vorlo::http::admin
