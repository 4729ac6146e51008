// The berth-rights register end to end, through the built executable: a right refused for
// shares that miss 1000 and for malformed dates, then registered for two holders with a vessel,
// seen as "holder" on the map's rights layer, retitled under its version (a stale one refused),
// its vessels replaced, its holder chain read and the right ended; then the concession card
// created at version 0 and an obligation recorded, marked done and removed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// A wrong status is recorded and the test goes on with whatever was parsed. A body that is not
// JSON becomes a discarded value instead of throwing in the parser.
json RightsBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Besides status and type this requires the problem media type, so an error sent as ordinary JSON
// fails. The document is returned for callers that look further, at the details or the field
// errors.
json RightsProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// Flattens the errors to "field/code" in the order of the answer, so one comparison proves which
// fields failed, in which order, and that no others did. The problem must have an `errors` member,
// because a const json cannot add a missing one.
std::vector<std::string> RightsFields(const json& problem) {
  std::vector<std::string> out;
  for (const json& e : problem["errors"]) {
    out.push_back(e.value("field", "") + "/" + e.value("code", ""));
  }
  return out;
}

// Empty apart from its parameter, the database engine. The tests below each start a server of
// their own and share no data.
class RightsEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// The steps hang together through the right's version: 1 when registered, 2 after the new title, 3
// after the vessels, 4 once ended. Refused requests leave it as it was, so a new successful change
// in between shifts the If-Match values of the steps after it.
TEST_P(RightsEndToEndTest, RegisterEndAndConcession) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  e2e::MooringSeed seed = e2e::SeedMooring(c);
  const std::string a = seed.customer_id;
  auto person = [&](std::string_view first, std::string_view last) {
    json made = RightsBody(
        c.Post(base + "/customers",
               json{{"kind", "person"}, {"first_name", first}, {"last_name", last}}.dump()),
        201);
    return made["customer"]["id"].get<std::string>();
  };
  const std::string b = person("Bruno", "Bianchi");
  // This has to come out as the server's own current date: the map's default date and the
  // obligation's `done_on` are both compared with it below.
  const calendar::Date today = e2e::NightAhead(-3);
  const std::string from = today.String(), to = today.AddDays(700).String();

  // The braces matter: a list of pairs becomes a JSON object, and one more pair of braces around
  // it makes an array. Without the outer pair, `vessels` would be sent as an object instead of a
  // list of one.
  json in = {{"berth_id", seed.b0},
             {"kind", "ownership_share"},
             {"from_on", from},
             {"to_on", to},
             {"title", {{"deed", "Rogito"}, {"number", "123/A"}}},
             {"holders", {{{"customer_id", a}, {"share_millis", 600}},
                          {{"customer_id", b}, {"share_millis", 399}}}},
             {"vessels", {{{"vessel_id", seed.vessel_id}, {"primary", true}}}}};

  // Shares of 999 and malformed dates: refused, nothing written.
  json short_sum = RightsProblem(c.Post(base + "/rights", in.dump()), 422, "shares_invalid");
  // 600 + 399 = 999, one short of the whole, and the answer reports the sum it found.
  EXPECT_EQ(short_sum["details"]["sum_millis"], 999) << short_sum.dump();
  // A copy, so that `in` stays usable for the real registration. Its shares still add up to 999,
  // yet the answer is the 400 for the dates: the format is checked before the shares.
  json bad_dates = in;
  // Three ways to be malformed: empty, a thirteenth month, and a day that February does not have.
  // All three are reported in one answer, the nested one by its path `title.date`.
  bad_dates["from_on"] = "";
  bad_dates["to_on"] = "2025-13-01";
  bad_dates["title"]["date"] = "2025-02-30";
  json invalid = RightsProblem(c.Post(base + "/rights", bad_dates.dump()), 400,
                               "validation_failed");
  EXPECT_EQ(RightsFields(invalid), (std::vector<std::string>{"from_on/invalid", "to_on/invalid",
                                                             "title.date/invalid"}));
  // Neither refused request may have left a right behind, and an empty list has no next page.
  json none = RightsBody(c.Get(base + "/rights"), 200);
  EXPECT_EQ(none["items"], json::array());
  EXPECT_TRUE(none["next_cursor"].is_null());

  // 600 + 400 = 1000, and the same document is now accepted.
  in["holders"][1]["share_millis"] = 400;
  e2e::Response made = c.Post(base + "/rights", in.dump());
  json right = RightsBody(made, 201);
  const std::string id = right["id"], path = base + "/rights/" + id;
  // The ETag is the version in double quotes, the form that most If-Match headers below send back.
  EXPECT_EQ(made.Header("ETag"), "\"1\"");
  EXPECT_EQ(right["status"], "active");
  EXPECT_EQ(right["berth"]["resource_id"], seed.b0);
  ASSERT_EQ(right["holders"].size(), 2u);
  EXPECT_EQ(right["holders"][0]["customer"]["display_name"], "Rossi Ada");
  EXPECT_EQ(right["holders"][1]["share_millis"], 400);
  // Registering the right also allocates the berth to its owners, from the right's first night. No
  // separate request is made for it.
  ASSERT_EQ(right["allocations"].size(), 1u) << right.dump();
  EXPECT_EQ(right["allocations"][0]["kind"], "owner");
  EXPECT_EQ(right["allocations"][0]["first_night"], from);

  // The rights layer of the map: the berth is the holders', its neighbour the marina's.
  json maps = RightsBody(c.Get(base + "/maps"), 200);
  const std::string map_id = maps["items"][0]["id"];
  json layer = RightsBody(c.Get(base + "/maps/" + map_id + "/rights"), 200);
  // The layer was asked for without a date and answers for the current day, which is the right's
  // first.
  EXPECT_EQ(layer["date"], from);
  // Keyed by berth, so the order of the items does not matter. A berth absent from the layer would
  // read as an empty string and fail the comparison.
  std::map<std::string, std::string> status;
  for (const json& item : layer["items"]) status[item["berth_id"]] = item["status"];
  EXPECT_EQ(status[seed.b0], "holder");
  EXPECT_EQ(status[seed.b1], "marina");
  // Month and day need two digits: "2025-1-1" is refused, not read as the first of January.
  RightsProblem(c.Get(base + "/maps/" + map_id + "/rights?date=2025-1-1"), 400,
                "validation_failed");

  // A change under the version read; the same version again is stale.
  json retitled = RightsBody(
      c.Patch(path, R"({"title":{"deed":"Atto","date":"2024-12-01"}})", {{"If-Match", "\"1\""}}),
      200);
  // The title is replaced as a whole, not merged: the number "123/A" given at registration is
  // gone, because the change did not repeat it.
  EXPECT_EQ(retitled["title"], json({{"date", "2024-12-01"}, {"deed", "Atto"}}));
  RightsProblem(c.Patch(path, R"({"title":{}})", {{"If-Match", "\"1\""}}), 412,
                "version_conflict");
  // The version is the current one, so the refusal comes from the share of 1001 alone. Shares are
  // held to the same sum in a change as at registration.
  RightsProblem(c.Patch(path, R"({"holders":[{"customer_id":")" + a +
                                  R"(","share_millis":1001}]})",
                        {{"If-Match", "\"2\""}}),
                422, "shares_invalid");

  // No vessels from today: the owner nights stay the holders', without a vessel.
  e2e::Response vessels = c.Put(path + "/vessels", R"({"vessels":[]})", {{"If-Match", "\"2\""}});
  json bare = RightsBody(vessels, 200);
  EXPECT_EQ(bare["vessels"], json::array());
  EXPECT_EQ(vessels.Header("ETag"), "\"3\"");

  json chain = RightsBody(c.Get(base + "/berths/" + seed.b0 + "/right-history"), 200);
  // The new title and the removed vessel changed the right in place. Neither adds an entry to the
  // berth's chain, which still has one right with both holders.
  ASSERT_EQ(chain["items"].size(), 1u) << chain.dump();
  EXPECT_EQ(chain["items"][0]["right_id"], id);
  EXPECT_EQ(chain["items"][0]["holders"].size(), 2u);

  // Ended a month in: the right closes the night before.
  const std::string on = today.AddDays(30).String();
  // The date has to be year-month-day. The refusal leaves the right at version 3, which the valid
  // request below still uses.
  RightsProblem(c.Post(path + "/end", json{{"on", "30/01/2026"}, {"reason", "x"}}.dump(),
                       {{"If-Match", "\"3\""}}),
                400, "validation_failed");
  json ended = RightsBody(
      c.Post(path + "/end", json{{"on", on}, {"reason", "Venduto"}}.dump(), {{"If-Match", "\"3\""}}),
      200);
  EXPECT_EQ(ended["status"], "ended");
  // `on` is the first day without the right: ending on day 30 makes day 29 the last one it covers.
  EXPECT_EQ(ended["to_on"], today.AddDays(29).String());
  EXPECT_EQ(ended["end_reason"], "Venduto");
  // Version 4 is current, so this is a 409 for the state and not a 412 for a stale version: an
  // ended right can no longer be cancelled.
  RightsProblem(c.Post(path + "/cancel", R"({"reason":"x"})", {{"If-Match", "\"4\""}}), 409,
                "invalid_transition");
  json ended_list = RightsBody(c.Get(base + "/rights?status=ended"), 200);
  EXPECT_EQ(ended_list["items"].size(), 1u);

  // The concession card: none yet (version 0), created with If-Match 0, then 0 is stale.
  e2e::Response card0 = c.Get(base + "/concession");
  json empty_card = RightsBody(card0, 200);
  EXPECT_EQ(card0.Header("ETag"), "\"0\"");
  EXPECT_EQ(empty_card["surfaces"], json::array());
  // Creating and changing are the same PUT. The version is sent here without quotes and in the
  // later PUT with them, and both forms are understood.
  json card = RightsBody(c.Put(base + "/concession",
                               json{{"authority", "Regione Liguria"},
                                    {"expires_on", "2045-12-31"},
                                    {"surfaces", {{{"kind", "water"}, {"area_cm2", 5000}}}}}
                                   .dump(),
                               {{"If-Match", "0"}}),
                         200);
  EXPECT_EQ(card["version"], 1);
  EXPECT_EQ(card["expires_on"], "2045-12-31");
  // The card is at version 1 now, so a second writer who also read version 0 cannot overwrite the
  // first.
  RightsProblem(c.Put(base + "/concession", R"({"authority":"x"})", {{"If-Match", "0"}}), 412,
                "version_conflict");
  json bad_card = RightsProblem(
      c.Put(base + "/concession", R"({"granted_on":"2025-02-30","expires_on":"2025-1-5"})",
            {{"If-Match", "\"1\""}}),
      400, "validation_failed");
  EXPECT_EQ(RightsFields(bad_card),
            (std::vector<std::string>{"granted_on/invalid", "expires_on/invalid"}));

  // A kind alone is not enough for an obligation. The next request adds a description, a due date
  // and an amount and is accepted.
  RightsProblem(c.Post(base + "/concession/obligations", R"({"kind":"insurance"})"), 400,
                "validation_failed");
  json ob = RightsBody(c.Post(base + "/concession/obligations",
                              R"({"kind":"insurance","description":"Polizza RC",)"
                              R"("due_on":"2026-03-31","amount_cents":120000})"),
                       201);
  const std::string ob_path = base + "/concession/obligations/" + ob["id"].get<std::string>();
  json done = RightsBody(c.Post(ob_path + "/done", "", {{"If-Match", "\"1\""}}), 200);
  // No date is sent with the request, so the obligation is marked done on the current day.
  EXPECT_EQ(done["done_on"], from);
  // Marking it done raised the version to 2. Repeating it under that version is refused for the
  // state, so the 409 is not a version conflict.
  RightsProblem(c.Post(ob_path + "/done", "", {{"If-Match", "\"2\""}}), 409, "invalid_transition");
  json listed = RightsBody(c.Get(base + "/concession/obligations"), 200);
  ASSERT_EQ(listed["items"].size(), 1u);
  // A done obligation stays in the list until it is deleted. The refused repeat did not raise the
  // version, so 2 still matches. A 204 has no body to parse, hence the bare status check.
  e2e::Response gone = c.Delete(ob_path, {{"If-Match", "\"2\""}});
  EXPECT_EQ(gone.status, 204) << gone.body;
  EXPECT_EQ(RightsBody(c.Get(base + "/concession/obligations"), 200)["items"], json::array());
  // Comes last, because no request can follow it. A failed stop prints the server's log.
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// A right of A (600) and B (400) passes to C next month: an overdue instalment of A blocks the
// draft under the marina's "block" policy and travels with it as an issue under "warn"; the
// completion closes the old right the day before, starts C's right on the effective date and
// gives C the old right's scheduled fee instalment.
TEST_P(RightsEndToEndTest, TransferToANewHolder) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  e2e::MooringSeed seed = e2e::SeedMooring(c);
  const std::string a = seed.customer_id;
  auto person = [&](std::string_view first, std::string_view last) {
    json made = RightsBody(
        c.Post(base + "/customers",
               json{{"kind", "person"}, {"first_name", first}, {"last_name", last}}.dump()),
        201);
    return made["customer"]["id"].get<std::string>();
  };
  // `c` is already the client, so the third customer's id is held in `cc`.
  const std::string b = person("Bruno", "Bianchi"), cc = person("Carla", "Verdi");
  const calendar::Date today = e2e::NightAhead(-3);
  // The right started ten days ago and runs for another 400, so the transfer date 30 days ahead
  // falls inside it and splits it in two.
  json right = RightsBody(
      c.Post(base + "/rights",
             json{{"berth_id", seed.b1},
                  {"kind", "long_term_use"},
                  {"from_on", today.AddDays(-10).String()},
                  {"to_on", today.AddDays(400).String()},
                  {"holders", {{{"customer_id", a}, {"share_millis", 600}},
                               {{"customer_id", b}, {"share_millis", 400}}}}}
                 .dump()),
      201);
  const std::string right_id = right["id"];

  // An overdue issued instalment of A and a scheduled one of the right due after the transfer.
  Context ctx;
  const Time now = store::UTC(std::chrono::system_clock::now());
  const std::string overdue = store::NewID(), scheduled = store::NewID();
  // One statement for both instalments. Source type and seq are fixed in it, while holder, dates,
  // amount and status are bound for each row.
  const std::string insert =
      "INSERT INTO holder_installments (id, marina_id, source_type, source_id, right_id, "
      "customer_id, seq, issue_on, due_on, amount_cents, status, created_at, updated_at) "
      "VALUES (?, ?, 'management_fee', ?, ?, ?, 1, ?, ?, ?, ?, ?, ?)";
  // Issued and five days past its due date: this is the one that counts as unsettled when the
  // transfer is drafted.
  server.db().Exec(ctx, insert,
                   {overdue, c.MarinaID(), store::NewID(), right_id, a, today.AddDays(-40),
                    today.AddDays(-5), int64_t{12000}, std::string("issued"), now, now});
  // B's instalment is issued on day 60 and due on day 90, both after the transfer on day 30, so it
  // concerns time in which B no longer holds the right.
  server.db().Exec(ctx, insert,
                   {scheduled, c.MarinaID(), store::NewID(), right_id, b, today.AddDays(60),
                    today.AddDays(90), int64_t{8000}, std::string("scheduled"), now, now});
  // The whole settings document is replaced, so the transfer policy is the only setting this
  // marina has during the test.
  server.db().Exec(ctx,
                   "UPDATE marinas SET settings = ? WHERE id = ?",
                   {std::string(R"({"rights":{"transfer_requirements":"block"}})"), c.MarinaID()});

  const std::string effective = today.AddDays(30).String();
  // The new holder takes all 1000 shares. "reassign" is what later hands the scheduled instalment
  // on to C.
  json in = {{"right_id", right_id},
             {"effective_on", effective},
             {"to_holders", {{{"customer_id", cc}, {"share_millis", 1000}}}},
             {"declared_price_cents", 0},
             {"fees_policy", "reassign"}};
  json blocked =
      RightsProblem(c.Post(base + "/right-transfers", in.dump()), 422, "transfer_requirements");
  // The answer must contain the id of the overdue instalment, so the caller can tell which one
  // stands in the way. The search covers the whole document, not a given member.
  EXPECT_NE(blocked.dump().find(overdue), std::string::npos) << blocked.dump();
  json bad = in;
  bad["effective_on"] = "2026-02-30";
  // The policy is still "block", yet the answer is 400 and not 422: the date is checked before the
  // requirements.
  RightsProblem(c.Post(base + "/right-transfers", bad.dump()), 400, "validation_failed");
  EXPECT_EQ(RightsBody(c.Get(base + "/right-transfers"), 200)["items"], json::array());

  // Changed in the database while the server runs. The next draft must follow it, so the policy
  // has to be read again without a restart.
  server.db().Exec(ctx, "UPDATE marinas SET settings = ? WHERE id = ?",
                   {std::string(R"({"rights":{"transfer_requirements":"warn"}})"), c.MarinaID()});
  e2e::Response drafted = c.Post(base + "/right-transfers", in.dump());
  json transfer = RightsBody(drafted, 201);
  const std::string tpath = base + "/right-transfers/" + transfer["id"].get<std::string>();
  EXPECT_EQ(transfer["status"], "draft");
  EXPECT_EQ(transfer["requirement_policy"], "warn");
  // A price of 0 is a declared price and comes back as 0, not as null.
  EXPECT_EQ(transfer["declared_price_cents"], 0);
  // Only the overdue 12000 is an issue. The scheduled 8000 is not due yet and must not be counted.
  ASSERT_EQ(transfer["requirement_issues"].size(), 1u) << transfer.dump();
  EXPECT_EQ(transfer["requirement_issues"][0]["code"], "unsettled_fees");
  EXPECT_EQ(transfer["requirement_issues"][0]["amount_cents"], 12000);
  EXPECT_EQ(transfer["from_holders"].size(), 2u);

  // An unknown member in the body is refused as "bad_request", not as a failed validation. The
  // draft stays at version 1, and the next request completes it with an empty body.
  RightsProblem(c.Post(tpath + "/complete", R"({"unknown":1})", {{"If-Match", "\"1\""}}), 400,
                "bad_request");
  json done = RightsBody(c.Post(tpath + "/complete", "", {{"If-Match", "\"1\""}}), 200);
  EXPECT_EQ(done["status"], "completed");
  const std::string new_id = done["new_right_id"];
  json old_right = RightsBody(c.Get(base + "/rights/" + right_id), 200);
  EXPECT_EQ(old_right["status"], "transferred");
  // The old right ends on day 29 and the new one starts on day 30, so the berth is neither without
  // a holder nor held twice in between.
  EXPECT_EQ(old_right["to_on"], today.AddDays(29).String());
  json new_right = RightsBody(c.Get(base + "/rights/" + new_id), 200);
  EXPECT_EQ(new_right["status"], "active");
  EXPECT_EQ(new_right["from_on"], effective);
  EXPECT_EQ(new_right["holders"][0]["customer"]["id"], cc);
  // The completion raised the version to 2, so this is refused for the state: a completed transfer
  // cannot be cancelled.
  RightsProblem(c.Post(tpath + "/cancel", R"({"reason":"late"})", {{"If-Match", "\"2\""}}), 409,
                "invalid_transition");

  // The scheduled instalment now is C's, on the new right.
  auto rows = server.db().Query(
      ctx, "SELECT customer_id, right_id, amount_cents, status FROM holder_installments "
           "WHERE status = 'scheduled'", {});
  // Exactly one scheduled row means the instalment was moved, not copied: B keeps none, and the
  // amount is still 8000. A's overdue one has the status "issued" and falls outside this query.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Text(0), cc);
  EXPECT_EQ(rows[0].Text(1), new_id);
  EXPECT_EQ(rows[0].Int(2), 8000);
  json chain = RightsBody(c.Get(base + "/berths/" + seed.b1 + "/right-history"), 200);
  // Unlike an edit, a transfer adds a right, so the berth's chain has the old one and the new one.
  ASSERT_EQ(chain["items"].size(), 2u) << chain.dump();

  // The same through the holder-instalment list, as JSON and as the CSV file.
  json listed = RightsBody(c.Get(base + "/holder-installments?status=scheduled"), 200);
  ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["items"][0]["customer"]["id"], cc);
  EXPECT_EQ(listed["items"][0]["customer"]["display_name"], "Verdi Carla");
  EXPECT_EQ(listed["items"][0]["right_id"], new_id);
  EXPECT_EQ(listed["items"][0]["berth"]["resource_id"], seed.b1);
  EXPECT_EQ(listed["items"][0]["amount_cents"], 8000);
  EXPECT_TRUE(listed["next_cursor"].is_null());
  // The stored status of this row is "issued". "overdue" is a filter value that the list answers
  // from the due date, and the `overdue` flag of the item shows the same.
  json late = RightsBody(c.Get(base + "/holder-installments?status=overdue"), 200);
  ASSERT_EQ(late["items"].size(), 1u);
  EXPECT_EQ(late["items"][0]["overdue"], true);
  e2e::Response csv = c.Get(base + "/holder-installments?format=csv&status=scheduled&limit=1");
  ASSERT_EQ(csv.status, 200) << csv.body;
  // `rfind` from position 0 holds the byte order mark and the header to the very start of the
  // file. The "id" right after the mark is safe only because "i" is no hex digit: a first column
  // starting with a letter from a to f would be read as part of the escape.
  EXPECT_EQ(csv.body.rfind("\xEF\xBB\xBFid;source_type;customer_id;holder;seq;kind;issue_on;"
                           "due_on;amount;status;overdue\n", 0),
            0u)
      << csv.body;
  EXPECT_NE(csv.body.find(";Verdi Carla;1;installment;"), std::string::npos) << csv.body;
  // 8000 cents are written as 80,00 with a decimal comma, which the semicolons between the columns
  // leave unambiguous. The newline pins `overdue` as the last column of the row.
  EXPECT_NE(csv.body.find(";80,00;scheduled;false\n"), std::string::npos) << csv.body;
  json dates = RightsProblem(
      c.Get(base + "/holder-installments?from=2025-02-30&to=2025-13-01"), 400,
      "validation_failed");
  // Both ends of the period are reported in one answer, so a caller can correct them together.
  EXPECT_EQ(RightsFields(dates), (std::vector<std::string>{"from/invalid", "to/invalid"}));
  // The accepted word is "overdue". An unknown status is refused instead of giving an empty list.
  RightsProblem(c.Get(base + "/holder-installments?status=late"), 400, "validation_failed");
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Both tests above run once for each engine that `TestKinds` returns.
INSTANTIATE_TEST_SUITE_P(Engines, RightsEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
