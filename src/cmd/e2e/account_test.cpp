// The customer account end to end, through the built executable: a login link asked for an
// unknown address and for the customer's own (both accepted alike, one mail), the link's token
// exchanged once for a session, the customer's vessels, transits, cancellation preview and
// refusals, a signed link to one of the customer's documents and its file, and sign-out.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Two HTTP clients share one server in a single long scenario: `c`, logged in as staff, seeds the
// customer, vessel, price list and transit, while `guest` acts as the customer. Each step feeds
// the next: the mailed token buys a session, the session token goes in a header on the customer's
// requests, and sign-out ends it, so the steps cannot be reordered freely. AccountBody and
// AccountProblem check the status and hand back the parsed body or the problem's type. The image
// has an explicit length because it contains zero bytes, at which construction from a plain C
// string would stop.
const std::string kAccountPNG(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
    "\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63"
    "\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae"
    "\x42\x60\x82",
    69);

// A string_view and a literal cannot be joined with +, so the paths below wrap this in std::string
// first.
constexpr std::string_view kAccount = "/api/public/v1/porto-uno/account";

// A wrong status is recorded but does not stop the test, and a body that is not JSON gives a
// discarded value instead of throwing here. The failure then shows where the caller uses the
// result.
json AccountBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// The problem's type, after checking the headers every account answer carries.
std::string AccountProblem(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Cache-Control"), "no-store");
  EXPECT_EQ(r.Header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(r.Header("X-Robots-Tag"), "noindex");
  // An object without `type` gives "", which fails the caller's comparison. A body that is not a
  // JSON object makes value() throw, which also fails the test.
  return json::parse(r.body, nullptr, false).value("type", "");
}

// The portal links in the mails ("=" may come quoted-printable as "=3D").
std::vector<std::string> PortalTokens(const e2e::Server& server) {
  // The optional 3D is tried first. If the token of a plain link itself begins with 3D, taking
  // those two away would leave 50 characters, so the match backs up and keeps all 52.
  const std::regex link("/b/porto-uno/a#t=(?:3D)?([0-9A-Z]{52})");
  std::vector<std::string> out;
  for (const std::string& mail : e2e::Mails(server)) {
    for (std::sregex_iterator it(mail.begin(), mail.end(), link), end; it != end; ++it) {
      // A token repeated within a mail, or found in several, counts once, so the size of the
      // result is the number of distinct links.
      if (std::find(out.begin(), out.end(), (*it)[1]) == out.end()) out.push_back((*it)[1]);
    }
  }
  return out;
}

class AccountEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(AccountEndToEndTest, LinkSessionBookingsDocumentsAndSignOut) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const e2e::MooringSeed seed = e2e::SeedMooring(c);
  e2e::SeedFlatPriceList(c, e2e::TransitNightList(4000, "TRANSIT"));
  const calendar::Date arrival = e2e::NightAhead(10);
  // Nights are counted by the evening: arriving on day D and leaving on D+2 takes nights D and
  // D+1, so `last_night` is the day before departure.
  json transit = AccountBody(
      c.Post(base + "/transits",
             json{{"vessel_id", seed.vessel_id},
                  {"customer_id", seed.customer_id},
                  {"arrival", arrival.String()},
                  {"departure", arrival.AddDays(2).String()},
                  {"placements",
                   {{{"resource_type", "berth"},
                     {"resource_id", seed.b0},
                     {"first_night", arrival.String()},
                     {"last_night", arrival.AddDays(1).String()}}}},
                  {"services", json::array()}}
                 .dump()),
      201);
  // This id serves twice below: as `contract_id` in the bookings list and as the last segment of
  // the booking's path.
  const std::string contract_id = transit["id"];

  // Unknown and known addresses are answered alike; only the customer gets a mail.
  e2e::Client guest(server);
  // Both answers are compared with this whole body, so any difference that told a known address
  // from an unknown one would fail.
  const std::string accepted = R"({"status":"accepted"})";
  e2e::Response unknown =
      guest.Post(std::string(kAccount) + "/login", R"({"email":"nobody@example.org"})");
  EXPECT_EQ(unknown.status, 202) << unknown.body;
  EXPECT_EQ(unknown.body, accepted);
  e2e::Response known =
      guest.Post(std::string(kAccount) + "/login", R"({"email":"Ada <ada@example.org>"})");
  EXPECT_EQ(known.status, 202) << known.body;
  EXPECT_EQ(known.body, accepted);
  // Only an address that cannot be parsed is refused, and that refusal says nothing about who is a
  // customer.
  EXPECT_EQ(AccountProblem(guest.Post(std::string(kAccount) + "/login", R"({"email":"nope"})"),
                           400),
            "bad_request");
  std::vector<std::string> tokens;
  // The mail may arrive after the 202, so the mails are read again every 200 ms until a token
  // appears or three minutes have passed.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
       tokens.empty() && std::chrono::steady_clock::now() < until;) {
    tokens = PortalTokens(server);
    if (tokens.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Stops the test unless there is exactly one link: none would leave tokens[0] invalid, and two
  // would mean that a second link was sent.
  ASSERT_EQ(tokens.size(), 1u) << server.Log();

  // The login link opens one session, once.
  const std::string login = json{{"token", tokens[0]}}.dump();
  json session = AccountBody(guest.Post(std::string(kAccount) + "/session", login), 201);
  const std::string token = session["session_token"];
  EXPECT_EQ(token.size(), 52u);
  EXPECT_EQ(AccountProblem(guest.Post(std::string(kAccount) + "/session", login), 404),
            "link_invalid");
  // The session travels in this header and not in the client's own state: the same `guest` without
  // it gets a 404 just below.
  const e2e::HeaderList auth = {{"Vorlo-Customer-Session", token}};

  // No session, or a malformed one: not valid, with the account headers.
  EXPECT_EQ(AccountProblem(guest.Get(std::string(kAccount) + "/bookings"), 404), "link_invalid");
  // Dropping the first character and adding "-" keeps the length at 52, so it is the content of
  // the token that must be refused, not its size.
  EXPECT_EQ(AccountProblem(guest.Get(std::string(kAccount) + "/bookings",
                                     {{"Vorlo-Customer-Session", token.substr(1) + "-"}}),
                           404),
            "link_invalid");

  json vessels = AccountBody(guest.Get(std::string(kAccount) + "/vessels", auth), 200);
  ASSERT_EQ(vessels["items"].size(), 1u) << vessels.dump();
  EXPECT_EQ(vessels["items"][0]["id"], seed.vessel_id);
  // The customer's view of a vessel is narrower than the staff record; a field added to this
  // answer should be a deliberate choice.
  EXPECT_FALSE(vessels["items"][0].contains("draft_cm"));

  json list = AccountBody(guest.Get(std::string(kAccount) + "/bookings", auth), 200);
  ASSERT_EQ(list["items"].size(), 1u) << list.dump();
  EXPECT_EQ(list["items"][0]["contract_id"], contract_id);
  EXPECT_EQ(list["items"][0]["channel"], "desk");
  EXPECT_FALSE(list["items"][0].contains("reference"));
  EXPECT_FALSE(list["items"][0].contains("berth_code"));  // held: not revealed

  const std::string booking = std::string(kAccount) + "/bookings/" + contract_id;
  json detail = AccountBody(guest.Get(booking, auth), 200);
  EXPECT_EQ(detail["status"], "held");
  // Both flags have to agree with the refusals further down, where cancelling and moving this
  // booking answer 422.
  EXPECT_FALSE(detail["can_cancel"]);
  EXPECT_FALSE(detail["can_change_dates"]);
  // The lists are present even with nothing in them: no document has been uploaded yet.
  EXPECT_TRUE(detail["documents"].is_array());
  EXPECT_TRUE(detail["receipts"].is_array());
  ASSERT_TRUE(detail.contains("cancellation")) << detail.dump();
  EXPECT_EQ(detail["cancellation"]["refund_as"], "refund");
  // A seeded id that is not a booking gets the same 404 and type as a bad session, so the answer
  // does not tell what the id belongs to.
  EXPECT_EQ(AccountProblem(guest.Get(std::string(kAccount) + "/bookings/" + seed.item_id, auth),
                           404),
            "link_invalid");

  // Nothing has been paid, so the expected refund of 0 sent below is the right figure and the
  // refusal cannot be blamed on a wrong amount.
  json preview = AccountBody(guest.Get(booking + "/cancellation", auth), 200);
  EXPECT_EQ(preview["paid_cents"], 0);
  // A desk transit is not the customer's to cancel or move.
  EXPECT_EQ(AccountProblem(guest.Post(booking + "/cancel", R"({"expected_refund_cents":0})",
                                      auth),
                           422),
            "cancellation_not_allowed");
  // Equal dates make a stay of no nights. This booking could not be moved anyway, yet the field
  // error comes back, so the dates are checked before the right to change them.
  json bad = json::parse(guest.Post(booking + "/change-dates/preview",
                                    json{{"arrival", arrival.String()},
                                         {"departure", arrival.String()}}
                                        .dump(),
                                    auth)
                             .body);
  EXPECT_EQ(bad["type"], "validation_failed") << bad.dump();
  EXPECT_EQ(bad["errors"][0]["field"], "departure");
  EXPECT_EQ(bad["errors"][0]["code"], "before_arrival");
  // Both bad dates are reported in one answer, arrival first. 2026-02-30 has the shape of a date
  // but names no real day.
  json both = json::parse(guest.Post(booking + "/change-dates/preview",
                                     R"({"arrival":"soon","departure":"2026-02-30"})", auth)
                              .body);
  ASSERT_EQ(both["errors"].size(), 2u) << both.dump();
  EXPECT_EQ(both["errors"][0]["field"], "arrival");
  EXPECT_EQ(both["errors"][1]["field"], "departure");
  EXPECT_EQ(both["errors"][1]["code"], "invalid");
  // The dates are valid here, D to D+3, which leaves the missing `expected_total_cents` as the
  // first error; the real change requires it.
  json missing = json::parse(guest.Post(booking + "/change-dates",
                                        json{{"arrival", arrival.String()},
                                             {"departure", arrival.AddDays(3).String()}}
                                            .dump(),
                                        auth)
                                 .body);
  EXPECT_EQ(missing["errors"][0]["field"], "expected_total_cents") << missing.dump();
  EXPECT_EQ(missing["errors"][0]["code"], "required");
  // With valid dates, D+1 to D+3, the request gets past validation and meets the refusal itself,
  // which uses the same type as cancelling.
  EXPECT_EQ(AccountProblem(guest.Post(booking + "/change-dates/preview",
                                      json{{"arrival", arrival.AddDays(1).String()},
                                           {"departure", arrival.AddDays(3).String()}}
                                          .dump(),
                                      auth),
                           422),
            "cancellation_not_allowed");

  // The customer's own upload for the transit; a date that does not exist is refused first.
  json bad_day = json::parse(guest.Do("POST", booking + "/documents?type=insurance_policy&expires_on=2026-02-30",
                                      kAccountPNG, {{"Vorlo-Customer-Session", token},
                                                    {"Content-Type", "image/png"}})
                                 .body);
  EXPECT_EQ(bad_day["errors"][0]["field"], "expires_on") << bad_day.dump();
  json uploaded = AccountBody(guest.Do("POST", booking + "/documents?type=insurance_policy",
                                       kAccountPNG, {{"Vorlo-Customer-Session", token},
                                                     {"Content-Type", "image/png"}}),
                              201);
  EXPECT_EQ(uploaded["type"], "insurance_policy");
  // What a customer uploads starts out unverified.
  EXPECT_EQ(uploaded["verified"], false);
  json with_doc = AccountBody(guest.Get(booking, auth), 200);
  // Exactly one entry also shows that the upload refused for its date left nothing behind.
  ASSERT_EQ(with_doc["documents"].size(), 1u) << with_doc.dump();
  EXPECT_EQ(with_doc["documents"][0]["id"], uploaded["id"]);

  // A document of the transit's vessel, with its file: a signed link bound to the customer.
  e2e::Response doc = c.Post(base + "/documents",
                             json{{"owner_type", "vessel"},
                                  {"vessel_id", seed.vessel_id},
                                  {"type", "insurance_policy"}}
                                 .dump());
  ASSERT_EQ(doc.status, 201) << doc.body;
  const std::string doc_id = json::parse(doc.body)["id"];
  // The record and its file are sent in two steps. The name holds a space and a semicolon on
  // purpose, to test the escaping in the download header.
  ASSERT_EQ(c.Do("PUT", base + "/documents/" + doc_id + "/file", kAccountPNG,
                 {{"Content-Type", "image/png"}, {"X-File-Name", "polizza 1;2.png"}})
                .status,
            200);
  json url = AccountBody(guest.Get(std::string(kAccount) + "/documents/" + doc_id + "/url", auth),
                         200);
  const std::string link = url["url"];
  // rfind with position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(link.rfind("/api/public/v1/porto-uno/account/documents/" + doc_id + "/file?c=", 0), 0u)
      << link;
  // No session header is sent: the link has to be enough by itself.
  e2e::Response file = guest.Get(link);
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_EQ(file.body, kAccountPNG);
  EXPECT_EQ(file.Header("Content-Type"), "image/png");
  // In the encoded name the space becomes %20 and the semicolon %3B; a bare semicolon would end
  // the parameter early.
  EXPECT_EQ(file.Header("Content-Disposition"), "inline; filename*=UTF-8''polizza%201%3B2.png");
  EXPECT_EQ(file.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(file.Header("X-Robots-Tag"), "noindex");
  std::string forged = link;
  char& last = forged.back();
  // The last character becomes A, or B if it was A already, so the forged link differs from the
  // real one whatever it ended in.
  last = last == 'A' ? 'B' : 'A';
  EXPECT_EQ(AccountProblem(guest.Get(forged), 404), "link_invalid");

  // Signing out ends the session; a second sign-out is refused.
  e2e::Response out = guest.Delete(std::string(kAccount) + "/session", auth);
  EXPECT_EQ(out.status, 204) << out.body;
  EXPECT_EQ(AccountProblem(guest.Delete(std::string(kAccount) + "/session", auth), 404),
            "link_invalid");
  // Reading with the old token must fail too, not just signing out again.
  EXPECT_EQ(AccountProblem(guest.Get(std::string(kAccount) + "/bookings", auth), 404),
            "link_invalid");

  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, AccountEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
