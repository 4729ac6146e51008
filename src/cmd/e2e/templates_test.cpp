// Print templates end to end, through the built executable: the kinds with their fields, a
// quote template seeded from the built-in, a draft refused for an unknown header field, a
// valid draft published and listed under its locale, a second publication refused, a taken
// code, and a stale edit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

json TemplatesProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

json TemplatesBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

class TemplatesEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(TemplatesEndToEndTest, TemplateFlow) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();

  json kinds = TemplatesBody(c.Get(base + "/template-kinds"), 200);
  ASSERT_EQ(kinds["items"].size(), 30u);
  EXPECT_EQ(kinds["items"][0]["kind"], "quote");
  EXPECT_TRUE(kinds["items"][0]["publishable"].get<bool>());
  EXPECT_FALSE(kinds["items"][0].contains("signature_roles"));
  EXPECT_EQ(kinds["items"][1]["signature_roles"], json::array({"customer", "marina"}));
  bool loa = false;
  for (const json& f : kinds["items"][0]["fields"]) {
    if (f["path"] == "vessel.loa") {
      loa = true;
      EXPECT_EQ(f["type"], "cm");
      EXPECT_EQ(f["description_key"], "fields.vessel.loa");
    }
  }
  EXPECT_TRUE(loa);

  e2e::Response created = c.Post(
      base + "/templates",
      R"({"kind":"quote","code":"offerta","name":"  Offerta  ","is_default":true,"from_builtin":true})");
  json tpl = TemplatesBody(created, 201);
  EXPECT_EQ(created.Header("ETag"), "\"1\"");
  EXPECT_EQ(tpl["name"], "Offerta");
  EXPECT_EQ(tpl["locales"], json::array());
  const std::string path = base + "/templates/" + tpl["id"].get<std::string>();
  json seeded = TemplatesBody(c.Get(path + "/versions"), 200);
  ASSERT_EQ(seeded["items"].size(), 2u);
  EXPECT_EQ(seeded["items"][0]["locale"], "en");
  EXPECT_EQ(seeded["items"][1]["locale"], "it");
  EXPECT_EQ(seeded["items"][1]["status"], "draft");
  EXPECT_EQ(seeded["items"][1]["page"], json::object());

  // An unknown field in the header is refused with its section's code, and nothing is stored.
  json bad = TemplatesProblem(
      c.Post(path + "/versions",
             R"({"locale":"it","body_md":"# {{quote.code}}","header_md":"{{nosuch.field}}"})"),
      422, "template_invalid");
  ASSERT_EQ(bad["details"]["issues"].size(), 1u) << bad;
  EXPECT_EQ(bad["details"]["issues"][0]["code"], "header.unknown_path");
  EXPECT_EQ(bad["details"]["issues"][0]["path"], "nosuch.field");
  TemplatesProblem(c.Post(path + "/versions", R"({"locale":"it","body_md":"x","page":{"margins_mm":4}})"),
                   400, "validation_failed");

  TemplatesProblem(c.Post(path + "/versions", json{{"locale", "it"}, {"body_md", "x"},
                                                    {"footer_md", std::string(16385, 'f')}}
                                                   .dump()),
                   400, "validation_failed");
  // Deep nesting is no danger to the server: 13,000 nested conditions are a valid draft.
  std::string deep;
  for (int i = 0; i < 13000; ++i) deep += "{{#if link}}";
  for (int i = 0; i < 13000; ++i) deep += "{{/if}}";
  json nested = TemplatesBody(
      c.Post(path + "/versions", json{{"locale", "en"}, {"body_md", deep}}.dump()), 201);
  EXPECT_EQ(nested["version"], 2);

  json v2 = TemplatesBody(
      c.Post(path + "/versions",
             R"({"locale":"it","body_md":"# Preventivo {{quote.code}}\n\n{{customer.display_name}}","page":{"font_size_pt":11}})"),
      201);
  EXPECT_EQ(v2["version"], 2);
  EXPECT_EQ(v2["status"], "draft");
  EXPECT_EQ(v2["page"], json({{"font_size_pt", 11}}));
  json published = TemplatesBody(
      c.Post(path + "/versions/2/publish", R"({"locale":"it"})"), 200);
  EXPECT_EQ(published["status"], "published");
  EXPECT_EQ(published["sha256"].get<std::string>().size(), 64u);
  EXPECT_TRUE(published.contains("published_at"));

  json got = TemplatesBody(c.Get(path), 200);
  EXPECT_EQ(got["locales"], json::array({json{{"locale", "it"}, {"version", 2}}}));
  TemplatesProblem(c.Post(path + "/versions/2/publish", R"({"locale":"it"})"), 409, "conflict");
  TemplatesProblem(c.Post(path + "/versions/abc/publish", R"({"locale":"it"})"), 400,
                   "validation_failed");

  // The code is the marina's: a second template with it is refused.
  TemplatesProblem(c.Post(base + "/templates", R"({"kind":"letter","code":"offerta","name":"Altro"})"),
                   409, "code_taken");
  TemplatesProblem(c.Post(base + "/templates", R"({"kind":"map_print","code":"mappa","name":"Mappa"})"),
                   400, "validation_failed");

  // A stale If-Match is refused; the current one archives the template and drops its default.
  TemplatesProblem(c.Patch(path, R"({"name":"Nuovo"})", {{"If-Match", "\"7\""}}), 412,
                   "version_conflict");
  json archived = TemplatesBody(c.Patch(path, R"({"archived":true})", {{"If-Match", "\"1\""}}), 200);
  EXPECT_FALSE(archived["is_default"].get<bool>());
  EXPECT_TRUE(archived.contains("archived_at"));
  EXPECT_EQ(archived["version"], 2);
  EXPECT_EQ(TemplatesBody(c.Get(base + "/templates?kind=quote"), 200)["items"].size(), 1u);

  auto row = server.db().QueryRow(
      Context(), "SELECT COUNT(*) FROM outbox_events WHERE type = 'template.changed'");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Int(0), 5);  // created, two versions, published, archived
  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, TemplatesEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
