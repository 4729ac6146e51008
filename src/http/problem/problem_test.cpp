/*
 * Checks the type table, the exact bytes and headers of written documents, and the choice between
 * mapping and logging an error. Answers go into a ResponseRecorder, and bodies are compared as
 * text rather than as parsed JSON, so member order and escaping are part of what is tested.
 * Request ids come from a context made by WithRequestID; an empty Context stands for a request
 * without metadata.
 */
#include "http/problem/problem.h"

#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/server/recorder.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::problem {
namespace {

using namespace std::chrono_literals;
using server::Request;
using server::ResponseRecorder;

// Method and route differ on purpose from the "GET /x" requests used below, so the log assertions
// show that WriteError takes them from the context and not from the request.
Context WithRequestID(std::string id) {
  auto info = std::make_shared<reqctx::Info>();
  info->request_id = std::move(id);
  info->method = "PUT";
  info->route = "/api/x/{id}";
  return reqctx::With(Context(), info);
}

TEST(ProblemTable, HasEverySlugOnceWithAValidStatusAndTitle) {
  const auto& table = TypeTable();
  // Pinned, so adding or removing a row of the table means changing this number too.
  EXPECT_EQ(table.size(), 194u);
  std::set<std::string_view> seen;
  for (const TypeInfo& t : table) {
    EXPECT_TRUE(seen.insert(t.slug).second) << t.slug;
    EXPECT_TRUE(t.status >= 400 && t.status <= 599) << t.slug;
    EXPECT_FALSE(t.title.empty()) << t.slug;
    EXPECT_NE(t.title.back(), '.') << t.slug;
  }
  struct Row {
    std::string_view slug;
    int status;
    std::string_view title;
  };
  const Row rows[] = {
      {"version_conflict", 412, "Version conflict"},
      {"precondition_required", 428, "If-Match header required"},
      {"charge_immutable", 409,
       "Exported, invoiced, paid or offset charges cannot change: use an adjustment"},
      {"booking_busy", 503, "Too many bookings in progress, retry shortly"},
      {"otp_rate_limited", 429, ""},
      {"remote_pin_mismatch", 502, ""},
      {"file_too_large", 413, "File too large"},
  };
  for (const Row& r : rows) {
    const TypeInfo* t = Lookup(r.slug);
    ASSERT_NE(t, nullptr) << r.slug;
    EXPECT_EQ(t->status, r.status) << r.slug;
    // An empty title in `rows` means that only the status is compared.
    if (!r.title.empty()) {
      EXPECT_EQ(t->title, r.title);
    }
  }
}

TEST(Problem, WriteGivesTheDocumentInMemberOrder) {
  struct Case {
    std::string name;
    std::string type;
    std::vector<Option> options;
    int status;
    std::string body;
    std::string retry_after;
  };
  nlohmann::ordered_json details = {{"b", 1}, {"a", "<x>"}};
  // Status(413) replaces the row's own status, while Status(200) lies outside 400 to 599 and gives
  // way to 404. The two Fields options show that the second appends to the first, and their empty
  // messages are filled from the codes.
  const Case cases[] = {
      {"plain", "version_conflict", {}, 412,
       R"({"type":"version_conflict","title":"Version conflict","status":412,"request_id":"rid-1"})",
       ""},
      {"status and detail", "bad_request", {Status(413), Detail("request body too large")}, 413,
       R"({"type":"bad_request","title":"Bad request","status":413,"detail":"request body too large","request_id":"rid-1"})",
       ""},
      {"status below 400 is replaced", "not_found", {Status(200)}, 404,
       R"({"type":"not_found","title":"Not found","status":404,"request_id":"rid-1"})", ""},
      {"unknown slug", "no_such_slug", {}, 500,
       R"({"type":"no_such_slug","title":"Internal error","status":500,"request_id":"rid-1"})", ""},
      {"retry after", "rate_limited", {RetryAfter(30s)}, 429,
       R"({"type":"rate_limited","title":"Too many requests","status":429,"request_id":"rid-1","retry_after_seconds":30})",
       "30"},
      {"fields in order, details escaped", "validation_failed",
       {Fields({{"name", "required", ""}}), Fields({{"email", "invalid", ""}}),
        WithDetails(details)},
       400,
       R"({"type":"validation_failed","title":"Validation failed","status":400,"request_id":"rid-1","errors":[{"field":"name","code":"required","message":"This value is required."},{"field":"email","code":"invalid","message":"This value is not valid here."}],"details":{"b":1,"a":"\u003cx\u003e"}})",
       ""},
  };
  for (const Case& c : cases) {
    auto req = Request::ForTest("GET", "/x");
    ResponseRecorder w;
    Write(w, WithRequestID("rid-1"), req.get(), c.type, c.options);
    EXPECT_EQ(w.status(), c.status) << c.name;
    EXPECT_EQ(w.body(), c.body) << c.name;
    EXPECT_EQ(w.sent_headers().Get("Content-Type"), "application/problem+json");
    EXPECT_EQ(w.sent_headers().Get("Cache-Control"), "no-store");
    EXPECT_EQ(w.sent_headers().Get("X-Content-Type-Options"), "nosniff");
    // Cases without a delay expect an empty string here, which is how a missing header reads.
    EXPECT_EQ(w.sent_headers().Get("Retry-After"), c.retry_after) << c.name;
  }
}

// A document without options is written from its type's text made once: the same bytes as
// Encode gives, for every type, request ids that need escaping, and no request at all.
TEST(Problem, PlainDocumentsAreTheEncodedOnes) {
  auto get = Request::ForTest("GET", "/x");
  // A plain id, one with a quote, a backslash and "<" that must be escaped, and an empty one, for
  // which the member is left out.
  for (const std::string rid : {"rid-1", R"(q"uo\te<)", ""}) {
    for (const TypeInfo& t : TypeTable()) {
      Problem p = New(t.slug);
      p.request_id = rid;
      ResponseRecorder w;
      Write(w, WithRequestID(rid), get.get(), t.slug);
      EXPECT_EQ(w.status(), t.status) << t.slug;
      EXPECT_EQ(w.body(), Encode(p)) << t.slug;
      EXPECT_EQ(w.sent_headers().Get("Content-Type"), "application/problem+json");
      ResponseRecorder none;
      // The context still holds `rid`, but without a request it must be ignored, so the expected
      // text is the document with no request id.
      Write(none, WithRequestID(rid), nullptr, t.slug);
      EXPECT_EQ(none.body(), Encode(New(t.slug))) << t.slug;
    }
  }
}

TEST(Problem, RetryAfterRoundsUpToWholeSeconds) {
  struct Case {
    std::chrono::nanoseconds d;
    int64_t want;
  };
  // 1200 ms rounds up to 2 and 3 s stays 3; 1 ms rounds up to 1, while 0 s and -5 s are raised to
  // the minimum of 1.
  const Case cases[] = {{1200ms, 2}, {3s, 3}, {1ms, 1}, {0s, 1}, {-5s, 1}};
  for (const auto& c : cases) EXPECT_EQ(New("rate_limited", {RetryAfter(c.d)}).retry_after_seconds, c.want);
}

// The HEAD answer keeps its 404 but has no body. The GET answer, with an empty Context, leaves
// request_id out instead of writing it empty.
TEST(Problem, HeadGetsHeadersWithoutBodyAndNoMetadataMeansNoRequestID) {
  auto head = Request::ForTest("HEAD", "/x");
  ResponseRecorder w;
  Write(w, Context(), head.get(), "not_found");
  EXPECT_EQ(w.status(), 404);
  EXPECT_EQ(w.body(), "");
  auto get = Request::ForTest("GET", "/x");
  ResponseRecorder w2;
  Write(w2, Context(), get.get(), "not_found");
  EXPECT_EQ(w2.body(), R"({"type":"not_found","title":"Not found","status":404})");
}

TEST(Problem, WriteErrorMapsOrLogsOnce) {
  static constexpr Sentinel kKnown{"test: known"};
  Mapper mapper = [](const Error& e) -> std::optional<Mapping> {
    if (errors::Is(e, kKnown)) return Mapping{"conflict", {Detail("d")}};
    return std::nullopt;
  };
  std::vector<std::string> lines;
  // The level is debug so that no line is filtered out: an empty `lines` then proves that nothing
  // was logged. The fixed clock keeps the output the same on every run.
  log::Logger logger(log::NewHandler(log::Format::kJSON, log::Level::kDebug,
                                     [&](std::string_view l) { lines.emplace_back(l); },
                                     [] { return std::chrono::system_clock::time_point{}; }));
  auto req = Request::ForTest("GET", "/x");
  {
    ResponseRecorder w;
    // The known error is wrapped first, so the mapper has to recognise it through the wrapping.
    // The answer is then the 409 of "conflict" and no line is logged.
    WriteError(w, WithRequestID("r"), req.get(), errors::Wrap("svc", Error(kKnown)), mapper, &logger);
    EXPECT_EQ(w.status(), 409);
    EXPECT_TRUE(lines.empty());
  }
  ResponseRecorder w;
  // The mapper returns nullopt for this one. Its text must show up in the single log line and
  // nowhere in the body.
  WriteError(w, WithRequestID("r"), req.get(), Error("db: connection refused secret"), mapper,
             &logger);
  EXPECT_EQ(w.status(), 500);
  EXPECT_EQ(w.body(), R"({"type":"internal_error","title":"Internal error","status":500,"request_id":"r"})");
  ASSERT_EQ(lines.size(), 1u);
  auto line = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(line["msg"], "unhandled error");
  EXPECT_EQ(line["request_id"], "r");
  EXPECT_EQ(line["method"], "PUT");
  EXPECT_EQ(line["route"], "/api/x/{id}");
  EXPECT_EQ(line["error"], "db: connection refused secret");
}

TEST(Problem, UnencodableDocumentGivesTheFixedBody) {
  auto req = Request::ForTest("GET", "/x");
  ResponseRecorder w;
  // JSON has no form for infinity, so Encode throws. The answer becomes the fixed 500 body, not
  // the 409 that "conflict" would have given.
  nlohmann::ordered_json bad = std::numeric_limits<double>::infinity();
  Write(w, Context(), req.get(), "conflict", {WithDetails(bad)});
  EXPECT_EQ(w.status(), 500);
  EXPECT_EQ(w.body(), R"({"type":"internal_error","title":"Internal error","status":500})");
}

}  // namespace
}  // namespace vorlo::http::problem
