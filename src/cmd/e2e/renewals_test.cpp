// Renewals end to end, through the built executable: a campaign over an active annual contract
// previewed (its successor holding the berth), exported as "rinnovi.csv", launched and closed;
// then a desk renewal of the same contract, read, refused a too long decline and declined; and
// two proposals sent by mail, one accepted and one declined by the customer through the link.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// A wrong status is recorded and the test goes on. The parse has exceptions turned off, so an
// unreadable body comes back as a discarded value instead of throwing here; callers index the
// result as an object.
json RnwBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Compares the problem's type as well as its status, since one status covers several causes: 400
// is both validation_failed and bad_request below. A missing type reads as "" and fails the
// comparison.
void RnwProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
}

// Builds the quoted value If-Match expects: version 3 becomes "3" with its quotes. The record must
// hold a version, and must come from the latest answer, or the server refuses it as stale.
std::string Version(const json& record) {
  return "\"" + std::to_string(record["version"].get<int64_t>()) + "\"";
}

// The parameter is the storage kind. Each test starts its own Server with it, so the two tests
// share no contracts or proposals.
class RenewalsEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// One contract runs through both halves. Each write takes its If-Match from the answer just before
// it, so steps cannot be reordered without also changing which record the version is read from.
TEST_P(RenewalsEndToEndTest, CampaignThenDeskRenewal) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const e2e::MooringSeed seed = e2e::SeedMooring(c);

  // The other dates are counted from this one (deadline 10 days on, policy 800), so the test keeps
  // no fixed date that could pass.
  calendar::Date start = e2e::NightAhead(0);
  json body = e2e::AnnualContractBody(seed, start);
  json contract = RnwBody(c.Post(base + "/contracts", body.dump()), 201);
  ASSERT_EQ(contract["status"], "active") << contract.dump();
  const std::string cid = contract["id"];
  // 800 days outlast the contract's year and a further year of renewal, about 730 days together,
  // so the policy does not lapse within either term.
  RnwBody(c.Post(base + "/documents",
                 json{{"owner_type", "vessel"},
                      {"vessel_id", seed.vessel_id},
                      {"type", "insurance_policy"},
                      {"expires_on", start.AddDays(800).String()}}
                     .dump()),
          201);

  const std::string deadline = start.AddDays(10).String();
  // The name of 121 characters is the part at fault: the same deadline is accepted in the creation
  // below.
  RnwProblem(c.Post(base + "/renewal-campaigns",
                    json{{"name", std::string(121, 'n')}, {"deadline_on", deadline}}.dump()),
             400, "validation_failed");
  // 30 February has the shape of a date but does not exist. Inside the filter it is answered as
  // bad_request, not as the validation_failed of the name above.
  RnwProblem(c.Post(base + "/renewal-campaigns",
                    json{{"name", "x"},
                         {"deadline_on", deadline},
                         {"filter", {{"ends_from", "2025-02-30"}}}}
                        .dump()),
             400, "bad_request");
  // The filter names the one contract, so the preview can be held to exactly one proposal. The
  // braces around cid make a JSON array of one id, not a plain string.
  json campaign = RnwBody(c.Post(base + "/renewal-campaigns",
                                 json{{"name", "Rinnovi"},
                                      {"deadline_on", deadline},
                                      {"filter", {{"contract_ids", {cid}}}}}
                                     .dump()),
                          201);
  ASSERT_EQ(campaign["status"], "draft") << campaign.dump();
  const std::string camp = base + "/renewal-campaigns/" + campaign["id"].get<std::string>();

  // The refused preview leaves the campaign as it was, so the version from its creation still
  // works in the next call.
  RnwProblem(c.Post(camp + "/preview", "", {{"If-Match", "\"0\""}}), 412, "version_conflict");
  json preview = RnwBody(c.Post(camp + "/preview", "", {{"If-Match", Version(campaign)}}), 200);
  // Fatal, because the next line takes item 0.
  ASSERT_EQ(preview["proposals"]["items"].size(), 1u) << preview.dump();
  json proposal = preview["proposals"]["items"][0];
  EXPECT_EQ(proposal["status"], "previewed") << proposal.dump();
  // A preview already has lasting effects: the proposal points to a successor contract and says
  // when its hold runs out.
  EXPECT_TRUE(proposal.contains("new_contract")) << proposal.dump();
  EXPECT_TRUE(proposal.contains("hold_expires_at")) << proposal.dump();
  EXPECT_EQ(preview["counts"]["previewed"], 1);
  // With a single contract in the campaign, the old total is that contract's own total.
  EXPECT_EQ(preview["old_total_cents"], contract["total_cents"]);

  e2e::Response csv = c.Get(camp + "/proposals?format=csv");
  EXPECT_EQ(csv.status, 200);
  // The same path answers CSV or JSON depending on the format parameter. Only a run of the
  // semicolon-separated column titles is looked for, not the rows.
  EXPECT_NE(csv.body.find("contratto;nuovo_contratto;stato;esclusione"), std::string::npos)
      << csv.body;
  EXPECT_NE(csv.Header("Content-Disposition").find("rinnovi.csv"), std::string::npos);
  json page = RnwBody(c.Get(camp + "/proposals"), 200);
  EXPECT_EQ(page["items"].size(), 1u);

  // The preview returns the campaign anew; launch needs the version from this copy, not the one
  // kept since creation.
  campaign = preview["campaign"];
  json launched = RnwBody(c.Post(camp + "/launch", "", {{"If-Match", Version(campaign)}}), 200);
  EXPECT_EQ(launched["status"], "sending");
  // Closed straight from "sending", with the version launch returned and without waiting for any
  // mail to go out.
  json closed = RnwBody(c.Post(camp + "/close", "", {{"If-Match", Version(launched)}}), 200);
  EXPECT_EQ(closed["status"], "closed");
  json expired =
      RnwBody(c.Get(base + "/renewal-proposals/" + proposal["id"].get<std::string>()), 200);
  // Nobody answered the proposal, so closing the campaign has expired it.
  EXPECT_EQ(expired["status"], "expired");

  // The contract renews at the desk once the campaign's proposal is over.
  contract = RnwBody(c.Get(base + "/contracts/" + cid), 200);
  // The contract was read again just above because its version may have moved during the campaign.
  json desk = RnwBody(c.Post(base + "/contracts/" + cid + "/renew", "",
                             {{"If-Match", Version(contract)}}),
                      201);
  // A desk renewal starts as "proposed" and can be declined from there; it becomes "sent" only
  // through the separate send call used in the next test.
  EXPECT_EQ(desk["status"], "proposed") << desk.dump();
  const std::string prop = base + "/renewal-proposals/" + desk["id"].get<std::string>();
  RnwProblem(c.Post(prop + "/decline", json{{"reason", std::string(501, 'r')}}.dump(),
                    {{"If-Match", Version(desk)}}),
             400, "validation_failed");
  // The same version is sent as in the refused decline, which therefore did not change the
  // proposal.
  json declined = RnwBody(c.Post(prop + "/decline", json{{"reason", "no"}}.dump(),
                                 {{"If-Match", Version(desk)}}),
                          200);
  EXPECT_EQ(declined["status"], "declined");
  EXPECT_EQ(declined["decline_reason"], "no");
}

// The customer's side: each proposal mailed with its link; the link shows the renewal and its
// document, one proposal is accepted and the other declined there, and neither answers twice.
TEST_P(RenewalsEndToEndTest, PublicLinkAcceptsAndDeclines) {
  // The base URL belongs to the links in the mails. The test takes only the token out of a mail
  // and calls this server by path.
  e2e::Server server(GetParam(), {{"VORLO_BASE_URL", "https://marina.example"}});
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const e2e::MooringSeed seed = e2e::SeedMooring(c);
  const calendar::Date start = e2e::NightAhead(0);
  // One policy serves both contracts, since both bodies are built from the same seed and differ
  // only in the berth.
  RnwBody(c.Post(base + "/documents",
                 json{{"owner_type", "vessel"},
                      {"vessel_id", seed.vessel_id},
                      {"type", "insurance_policy"},
                      {"expires_on", start.AddDays(800).String()}}
                     .dump()),
          201);

  // Two active contracts, each renewed at the desk and its proposal mailed.
  std::vector<std::string> tokens;
  // Runs parallel to tokens: index 0 is the proposal to be accepted, index 1 the one to be
  // declined.
  std::vector<std::string> proposals;
  for (const std::string& berth : {seed.b0, seed.b1}) {
    json body = e2e::AnnualContractBody(seed, start);
    // Both contracts cover the same dates, so each needs a berth of its own.
    body["placements"][0]["resource_id"] = berth;
    json contract = RnwBody(c.Post(base + "/contracts", body.dump()), 201);
    const std::string path = base + "/contracts/" + contract["id"].get<std::string>();
    json proposal =
        RnwBody(c.Post(path + "/renew", "", {{"If-Match", Version(contract)}}), 201);
    const std::string prop = base + "/renewal-proposals/" + proposal["id"].get<std::string>();
    json sent = RnwBody(c.Post(prop + "/send", "", {{"If-Match", Version(proposal)}}), 200);
    EXPECT_EQ(sent["status"], "sent") << sent.dump();
    // The tokens already found are passed in so that the second round can tell its mail from the
    // first one.
    tokens.push_back(e2e::LinkTokenFromMail(server, "renewal", tokens));
    ASSERT_FALSE(tokens.back().empty()) << server.Log();
    proposals.push_back(prop);
  }

  // This client never logs in; the token in the path is all it presents.
  e2e::Client guest(server);
  const std::string accept_link = "/api/public/v1/porto-uno/links/" + tokens[0];
  const std::string decline_link = "/api/public/v1/porto-uno/links/" + tokens[1];
  e2e::Response page = guest.Get(accept_link);
  json view = RnwBody(page, 200);
  // The page is reached by a personal link, so caches must not keep a copy.
  EXPECT_EQ(page.Header("Cache-Control"), "no-store");
  EXPECT_EQ(view["purpose"], "renewal");
  ASSERT_TRUE(view.contains("renewal")) << view.dump();
  EXPECT_EQ(view["renewal"]["status"], "sent");
  EXPECT_GT(view["renewal"]["new_total_cents"].get<int64_t>(), 0) << view.dump();
  // The proposal's document, once rendered from the renewal's own data.
  e2e::Response doc = guest.Get(accept_link + "/document");
  // A 503 means the document is not ready yet. Up to 100 tries, 100 ms apart, give it about 10
  // seconds; any other status ends the wait at once and is judged below.
  for (int i = 0; i < 100 && doc.status == 503; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    doc = guest.Get(accept_link + "/document");
  }
  EXPECT_EQ(doc.status, 200) << doc.body;
  EXPECT_EQ(doc.Header("Content-Type"), "application/pdf");
  // Searching backwards from position 0 can match only at the very start, so this tests the prefix
  // without scanning the file.
  EXPECT_EQ(doc.body.rfind("%PDF", 0), 0u);

  // Unlike the desk's calls, the customer's answer carries no If-Match.
  json accepted = RnwBody(guest.Post(accept_link + "/renewal/accept", "{}"), 200);
  EXPECT_EQ(accepted["status"], "accepted") << accepted.dump();
  json desk = RnwBody(c.Get(proposals[0]), 200);
  EXPECT_EQ(desk["status"], "accepted");
  // After acceptance both answers are refused alike, the repeated one and the opposite one.
  RnwProblem(guest.Post(accept_link + "/renewal/accept", "{}"), 409, "invalid_transition");
  RnwProblem(guest.Post(accept_link + "/renewal/decline", "{}"), 409, "invalid_transition");

  RnwProblem(guest.Post(decline_link + "/renewal/decline",
                        json{{"reason", std::string(501, 'r')}}.dump()),
             400, "validation_failed");
  // The refused reason has not used up the link: the proposal is still open for the real decline
  // that follows.
  EXPECT_EQ(RnwBody(c.Get(proposals[1]), 200)["status"], "sent");
  json declined = RnwBody(
      guest.Post(decline_link + "/renewal/decline", json{{"reason", "vendo la barca"}}.dump()),
      200);
  EXPECT_EQ(declined["status"], "declined") << declined.dump();
  EXPECT_FALSE(declined.contains("deposit"));
  json gone = RnwBody(c.Get(proposals[1]), 200);
  EXPECT_EQ(gone["status"], "declined");
  // The customer's words reach the desk unchanged.
  EXPECT_EQ(gone["decline_reason"], "vendo la barca");
  // A declined proposal is closed: nothing more is answered on it.
  RnwProblem(guest.Post(decline_link + "/renewal/accept", "{}"), 409, "proposal_closed");
  // A made-up token is answered 404, unlike the 409 of a real link whose proposal is already
  // settled.
  RnwProblem(guest.Get("/api/public/v1/porto-uno/links/" + std::string(52, 'A')), 404,
             "link_invalid");
}

// Runs both tests once for each kind TestKinds returns, with the kind in the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, RenewalsEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
