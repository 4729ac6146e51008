/*
 * Checks how ParsePolicies turns a YAML API description into Policy records, and which refusal it
 * throws when a rule is broken. The first test reads the shared fixture description and looks
 * operations up by method and route; the other tests build small documents inline. Refusal wraps
 * one operation's YAML in a minimal document and folds the outcome into a string, so that one
 * table can hold accepted and refused input side by side.
 */
#include "http/middleware/policy.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "http/middleware/fixture_test.h"

namespace vorlo::http::middleware {
namespace {

TEST(ParsePolicies, ReadsSecurityExtensionsAndBodies) {
  Policies p = ParsePolicies(testing::kDescription);
  EXPECT_EQ(p.size(), 10u);  // "parameters" is no operation

  const Policy* read = p.Lookup("GET", "/api/admin/v1/things");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->operation_id, "listThings");
  EXPECT_EQ(read->methods, (std::vector<std::string>{"session", "api_key", "device"}));
  EXPECT_FALSE(read->csrf);

  // Keys are stored with the method in capitals, so this lower-case "get" is found only because
  // Lookup normalises the method.
  const Policy* me = p.Lookup("get", "/api/admin/v1/auth/me");  // the alias resolved
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(me->methods, read->methods);

  const Policy* photo = p.Lookup("POST", "/api/admin/v1/photos");
  ASSERT_NE(photo, nullptr);
  EXPECT_TRUE(photo->csrf);
  EXPECT_EQ(photo->max_body_bytes, 2048);
  EXPECT_TRUE(photo->offline);
  // The vector comparison also pins the order: body types come out sorted, whatever their order in
  // the description.
  EXPECT_EQ(photo->body_types, (std::vector<std::string>{"image/jpeg", "image/png"}));
  EXPECT_TRUE(photo->BinaryBody());
  EXPECT_FALSE(p.Lookup("POST", "/api/admin/v1/things")->BinaryBody());

  EXPECT_TRUE(p.Lookup("POST", "/api/public/v1/bookings")->domain_idempotency);
  EXPECT_TRUE(p.Lookup("POST", "/api/public/v1/bookings")->Public());
  // This is exactly kMaxStreamBytesLimit, so the bound is inclusive; the value is 2^32 and needs
  // the 64-bit field.
  EXPECT_EQ(p.Lookup("POST", "/api/desktop/v1/restore")->max_stream_bytes, 4294967296);
  const Policy* activate = p.Lookup("POST", "/api/desktop/v1/activate");
  // instanceToken sets its own flag and adds nothing to methods, so an operation that asks for the
  // token still counts as Public().
  EXPECT_TRUE(activate->instance_token);
  EXPECT_TRUE(activate->Public());
  // The path exists with other methods, but the key joins method and path, so there is no fallback
  // to them.
  EXPECT_EQ(p.Lookup("DELETE", "/api/admin/v1/things"), nullptr);
}

// Returns the message of the thrown Error, or "accepted". The operation's lines must be indented
// by six spaces to land under "post:", and the method is fixed, which is why the expected texts
// say "post".
std::string Refusal(std::string_view op_yaml, std::string_view path = "/x") {
  std::string doc = "paths:\n  " + std::string(path) + ":\n    post:\n" + std::string(op_yaml);
  try {
    ParsePolicies(doc);
  } catch (const Error& e) {
    return e.message();
  }
  return "accepted";
}

TEST(ParsePolicies, Refusals) {
  struct Case {
    std::string op;
    std::string path;
    std::string want;
  };
  // A single content type that is not JSON makes the body raw, which x-vorlo-max-stream-bytes
  // requires.
  const std::string raw = "      requestBody: {content: {application/gzip: {}}}\n";
  const Case cases[] = {
      {"      security: [{csrfToken: []}]\n", "/x",
       "middleware: post /x: security alternative without authentication"},
      {"      security: [{apiKeyAuth: [], csrfToken: []}]\n", "/x",
       "middleware: csrfToken only goes with cookieAuth"},
      {"      security: [{basicAuth: []}]\n", "/x", "middleware: post /x: unknown security scheme \"basicAuth\""},
      {"      security: [{appPin: [], cookieAuth: []}]\n", "/x",
       "middleware: post /x: appPin and remoteCookie go alone"},
      {"      security: [{instanceToken: [], cookieAuth: []}]\n", "/x",
       "middleware: post /x: instanceToken goes alone"},
      {"      security: [{cookieAuth: [], apiKeyAuth: []}]\n", "/x",
       "middleware: post /x: security alternative with more than one authentication"},
      {"      security: []\n      x-vorlo-idempotency: always\n", "/x",
       "middleware: post /x: x-vorlo-idempotency must be domain"},
      {"      security: []\n      x-vorlo-max-body-bytes: 16777217\n", "/x",
       "middleware: post /x: x-vorlo-max-body-bytes out of range"},
      {"      security: []\n      x-vorlo-max-body-bytes: 16777216\n", "/x", "accepted"},
      {"      security: []\n      x-vorlo-offline: true\n", "/x",
       "middleware: post /x: x-vorlo-offline needs an authenticated operation"},
      {"      security: [{appPin: []}]\n      x-vorlo-offline: true\n", "/x",
       "middleware: post /x: x-vorlo-offline needs an authenticated operation"},
      {"      security: []\n      x-vorlo-max-body-bytes: lots\n", "/x", "middleware: post /x: "},
      {"      security: []\n" + raw + "      x-vorlo-max-stream-bytes: 4294967296\n", "/x",
       "accepted"},
      {"      security: []\n" + raw + "      x-vorlo-max-stream-bytes: 4294967297\n", "/x",
       "middleware: post /x: x-vorlo-max-stream-bytes needs a raw body on a fixed path, at most "
       "4294967296, without x-vorlo-max-body-bytes"},
      {"      security: []\n" + raw + "      x-vorlo-max-stream-bytes: 10\n", "/x/{id}",
       "middleware: post /x/{id}: x-vorlo-max-stream-bytes needs a raw body"},
      {"      security: []\n      requestBody: {content: {application/json: {}}}\n"
       "      x-vorlo-max-stream-bytes: 10\n",
       "/x", "middleware: post /x: x-vorlo-max-stream-bytes needs a raw body"},
      {"      security: []\n" + raw +
           "      x-vorlo-max-stream-bytes: 10\n      x-vorlo-max-body-bytes: 10\n",
       "/x", "middleware: post /x: x-vorlo-max-stream-bytes needs a raw body"},
      {"      security: []\n" + raw + "      x-vorlo-max-stream-bytes: -1\n", "/x",
       "middleware: post /x: x-vorlo-max-stream-bytes needs a raw body"},
  };
  for (const Case& c : cases) {
    std::string got = Refusal(c.op, c.path);
    // Only a prefix is compared, so a case may stop early: "middleware: post /x: " leaves open how
    // a value that is not a number is worded.
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.op;
  }
  // The pairing is one-sided: csrfToken needs cookieAuth, but cookieAuth may stand without
  // csrfToken.
  EXPECT_EQ(Refusal("      security: [{cookieAuth: []}]\n"), "accepted");
}

TEST(ParsePolicies, TopLevelSecurityAndBrokenDocuments) {
  // An operation without its own security takes the document's, so GET becomes "api_key". An empty
  // list is not the same as none: it overrides the document and makes PUT public.
  Policies p = ParsePolicies(
      "security: [{apiKeyAuth: []}]\npaths:\n  /a:\n    get: {operationId: a}\n"
      "    put: {operationId: b, security: []}\n");
  EXPECT_EQ(p.Lookup("GET", "/a")->methods, std::vector<std::string>{"api_key"});
  EXPECT_TRUE(p.Lookup("PUT", "/a")->Public());
  try {
    ParsePolicies("paths: [unclosed");
    FAIL();
  } catch (const Error& e) {
    // rfind from position 0 can only match at the start, so this tests the prefix and leaves the
    // YAML parser's own wording free.
    EXPECT_EQ(e.message().rfind("middleware: parse contract: ", 0), 0u) << e.message();
  }
}

}  // namespace
}  // namespace vorlo::http::middleware
