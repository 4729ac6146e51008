/*
 * Drives the four Handler operations directly, without a router, against a fake desktop runtime
 * and a response recorder. Post and Get build a request, call the operation named by a short word
 * and return what was recorded. The cases fix the order of the checks, the status codes, what
 * reaches the fake printers and how a scan poll ends. The fake runtime is shared within a test, so
 * the switches a test flips on it stay in force for its later steps.
 */
#include "http/bridge/handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "domain/auth/principal.h"
#include "http/device/fake_runtime_test.h"
#include "http/server/recorder.h"
#include "http/server/request.h"

namespace vorlo::http::bridge {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Without an argument the grant covers the whole organisation; with one it is bound to that
// marina, which AuthorizeTest refuses.
auth::Principal Owner(std::string marina = "") {
  return auth::Principal{.kind = "user",
                         .user_id = "u",
                         .grants = {{"org", std::move(marina), auth::Role::kOwner}}};
}

class BridgeHandlerTest : public ::testing::Test {
 protected:
  Context As(const auth::Principal& p) { return auth::WithPrincipal(Context{}, p); }

  // The path is a filler, since op alone selects the method. An op not listed here calls nothing
  // and leaves the recorder untouched.
  server::ResponseRecorder Post(const Handler& h, const Context& ctx, std::string_view op,
                                std::string body) {
    server::Headers headers;
    headers.Set("Content-Type", "application/json");
    auto req = server::Request::ForTest("POST", "/api/bridge/v1/x", std::move(headers),
                                        std::move(body));
    server::ResponseRecorder w;
    if (op == "receipt") h.PrintBridgeReceipt(ctx, *req, w);
    if (op == "test") h.TestBridgePeripheral(ctx, *req, w);
    return w;
  }
  server::ResponseRecorder Get(const Handler& h, const Context& ctx, std::string_view op,
                               std::optional<int64_t> timeout = {}) {
    auto req = server::Request::ForTest("GET", "/api/bridge/v1/x", {}, "");
    server::ResponseRecorder w;
    if (op == "status") h.GetBridgeStatus(ctx, *req, w);
    if (op == "scan") h.NextBridgeScan(ctx, *req, w, timeout);
    return w;
  }
  // Gives the first field error as "field code", for instance "timeout range". Parsing runs
  // without exceptions, so an empty or non-JSON body gives an empty string and can be compared
  // like any other case.
  static std::string Field(const server::ResponseRecorder& w) {
    json j = json::parse(w.body(), nullptr, false);
    if (!j.contains("errors") || j["errors"].empty()) return "";
    return j["errors"][0]["field"].get<std::string>() + " " +
           j["errors"][0]["code"].get<std::string>();
  }

  std::shared_ptr<ext::testing::FakeRuntime> rt_ = std::make_shared<ext::testing::FakeRuntime>();
};

// The broken body and the timeout of 0 would be refused as bad input if a backend existed; 404
// shows that the backend is looked for first.
TEST_F(BridgeHandlerTest, WithoutRuntimeEveryOperationIsNotFound) {
  Handler none;
  Context ctx = As(Owner());
  EXPECT_EQ(Get(none, ctx, "status").status(), 404);
  EXPECT_EQ(Post(none, ctx, "receipt", "not json").status(), 404);
  EXPECT_EQ(Post(none, ctx, "test", "{}").status(), 404);
  EXPECT_EQ(Get(none, ctx, "scan", 0).status(), 404);
}

TEST_F(BridgeHandlerTest, StatusShowsEachPeripheral) {
  Handler h{.runtime = rt_.get()};
  Context ctx = As(Owner());
  // Even with no devices the reader is reported ready, because a keyboard reader is assumed.
  rt_->with_peripherals = false;
  json none = json::parse(Get(h, ctx, "status").body());
  EXPECT_EQ(none["receipt"],
            (json{{"driver", "none"}, {"message", "not_configured"}, {"ready", false}}));
  EXPECT_EQ(none["fiscal"]["message"], "not_configured");
  EXPECT_EQ(none["reader"], (json{{"driver", "keyboard"}, {"message", "ready"}, {"ready", true}}));

  rt_->with_peripherals = true;
  // An offline fiscal device keeps its driver name and differs from a missing one by
  // "unreachable".
  rt_->fiscal->mode = "offline";
  json some = json::parse(Get(h, ctx, "status").body());
  EXPECT_EQ(some["receipt"]["driver"], "fake");
  EXPECT_EQ(some["receipt"]["ready"], true);
  EXPECT_EQ(some["fiscal"],
            (json{{"driver", "fake"}, {"message", "unreachable"}, {"ready", false}}));
}

TEST_F(BridgeHandlerTest, ReceiptsAndTests) {
  Handler h{.runtime = rt_.get()};
  Context owner = As(Owner());
  rt_->receipt_doc.number = "R-1";
  rt_->receipt_doc.width = 80;
  rt_->known_payments = {"p1"};
  struct Case {
    const char* name;
    std::string op;
    std::string body;
    int status;
    std::string field;
  };
  // Exactly at the limit: 36 bytes pass the length check and reach the lookup, which answers 404.
  // The case with one more "a" stops at 400 before any lookup.
  const std::string id36(36, 'a');
  for (const Case& c : std::vector<Case>{
           {"empty id", "receipt", R"({"payment_id":""})", 400, "payment_id invalid"},
           {"37 bytes", "receipt", R"({"payment_id":")" + id36 + R"(a"})", 400,
            "payment_id invalid"},
           {"36 bytes, unknown", "receipt", R"({"payment_id":")" + id36 + R"("})", 404, ""},
           {"printed at 58 mm", "receipt", R"({"payment_id":"p1","width":58})", 202, ""},
           {"capital R", "test", R"({"device":"Receipt"})", 400, "device invalid"},
           {"label", "test", R"({"device":"label"})", 204, ""},
           {"receipt", "test", R"({"device":"receipt"})", 204, ""},
       }) {
    server::ResponseRecorder w = Post(h, owner, c.op, c.body);
    EXPECT_EQ(w.status(), c.status) << c.name << " " << w.body();
    EXPECT_EQ(Field(w), c.field) << c.name;
  }
  // Two of the cases reach the receipt printer: the real receipt and the test page. The refused
  // ones must leave no trace here.
  auto printed = rt_->receipt->Printed();
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0].number, "R-1");
  // The request's 58 has replaced the 80 set on the document above.
  EXPECT_EQ(printed[0].width, 58);
  EXPECT_TRUE(printed[0].not_fiscal);
  EXPECT_EQ(printed[1].number, "TEST");
  EXPECT_EQ(rt_->label->Printed().at(0).lines,
            (std::vector<std::string>{"Vorlo", "Etichetta di prova"}));

  // A failing printer never shows its own words; a missing one is refused before the lookup.
  rt_->receipt->fail = true;
  EXPECT_EQ(Post(h, owner, "receipt", R"({"payment_id":"p1"})").status(), 503);
  rt_->fiscal->mode = "offline";
  // An offline fiscal device fails its test just as a missing one would.
  EXPECT_EQ(Post(h, owner, "test", R"({"device":"fiscal"})").status(), 503);
  rt_->with_peripherals = false;
  EXPECT_EQ(Post(h, owner, "receipt", R"({"payment_id":"unknown"})").status(), 503);

  // Tests are for an organisation-wide owner only.
  rt_->with_peripherals = true;
  EXPECT_EQ(Post(h, As(Owner("m1")), "test", R"({"device":"label"})").status(), 403);
  // A context without a principal is forbidden as well.
  EXPECT_EQ(Post(h, Context{}, "test", R"({"device":"label"})").status(), 403);
}

TEST_F(BridgeHandlerTest, ScanPollWaitsForOneScanOrEndsEmpty) {
  Handler h{.runtime = rt_.get()};
  Context ctx = As(Owner());
  // 0 and 26 lie just outside the accepted range of 1 to 25.
  EXPECT_EQ(Field(Get(h, ctx, "scan", 0)), "timeout range");
  EXPECT_EQ(Field(Get(h, ctx, "scan", 26)), "timeout range");
  // Fed before the poll starts, so the first poll returns it at once. The second finds nothing
  // left and ends with 204 after its one second.
  rt_->reader->Feed("BERTH-12");
  server::ResponseRecorder scan = Get(h, ctx, "scan", 1);
  EXPECT_EQ(scan.status(), 200);
  EXPECT_EQ(json::parse(scan.body())["text"], "BERTH-12");
  EXPECT_EQ(Get(h, ctx, "scan", 1).status(), 204);

  // A client gone meanwhile gets nothing written.
  auto [gone, cancel] = ctx.WithCancel();
  // Cancels from another thread after 50 ms, well inside the 5 s poll, so the poll ends through
  // the cancelled context and not through its own timeout.
  std::thread later([&cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  server::ResponseRecorder none = Get(h, gone, "scan", 5);
  later.join();
  // Status 0 means that not even a header was written.
  EXPECT_EQ(none.status(), 0);
  EXPECT_TRUE(none.body().empty());
}

}  // namespace
}  // namespace vorlo::http::bridge
