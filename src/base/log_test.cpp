#include "base/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// A line redacts by what its keys say, however often a key was seen before: a key's text
// rewritten in the same buffer, keys of every length, and many keys one after the other.
TEST(Logger, RedactsByTheKeysTextEachTime) {
  std::string out;
  Logger l(NewHandler(Format::kJSON, Level::kInfo, [&](std::string_view s) { out += s; }, At));
  std::vector<std::string> keys = {"password", "status", "session_token", "token_prefix",
                                   "key", "keyboard", "Secret", "route", "api_key", "key_id",
                                   std::string(29, 'a') + "_password", std::string(70, 'b'),
                                   std::string(30, 'c'), "x"};
  for (int i = 0; i < 200; ++i) keys.push_back("attr_" + std::to_string(i));
  for (int round = 0; round < 3; ++round) {
    for (const std::string& k : keys) {
      out.clear();
      l.Info("m", {{k, "v4lue"}});
      EXPECT_EQ(out.find("v4lue") == std::string::npos, IsSecretKey(k)) << k << ": " << out;
    }
  }
  // The same buffer, the same length, another text.
  std::string key;
  for (const char* text : {"passwd", "statux", "passwd"}) {
    key.assign(text);
    out.clear();
    l.Info("m", {{key, "v4lue"}});
    EXPECT_EQ(out.find("v4lue") == std::string::npos, IsSecretKey(key)) << key;
  }
  Logger text(NewHandler(Format::kText, Level::kInfo, [&](std::string_view s) { out += s; }, At));
  for (const std::string& k : {std::string("status"), std::string("cookie")}) {
    out.clear();
    text.Info("m", {{k, "v4lue"}});
    EXPECT_EQ(out.find("v4lue") == std::string::npos, IsSecretKey(k)) << k;
  }
}


// Times as one thread writes them one after the other: the fraction trimmed of its zeros, and a
// new second (or an earlier one) never shown with the text of the last.
TEST(Logger, TimesAreWrittenInRFC3339) {
  using namespace std::chrono;
  const sys_days day = year{2024} / 5 / 6;
  struct Case {
    system_clock::time_point at;
    std::string_view want;
  } cases[] = {
      {day + hours{10} + microseconds{500000}, "2024-05-06T10:00:00.5Z"},
      {day + hours{10} + microseconds{1}, "2024-05-06T10:00:00.000001Z"},
      {day + hours{10}, "2024-05-06T10:00:00Z"},
      {day + hours{10} + seconds{1} + microseconds{123456}, "2024-05-06T10:00:01.123456Z"},
      {day + hours{10} + seconds{1} + nanoseconds{999}, "2024-05-06T10:00:01Z"},
      {day - microseconds{1}, "2024-05-05T23:59:59.999999Z"},
      {day + hours{23} + minutes{59} + seconds{59} + microseconds{100}, "2024-05-06T23:59:59.0001Z"},
  };
  for (const Case& c : cases) {
    std::string out;
    Logger l(NewHandler(Format::kText, Level::kInfo, [&](std::string_view s) { out += s; },
                        [&] { return c.at; }));
    l.Info("m");
    EXPECT_EQ(out, "time=" + std::string(c.want) + " level=INFO msg=m\n") << c.want;
  }
}

TEST(Logger, WithKeepsItsOwnCopies) {
  std::string out;
  Logger l(NewHandler(Format::kJSON, Level::kInfo, [&](std::string_view s) { out += s; }, At));
  Logger bound;
  {
    std::string key = "marina_id";
    std::string value = "m-1234567890123456789";
    bound = l.With({{key, value}, {"n", 3}}).With({{"k2", std::string("v2 owned")}});
    key.assign(key.size(), 'x');
    value.assign(value.size(), 'y');
  }
  std::string temp = "borrowed for the call";
  bound.Info("m", {{"a", temp}, {"b", std::string("moved in")}});
  EXPECT_EQ(out,
            R"({"time":"2024-05-06T10:00:00.5Z","level":"INFO","msg":"m","marina_id":"m-1234567890123456789","n":3,"k2":"v2 owned","a":"borrowed for the call","b":"moved in"})"
            "\n");
}

// Lines of a batched handler that a thread writes under a Batch reach the sink in one call per
// flush, in order, and the last ones when the thread's batch ends; handlers made without
// `batched` and threads without a batch still write each line at once.
TEST(Logger, BatchedLinesAreWrittenTogetherAndNoneIsLost) {
  std::vector<std::string> calls;
  auto sink = [&](std::string_view s) { calls.emplace_back(s); };
  Logger batched(NewHandler(Format::kText, Level::kInfo, sink, At, /*batched=*/true));
  std::vector<std::string> plain_calls;
  Logger plain(NewHandler(Format::kText, Level::kInfo,
                          [&](std::string_view s) { plain_calls.emplace_back(s); }, At));
  std::thread([&] {
    Batch batch;
    batched.Info("one");
    batched.Info("two", {{"n", 2}});
    plain.Info("at once");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(plain_calls.size(), 1u);
    batch.Flush();
    ASSERT_EQ(calls.size(), 1u);
    batched.Info("three");
    batch.Flush();
    batch.Flush();  // nothing kept: no empty write
    batched.Info("last before the thread ends");
  }).join();
  batched.Info("no batch here");
  const std::string t = "time=2024-05-06T10:00:00.5Z level=INFO msg=";
  EXPECT_EQ(calls, (std::vector<std::string>{t + "one\n" + t + "two n=2\n", t + "three\n",
                                             t + "\"last before the thread ends\"\n",
                                             t + "\"no batch here\"\n"}));
}

// Many threads writing batches and single lines at once: every line arrives whole, once.
TEST(Logger, BatchesFromManyThreadsNeverSplitALine) {
  std::string out;
  Logger l(NewHandler(Format::kJSON, Level::kInfo, [&](std::string_view s) { out += s; }, At,
                      /*batched=*/true));
  constexpr int kThreads = 8, kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::optional<Batch> batch;
      if (t % 2 == 0) batch.emplace();
      for (int i = 0; i < kLines; ++i) {
        l.Info("line", {{"thread", t}, {"i", i}, {"pad", std::string(static_cast<size_t>(i % 90), 'p')}});
        if (batch && i % 7 == 0) batch->Flush();
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<int> next(kThreads, 0);
  size_t start = 0;
  int lines = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string_view line(out.data() + start, end - start);
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(std::string(line).c_str(),
                          R"({"time":"2024-05-06T10:00:00.5Z","level":"INFO","msg":"line","thread":%d,"i":%d)",
                          &t, &i), 2) << line;
    ASSERT_EQ(i, next[static_cast<size_t>(t)]++) << line;
    ASSERT_EQ(line.substr(line.find("\"pad\":\"") + 7).size(), static_cast<size_t>(i % 90) + 2) << line;
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
}  // namespace vorlo::log
