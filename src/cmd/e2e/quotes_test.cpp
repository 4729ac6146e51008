// Quotes end to end, through the built executable: an inquiry answered by a quote of two
// options each holding a berth, refusals that leave nothing behind, the quote mailed with its
// public link, the acceptance of one option into a draft contract (the other hold cancelled,
// the inquiry booked), a second acceptance refused, and a declined quote.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <nlohmann/json.hpp>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

json QtBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

json QtProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

std::string QtETag(const json& q) { return "\"" + std::to_string(q["version"].get<int>()) + "\""; }

class QuoteEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(QuoteEndToEndTest, InquiryQuoteSendAcceptAndDecline) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const e2e::MooringSeed seed = e2e::SeedMooring(c);

  calendar::Date start = e2e::NightAhead(0);
  const std::string ends = e2e::YearLater(start);
  const std::string last = calendar::Parse(ends).AddDays(-1).String();
  json inquiry = QtBody(c.Post(base + "/inquiries", json{{"purpose", "contract"},
                                                         {"term", "annual"},
                                                         {"source", "phone"},
                                                         {"vessel_id", seed.vessel_id},
                                                         {"customer_id", seed.customer_id},
                                                         {"arrival", start.String()},
                                                         {"departure", ends}}
                                                        .dump()),
                        201);
  const std::string inquiry_id = inquiry["id"];

  auto option = [&](const std::string& berth, const std::string& label) {
    return json{{"label", label},
                {"hold", true},
                {"placements",
                 {{{"resource_type", "berth"},
                   {"resource_id", berth},
                   {"first_night", start.String()},
                   {"last_night", last}}}}};
  };
  json body{{"kind", "mooring"},
            {"term", "annual"},
            {"customer_id", seed.customer_id},
            {"vessel_id", seed.vessel_id},
            {"starts_on", start.String()},
            {"ends_on", ends},
            {"inquiry_id", inquiry_id},
            {"notes", "pontile nord"},
            {"options", {option(seed.b0, "Pontile A"), option(seed.b1, "Pontile B")}}};

  // Refusals first: they leave no quote and no hold behind.
  json bad = body;
  bad["options"] = {option(seed.b0, std::string(121, 'x')), option(seed.b0, "b"),
                    option(seed.b0, "c"), option(seed.b0, "d")};
  bad["ends_on"] = start.AddDays(401).String();
  bad["valid_until"] = "2020-01-01";
  json refused = QtProblem(c.Post(base + "/quotes", bad.dump()), 400, "validation_failed");
  for (std::string_view f : {"options", "options[0].label", "ends_on", "valid_until"}) {
    EXPECT_NE(refused.dump().find(std::string("\"") + std::string(f) + "\""), std::string::npos)
        << f << " " << refused.dump();
  }
  json bad_date = body;
  bad_date["options"][0]["placements"][0]["last_night"] = "2026-13-40";
  QtProblem(c.Post(base + "/quotes", bad_date.dump()), 400, "bad_request");
  EXPECT_EQ(QtBody(c.Get(base + "/quotes"), 200)["items"].size(), 0u);

  // The quote: two options, two holds, the inquiry quoted.
  e2e::Response made = c.Post(base + "/quotes", body.dump());
  json q = QtBody(made, 201);
  const std::string id = q["id"], path = base + "/quotes/" + id;
  EXPECT_EQ(made.Header("ETag"), QtETag(q));
  EXPECT_EQ(q["status"], "draft");
  EXPECT_EQ(q["code"], "PRV-" + std::to_string(q["year"].get<int>()) + "-0001");
  ASSERT_EQ(q["options"].size(), 2u);
  const std::string hold_a = q["options"][0]["placements"][0].value("allocation_id", "");
  const std::string hold_b = q["options"][1]["placements"][0].value("allocation_id", "");
  EXPECT_FALSE(hold_a.empty());
  EXPECT_FALSE(hold_b.empty());
  EXPECT_TRUE(q["options"][0].contains("breakdown")) << q.dump();
  EXPECT_EQ(q["notes"], "pontile nord");
  json listed = QtBody(c.Get(base + "/quotes?q=0001"), 200);
  ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["items"][0]["options_count"], 2);
  json inq_page = QtBody(c.Get(base + "/inquiries"), 200);
  ASSERT_EQ(inq_page["items"].size(), 1u);
  EXPECT_EQ(inq_page["items"][0]["outcome"], "quoted");
  EXPECT_EQ(inq_page["items"][0]["quote_id"], id);

  // Sent by mail with its public link.
  json sent = QtBody(c.Post(path + "/send", "", {{"If-Match", QtETag(q)}}), 200);
  EXPECT_EQ(sent["quote"]["status"], "sent");
  EXPECT_TRUE(sent.contains("message_id")) << sent.dump();
  bool linked = false;
  for (int i = 0; i < 100 && !linked; ++i) {
    if (std::filesystem::exists(server.mail_dir())) {
      for (const auto& f : std::filesystem::directory_iterator(server.mail_dir())) {
        if (e2e::ReadFile(f.path()).find("/m/quote/") != std::string::npos) linked = true;
      }
    }
    if (!linked) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(linked) << server.Log();

  // Accepted at the desk: option B becomes a draft contract, option A's hold is let go.
  QtProblem(c.Post(path + "/accept", json{{"option_id", "x"}}.dump(),
                                {{"If-Match", QtETag(q)}}),
                         412, "version_conflict");
  const json current = sent["quote"];
  QtProblem(c.Post(path + "/accept", json{{"option_id", "nope"}}.dump(),
                   {{"If-Match", QtETag(current)}}),
            400, "validation_failed");
  json accepted = QtBody(c.Post(path + "/accept",
                                json{{"option_id", current["options"][1]["id"]}}.dump(),
                                {{"If-Match", QtETag(current)}}),
                         200);
  EXPECT_EQ(accepted["quote"]["status"], "accepted");
  EXPECT_EQ(accepted["contract"]["status"], "draft");
  EXPECT_EQ(accepted["contract"]["quote_id"], id);
  EXPECT_EQ(accepted["quote"]["contract_id"], accepted["contract"]["id"]);
  // The seeded vessel has no insurance: a warning, not a refusal, under the default policy.
  EXPECT_EQ(accepted["warnings"], json::array({"insurance_missing"})) << accepted.dump();
  for (const json& o : accepted["quote"]["options"]) {
    EXPECT_FALSE(o["placements"][0].contains("allocation_id")) << o.dump();
  }
  json inq_after = QtBody(c.Get(base + "/inquiries"), 200);
  EXPECT_EQ(inq_after["items"][0]["outcome"], "booked");
  EXPECT_EQ(inq_after["items"][0]["contract_id"], accepted["contract"]["id"]);
  QtProblem(c.Post(path + "/accept", json{{"option_id", current["options"][1]["id"]}}.dump(),
                   {{"If-Match", QtETag(accepted["quote"])}}),
            409, "invalid_transition");

  // Berth A is free again: a second quote holds it, and is declined without a body.
  json again = body;
  again.erase("inquiry_id");
  again["options"] = {option(seed.b0, "A")};
  json second = QtBody(c.Post(base + "/quotes", again.dump()), 201);
  json declined = QtBody(c.Post(base + "/quotes/" + second["id"].get<std::string>() + "/decline",
                                "", {{"If-Match", QtETag(second)}}),
                         200);
  EXPECT_EQ(declined["status"], "declined");
  EXPECT_FALSE(declined["options"][0]["placements"][0].contains("allocation_id"));
  json page = QtBody(c.Get(base + "/quotes?status=declined"), 200);
  ASSERT_EQ(page["items"].size(), 1u);
  EXPECT_TRUE(page["next_cursor"].is_null());
}

INSTANTIATE_TEST_SUITE_P(Engines, QuoteEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
