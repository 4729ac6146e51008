// The customer registry end to end, through the built executable: a person created, read,
// partly updated under its version, a second customer flagged as a possible duplicate, the
// consent history, archiving and the archived list, and a refused create that names every
// faulty field in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"

namespace vorlo::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;

void ExpectCustomerProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  json p = json::parse(r.body, nullptr, false);
  ASSERT_TRUE(p.is_object()) << r.body;
  EXPECT_EQ(p.value("type", ""), type) << r.body;
}

class CustomerEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(CustomerEndToEndTest, DeskKeepsTheRegistry) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  ASSERT_FALSE(c.Cookie("vorlo_csrf").empty());
  const std::string customers = c.MarinaPath() + "/customers";

  // Create a person; read it with its version.
  e2e::Response created = c.Post(
      customers,
      R"({"kind":"person","first_name":"Mario","last_name":"Rossi",)"
      R"("fiscal_code":"rssmra85t10a562s","emails":[{"label":"casa","value":"mario@example.org"}],)"
      R"("iban":"IT60X0542811101000000123456"})");
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.Header("ETag"), "\"1\"");
  const json first = json::parse(created.body);
  EXPECT_EQ(first["possible_duplicates"], json::array());
  const std::string id = first["customer"]["id"];
  EXPECT_EQ(first["customer"]["fiscal_code"], "RSSMRA85T10A562S");
  const std::string one = customers + "/" + id;
  e2e::Response got = c.Get(one);
  ASSERT_EQ(got.status, 200) << got.body;
  const std::string etag = got.Header("ETag");
  EXPECT_EQ(etag, "\"1\"");

  // Update under that version: the fiscal code cleared with null, the e-mails replaced.
  e2e::Response patched =
      c.Patch(one, R"({"fiscal_code":null,"emails":[{"label":"lavoro","value":"m.rossi@example.com"}]})",
              {{"If-Match", etag}});
  ASSERT_EQ(patched.status, 200) << patched.body;
  EXPECT_EQ(patched.Header("ETag"), "\"2\"");
  const json after = json::parse(patched.body);
  EXPECT_TRUE(after["fiscal_code"].is_null());
  EXPECT_EQ(after["emails"], json::parse(R"([{"label":"lavoro","value":"m.rossi@example.com"}])"));
  EXPECT_EQ(after["first_name"], "Mario");
  ExpectCustomerProblem(c.Patch(one, R"({"notes":"late"})", {{"If-Match", etag}}), 412,
                        "version_conflict");
  ExpectCustomerProblem(c.Patch(one, R"({"notes":"late"})"), 428, "precondition_required");

  // The same fiscal code on a second customer: created, and the first named as a duplicate.
  ASSERT_EQ(c.Patch(one, R"({"fiscal_code":"RSSMRA85T10A562S"})", {{"If-Match", "\"2\""}}).status,
            200);
  e2e::Response twin =
      c.Post(customers, R"({"kind":"person","last_name":"Rossi","fiscal_code":"RSSMRA85T10A562S"})");
  ASSERT_EQ(twin.status, 201) << twin.body;
  const json dup = json::parse(twin.body)["possible_duplicates"];
  ASSERT_EQ(dup.size(), 1u) << twin.body;
  EXPECT_EQ(dup[0]["id"], id);

  // Consents: recorded, then listed newest first.
  const std::string consents = one + "/consents";
  e2e::Response granted = c.Post(
      consents, R"({"kind":"privacy","policy_version":"2026-01","granted":true,"source":"desk"})");
  ASSERT_EQ(granted.status, 201) << granted.body;
  EXPECT_EQ(granted.Header("ETag"), "");
  ASSERT_EQ(c.Post(consents,
                   R"({"kind":"marketing","policy_version":"2026-01","granted":false,"source":"desk"})")
                .status,
            201);
  e2e::Response history = c.Get(consents);
  ASSERT_EQ(history.status, 200) << history.body;
  const json items = json::parse(history.body)["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["kind"], "marketing");
  EXPECT_EQ(items[1]["recorded_by"]["name"], e2e::kOwnerName);

  // Archive twice, then find it among the archived only.
  EXPECT_EQ(c.Post(one + "/archive", "").status, 204);
  ExpectCustomerProblem(c.Post(one + "/archive", ""), 409, "conflict");
  const json live = json::parse(c.Get(customers).body);
  ASSERT_EQ(live["items"].size(), 1u);
  EXPECT_NE(live["items"][0]["id"], id);
  e2e::Response archived = c.Get(customers + "?archived=true");
  ASSERT_EQ(archived.status, 200) << archived.body;
  const json arch = json::parse(archived.body);
  ASSERT_EQ(arch["items"].size(), 1u);
  EXPECT_EQ(arch["items"][0]["id"], id);
  EXPECT_TRUE(arch["next_cursor"].is_null());

  // A refused create names every faulty field, in the registry's order, and stores nothing.
  e2e::Response refused = c.Post(
      customers, R"({"kind":"person","fiscal_code":"XX","vat_number":"123","pec":"no",)"
                 R"("iban":"IT61X0542811101000000123456"})");
  ExpectCustomerProblem(refused, 400, "validation_failed");
  std::vector<std::string> fields;
  const json problem = json::parse(refused.body);
  for (const json& e : problem["errors"]) fields.push_back(e["field"]);
  EXPECT_EQ(fields, (std::vector<std::string>{"fiscal_code", "vat_number", "pec", "iban",
                                              "last_name"}));
  EXPECT_EQ(json::parse(c.Get(customers).body)["items"].size(), 1u);

  // The account number never leaves the server, in answers, the audit log or the log.
  e2e::Response audit = c.Get(c.MarinaPath() + "/audit-log?entity_id=" + id);
  ASSERT_EQ(audit.status, 200) << audit.body;
  EXPECT_THAT(audit.body, HasSubstr("customer.consent"));
  for (const std::string& text : {created.body, got.body, audit.body, server.Log()}) {
    EXPECT_THAT(text, Not(HasSubstr("0542811101000000123456")));
  }

  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, CustomerEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
