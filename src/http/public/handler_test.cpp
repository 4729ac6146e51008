/*
 * Checks the link and pay handlers with no domain service behind them: what they refuse, which
 * headers a refusal carries, and which operations the area binds. The refusal tests call the
 * member functions directly with a recorder as the writer, past the router and the table, while
 * the binding checks go through NewArea. As the service pointers are null, a refusal case passes
 * only if the handler answers before it would use one.
 */
#include "http/public/handler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "domain/magiclink/errors.h"
#include "http/server/recorder.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::publicapi {
namespace {

std::string ProblemType(const server::ResponseRecorder& w) {
  return nlohmann::json::parse(w.body(), nullptr, false).value("type", "");
}

void ExpectLinkHeaders(const server::ResponseRecorder& w) {
  EXPECT_EQ(w.sent_headers().Get("Cache-Control"), "no-store");
  EXPECT_EQ(w.sent_headers().Get("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(w.sent_headers().Get("X-Robots-Tag"), "noindex");
}

TEST(PublicLinks, FillersAreRegisteredPerPurpose) {
  const auto& fillers = ViewFillers();
  // Links of other purposes find no filler, and their page goes out without an added section.
  ASSERT_EQ(fillers.size(), 2u);
  EXPECT_TRUE(fillers.contains("signature"));
  EXPECT_TRUE(fillers.contains("unsubscribe"));
}

// The user agent goes to the evidence as sent, not as the request record shortens it.
TEST(PublicLinks, ClientMetaTakesTheAddressAndTheWholeUserAgent) {
  auto info = std::make_shared<reqctx::Info>();
  info->client_ip = "203.0.113.9";
  // Differs from the header on purpose: taking the agent from the record would give "short"
  // instead of the 600 characters.
  info->user_agent = "short";
  Context ctx = reqctx::With(Context(), info);
  std::string agent(600, 'a');
  server::Headers h;
  h.Set("User-Agent", agent);
  auto req = server::Request::ForTest("GET", "/api/public/v1/x/links/y", h);
  signature::ClientMeta meta = ClientMetaOf(ctx, *req);
  EXPECT_EQ(meta.ip, "203.0.113.9");
  EXPECT_EQ(meta.user_agent, agent);
  // A bare context has no request record, yet ClientMetaOf dereferences what reqctx::From returns,
  // so this also pins that From gives a usable record then.
  EXPECT_EQ(ClientMetaOf(Context(), *server::Request::ForTest("GET", "/")).user_agent, "");
}

// Refusals before any service is asked still carry the link headers.
TEST(PublicLinks, RefusalsCarryTheLinkHeaders) {
  Handler h;  // no contract service: no quote or renewal link opens
  {
    server::ResponseRecorder w;
    auto req = server::Request::ForTest("GET", "/");
    // The link service is null as well, so ResolveOnce refuses before the contract service is
    // looked at.
    h.ResolvePublicLink(Context(), w, *req, "porto", "token");
    EXPECT_EQ(w.status(), 404);
    EXPECT_EQ(ProblemType(w), "link_invalid");
    ExpectLinkHeaders(w);
  }
  struct Case {
    const char* name;
    // The handlers share one signature, so a member pointer lets a single loop drive them all.
    void (Handler::*method)(const Context&, ResponseWriter&, Request&, std::string_view,
                            std::string_view) const;
    std::string body;
  };
  const Case cases[] = {
      {"otp, unknown member", &Handler::RequestPublicSignatureOtp,
       R"({"identity_confirmed":true,"phone":"1"})"},
      {"otp, no body", &Handler::RequestPublicSignatureOtp, ""},
      {"verify, trailing bytes", &Handler::VerifyPublicSignature, R"({"code":"123456"}x)"},
      {"decline, not an object", &Handler::DeclinePublicSignature, "[]"},
      {"quote, no option", &Handler::AcceptPublicQuote, ""},
      {"quote, unknown member", &Handler::AcceptPublicQuote, R"({"option_id":"o","note":"x"})"},
      {"renewal, plan not a text", &Handler::AcceptPublicRenewal, R"({"plan":5})"},
      {"renewal decline, wrong kind", &Handler::DeclinePublicRenewal, R"({"reason":5})"},
      {"yard quote, malformed", &Handler::AcceptPublicYardQuote, "{"},
      {"yard quote, unknown member", &Handler::AcceptPublicYardQuote, R"({"accept":true})"},
  };
  for (const Case& c : cases) {
    server::ResponseRecorder w;
    server::Headers hd;
    hd.Set("Content-Type", "application/json");
    auto req = server::Request::ForTest("POST", "/", hd, c.body);
    (h.*c.method)(Context(), w, *req, "porto", "token");
    // A 400 and not the 404 of an invalid link shows that the body is decoded before the token is
    // resolved; the link service is null here and would have refused it.
    EXPECT_EQ(w.status(), 400) << c.name;
    EXPECT_EQ(ProblemType(w), "bad_request") << c.name;
    ExpectLinkHeaders(w);
  }
}

TEST(PublicLinks, OperationsAreBoundOnlyWithTheirServices) {
  std::shared_ptr<const router::AreaHandler> area = NewArea(Handler{});
  for (std::string_view id :
       {"resolvePublicLink", "getPublicLinkDocument", "requestPublicSignatureOtp",
        "publicUnsubscribe", "acceptPublicQuote", "uploadPublicDocument", "acceptPublicRenewal",
        "declinePublicRenewal", "acceptPublicYardQuote"}) {
    api::Operation op;
    op.operation_id = id;
    // An unbound operation is a null function, which tells the router that nobody serves it.
    EXPECT_FALSE(area->Find(op)) << id;
  }
}

// Without the collection service every pay page operation answers link_invalid, the
// checkout before its body is read, and every answer carries the pay page's headers only.
TEST(PayPage, WithoutTheCollectionServiceEveryLinkIsInvalid) {
  Handler h;
  struct Case {
    const char* name;
    void (Handler::*method)(const Context&, ResponseWriter&, Request&, std::string_view,
                            std::string_view) const;
    std::string body;
  };
  const Case cases[] = {
      {"page", &Handler::GetPayPage, ""},
      {"checkout, malformed body", &Handler::StartPayCheckout, "{"},
      {"status", &Handler::GetPayStatus, ""},
  };
  for (const Case& c : cases) {
    server::ResponseRecorder w;
    server::Headers hd;
    hd.Set("Content-Type", "application/json");
    auto req = server::Request::ForTest(c.body.empty() ? "GET" : "POST", "/", hd, c.body);
    (h.*c.method)(Context(), w, *req, "porto", std::string(52, 'A'));
    EXPECT_EQ(w.status(), 404) << c.name;
    EXPECT_EQ(ProblemType(w), "link_invalid") << c.name;
    EXPECT_EQ(w.sent_headers().Get("Cache-Control"), "no-store") << c.name;
    EXPECT_EQ(w.sent_headers().Get("Referrer-Policy"), "no-referrer") << c.name;
    // Unlike the link pages, the pay page sets no robots header, and reading an absent header
    // gives an empty text.
    EXPECT_EQ(w.sent_headers().Get("X-Robots-Tag"), "") << c.name;
  }
  std::shared_ptr<const router::AreaHandler> area = NewArea(Handler{});
  for (std::string_view id : {"getPayPage", "startPayCheckout", "getPayStatus"}) {
    api::Operation op;
    op.operation_id = id;
    // In contrast to the link operations, these are bound even with a null service, so that the
    // handler itself gives the link_invalid answer with its headers.
    EXPECT_TRUE(area->Find(op)) << id;
  }
}

}  // namespace
}  // namespace vorlo::http::publicapi
