#include "http/ingest/handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "domain/sensor/fixture_test.h"
#include "http/server/recorder.h"
#include "http/server/request.h"

namespace vorlo::http::ingest {
namespace {

using namespace std::chrono_literals;

class IngestHandlerTest : public sensor::SensorServiceTest {
 protected:
  server::ResponseRecorder Serve(const Handler& h, server::Request& req) {
    server::ResponseRecorder w;
    h.IngestSensorReadings(ctx_, req, w);
    return w;
  }
  std::unique_ptr<server::Request> Request(const sensor::IngestRequest& in) {
    server::Headers headers;
    if (!in.vorlo_key.empty()) headers.Set("Vorlo-Key", in.vorlo_key);
    if (!in.vorlo_signature.empty()) headers.Set("Vorlo-Signature", in.vorlo_signature);
    if (!in.authorization.empty()) headers.Set("Authorization", in.authorization);
    return server::Request::ForTest("POST", std::string(sensor::kIngestPath), std::move(headers),
                                    in.body);
  }
  std::string Body(const std::string& ext) {
    return R"({"readings":[{"device_id":")" + ext + R"(","observed_at":")" +
           audit::FormatOfflineTime(now_ - 1s) + R"(","state":"free"},5]})";
  }
};
VORLO_DB_SUITE(IngestHandlerTest);

TEST_P(IngestHandlerTest, AnswersAndHeaders) {
  Handler h{.sensors = svc_.get()};
  std::string key;
  store::SensorDevice dev = AddDevice("S1", &key);
  // Accepted: 200, no-store, rejected always an array, no server-time header.
  auto req = Request(Signed(key, Body(dev.external_id)));
  server::ResponseRecorder ok = Serve(h, *req);
  ASSERT_EQ(ok.status(), 200) << ok.body();
  EXPECT_EQ(ok.sent_headers().Get("Cache-Control"), "no-store");
  EXPECT_TRUE(ok.sent_headers().Get("Vorlo-Server-Time").empty());
  auto body = nlohmann::json::parse(ok.body());
  EXPECT_EQ(body["accepted"], 1);
  EXPECT_EQ(body["rejected"], nlohmann::json::parse(R"([{"index":1,"code":"invalid_value"}])"));
  // The timestamp error carries the server's time in whole seconds.
  auto stale = Request(Signed(key, Body(dev.external_id), -400));
  server::ResponseRecorder late = Serve(h, *stale);
  EXPECT_EQ(late.status(), 401);
  EXPECT_EQ(late.sent_headers().Get("Vorlo-Server-Time"),
            std::to_string(std::chrono::floor<std::chrono::seconds>(now_).time_since_epoch().count()));
  // A body over its limit: 413.
  auto big = Request(Signed(key, std::string(300, ' ')));
  big->body().LimitTo(100);
  server::ResponseRecorder too_large = Serve(h, *big);
  EXPECT_EQ(too_large.status(), 413);
  EXPECT_NE(too_large.body().find("request body too large"), std::string::npos);
  // No service: a plain 404.
  auto none = Request(Signed(key, Body(dev.external_id)));
  EXPECT_EQ(Serve(Handler{}, *none).status(), 404);
}

TEST_P(IngestHandlerTest, BearerOnlyOverTLSOrTheLANListener) {
  Handler h{.sensors = svc_.get()};
  std::string gkey;
  store::SensorGateway gw = AddGateway("GW1", &gkey);
  store::SensorDevice dev = AddDevice("S1", nullptr, gw.id);
  sensor::IngestRequest in;
  in.body = Body(dev.external_id);
  in.authorization = "Bearer " + gkey;
  auto plain = Request(in);
  EXPECT_EQ(Serve(h, *plain).status(), 401);
  auto lan = Request(in);
  lan->set_listener_tag("lan");
  EXPECT_EQ(Serve(h, *lan).status(), 200);
  auto tls = Request(in);
  tls->set_tls(true);
  EXPECT_EQ(Serve(h, *tls).status(), 200);
  auto loopback = Request(in);
  loopback->set_listener_tag("loopback");
  EXPECT_EQ(Serve(h, *loopback).status(), 401);
}

}  // namespace
}  // namespace vorlo::http::ingest
