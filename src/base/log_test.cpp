#include "base/log.h"

#include <gtest/gtest.h>

namespace vorlo::log {
namespace {

std::chrono::system_clock::time_point At() {
  return std::chrono::sys_days{std::chrono::year{2024} / 5 / 6} + std::chrono::hours{10} +
         std::chrono::milliseconds{500};
}

TEST(Logger, JSONAndTextLines) {
  std::string out;
  auto sink = [&](std::string_view line) { out += line; };
  Logger json(NewHandler(Format::kJSON, Level::kInfo, sink, At));
  json.With({{"request_id", "r1"}}).Info("http request", {{"status", 200}, {"ok", true}});
  json.Debug("dropped");
  EXPECT_EQ(out,
            R"({"time":"2024-05-06T10:00:00.5Z","level":"INFO","msg":"http request","request_id":"r1","status":200,"ok":true})"
            "\n");
  out.clear();
  Logger text(NewHandler(Format::kText, Level::kDebug, sink, At));
  text.Debug("a b", {{"route", "/x"}, {"msg2", "has space"}});
  EXPECT_EQ(out, "time=2024-05-06T10:00:00.5Z level=DEBUG msg=\"a b\" route=/x msg2=\"has space\"\n");
}

TEST(Logger, NeverPrintsSecrets) {
  std::string out;
  Logger l(NewHandler(Format::kJSON, Level::kDebug, [&](std::string_view s) { out += s; }, At));
  l.Warn("connect postgres://vorlo:hunter2@db/x failed",
         {{"password", "hunter2"}, {"smtp_password", "hunter2"}, {"value", Secret{"hunter2"}},
          {"url", "smtp://u:hunter2@mail:587"}, {"token_prefix", "abc"}});
  EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
  EXPECT_NE(out.find("postgres://vorlo:xxxxx@db/x"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("token_prefix":"abc")"), std::string::npos) << out;
}

TEST(Logger, SecretKeys) {
  for (auto k : {"password", "Secret", "api_key", "session_token", "key", "authorization"}) {
    EXPECT_TRUE(IsSecretKey(k)) << k;
  }
  for (auto k : {"status", "route", "token_prefix", "key_id", "keyboard", "monkey"}) {
    EXPECT_FALSE(IsSecretKey(k)) << k;
  }
}

}  // namespace
}  // namespace vorlo::log
