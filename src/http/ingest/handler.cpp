/*
 * Passes a sensor upload to the sensor service and turns the outcome into an HTTP answer. The
 * method reads the raw body, gathers the request fields, calls Ingest once and encodes the
 * accepted, duplicate and rejected readings. Find gives the router this method for a single
 * operation id.
 */
#include "http/ingest/handler.h"

#include <chrono>
#include <string>
#include <utility>

#include "domain/sensor/service.h"
#include "http/api/codec.h"
#include "http/api/records.h"
#include "http/problem/problem.h"
#include "http/respond/respond.h"
#include "reqctx/identity.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::ingest {

void Handler::IngestSensorReadings(const Context& ctx, server::Request& req,
                                   server::ResponseWriter& w) const {
  // Without a sensor service the answer is a plain text 404, not a problem document.
  if (sensors == nullptr) {
    w.headers().Set("Content-Type", "text/plain; charset=utf-8");
    w.WriteHeader(404);
    w.Write("404 page not found\n");
    return;
  }
  sensor::IngestRequest in;
  try {
    // The body is handed on as received, without decoding it here. A body over the limit gets
    // status 413; other read errors get a plain bad_request.
    in.body = req.body().ReadAll();
  } catch (const Error& e) {
    if (errors::Is(e, server::kErrBodyTooLarge)) {
      problem::Write(w, ctx, &req, "bad_request",
                     {problem::Status(413), problem::Detail("request body too large")});
    } else {
      problem::Write(w, ctx, &req, "bad_request");
    }
    return;
  }
  in.method = req.method();
  in.path = req.path();
  in.vorlo_key = std::string(req.headers().Get("Vorlo-Key"));
  in.vorlo_signature = std::string(req.headers().Get("Vorlo-Signature"));
  in.authorization = std::string(req.headers().Get("Authorization"));
  // Any one of the three is enough, so a request on the LAN listener counts as secure whatever the
  // scheme says.
  in.secure = req.tls() || reqctx::From(ctx)->scheme == "https" ||
              req.listener_tag() == reqctx::kListenerLAN;

  sensor::IngestResult result;
  try {
    result = sensors->Ingest(ctx, in);
  } catch (const Error& e) {
    if (const auto* t = errors::As<sensor::TimestampError>(e)) {
      // The header is set before respond::Error writes the answer. Flooring drops the fraction, so
      // 1700000000.9 seconds is sent as 1700000000.
      auto secs = std::chrono::floor<std::chrono::seconds>(t->server_time).time_since_epoch();
      w.headers().Set("Vorlo-Server-Time", std::to_string(secs.count()));
    }
    respond::Error(w, ctx, req, e);
    return;
  }
  api::SensorIngestResult out;
  out.accepted = result.accepted;
  out.duplicates = result.duplicates;
  out.server_time = result.server_time;
  // Rejected readings do not fail the request: they are listed in a 200 answer, each with its
  // index. The device id is left out when the service gave none.
  for (const auto& r : result.rejected) {
    api::SensorIngestRejected item;
    item.index = r.index;
    if (!r.device_id.empty()) item.device_id = r.device_id;
    item.code = api::SensorIngestItemCode(r.code);
    out.rejected.push_back(std::move(item));
  }
  w.headers().Set("Cache-Control", "no-store");
  respond::JSONText(w, 200, api::EncodeRecord(out));
}

namespace {

class Area final : public router::AreaHandler {
 public:
  explicit Area(Handler h) : h_(std::make_shared<const Handler>(std::move(h))) {}

  router::OperationHandler Find(const api::Operation& op) const override {
    if (op.operation_id == "ingestSensorReadings") {
      return [h = h_](const Context& ctx, server::Request& req, server::ResponseWriter& w,
                      const api::PathValues&, const std::any&) {
        h->IngestSensorReadings(ctx, req, w);
      };
    }
    return nullptr;
  }

 private:
  std::shared_ptr<const Handler> h_;
};

}  // namespace

// The sensor service is held by plain pointer and must outlive the area.
std::shared_ptr<const router::AreaHandler> NewArea(Handler handler) {
  return std::make_shared<const Area>(std::move(handler));
}

}  // namespace vorlo::http::ingest
