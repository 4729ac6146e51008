// Quotes end to end, through the built executable: an inquiry answered by a quote of two
// options each holding a berth, refusals that leave nothing behind, the quote mailed with its
// public link, the acceptance of one option into a draft contract (the other hold cancelled,
// the inquiry booked), a second acceptance refused, and a declined quote; the waiting list paged,
// edited, offered a freed berth and turned into a quote.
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

// A wrong status is only recorded, so the caller goes on with whatever came back. Parsing runs
// with exceptions off: a body that is not JSON yields a discarded value here, and the first lookup
// in it by the caller is what fails.
json QtBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// The counterpart of QtBody for refusals: it checks the status and the problem's type together,
// because one status can carry several types, as 400 does here with validation_failed, bad_request
// and invalid_file. The parsed problem is returned so that callers can look for field names in it.
// The body must be a JSON object, since value() throws on other kinds.
json QtProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// An entity tag is the version number inside double quotes: version 3 gives "3", quotes included.
// It works for every object with a numeric version, so quotes, waiting list entries and contracts
// share it, both to check the ETag header and to fill If-Match.
std::string QtETag(const json& q) { return "\"" + std::to_string(q["version"].get<int>()) + "\""; }

// An annual mooring quote of the seed's customer and vessel from `start` to `ends`.
json QtAnnualQuote(const e2e::MooringSeed& seed, calendar::Date start, const std::string& ends,
                   json options) {
  // The end date is the day of departure, not a night spent. Callers therefore give their
  // placements a last night one day before `ends`.
  return json{{"kind", "mooring"},
              {"term", "annual"},
              {"customer_id", seed.customer_id},
              {"vessel_id", seed.vessel_id},
              {"starts_on", start.String()},
              {"ends_on", ends},
              {"options", std::move(options)}};
}

// One option holding `berth` from `start` to the night `last`.
json QtOption(const std::string& berth, const std::string& label, calendar::Date start,
              const std::string& last) {
  // json::array keeps the placements a list even though there is just one; the tests read it back
  // as placements[0]. With hold set, a created quote is expected to carry an allocation_id on that
  // placement.
  return json{{"label", label},
              {"hold", true},
              {"placements", json::array({json{{"resource_type", "berth"},
                                               {"resource_id", berth},
                                               {"first_night", start.String()},
                                               {"last_night", last}}})}};
}

// The parameter is the kind of store. The fixture holds no state: each test starts its own server
// and seeds it, so counts such as "no quotes" or "one entry" start from nothing.
class QuoteEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// Versions drive the order of this test. Sending and accepting each return the quote anew, and the
// next If-Match must come from the latest answer; a tag from an older one is refused before
// anything else is looked at.
TEST_P(QuoteEndToEndTest, InquiryQuoteSendAcceptAndDecline) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const e2e::MooringSeed seed = e2e::SeedMooring(c);

  calendar::Date start = e2e::NightAhead(0);
  const std::string ends = e2e::YearLater(start);
  // The last night is the day before departure: a stay ending on 2027-05-01 has 2027-04-30 as its
  // last night.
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

  // Captures the dates, so the options of this test differ only in berth and label and cover the
  // same nights. That is what lets a later quote on the same berth prove that a hold was released.
  auto option = [&](const std::string& berth, const std::string& label) {
    return QtOption(berth, label, start, last);
  };
  json body = QtAnnualQuote(seed, start, ends,
                            json::array({option(seed.b0, "Pontile A"), option(seed.b1, "Pontile B")}));
  body["inquiry_id"] = inquiry_id;
  body["notes"] = "pontile nord";

  // Refusals first: they leave no quote and no hold behind.
  json bad = body;
  // Four fields are broken in one body: four options all on one berth, a first label of 121
  // characters, an end 401 days after the start and a validity date in the past. A single refusal
  // has to name them all, so checking must not stop at the first error.
  bad["options"] = json::array({option(seed.b0, std::string(121, 'x')), option(seed.b0, "b"),
                               option(seed.b0, "c"), option(seed.b0, "d")});
  bad["ends_on"] = start.AddDays(401).String();
  bad["valid_until"] = "2020-01-01";
  json refused = QtProblem(c.Post(base + "/quotes", bad.dump()), 400, "validation_failed");
  // The whole answer is searched as text, so the layout of the error list does not matter. The
  // surrounding quotes do: without them "options" would also be found inside "options[0].label"
  // and prove nothing.
  for (std::string_view f : {"options", "options[0].label", "ends_on", "valid_until"}) {
    EXPECT_NE(refused.dump().find(std::string("\"") + std::string(f) + "\""), std::string::npos)
        << f << " " << refused.dump();
  }
  json bad_date = body;
  // Month 13 and day 40 cannot be read as a date at all, which gives bad_request. The well-formed
  // but unacceptable values above give validation_failed instead.
  bad_date["options"][0]["placements"][0]["last_night"] = "2026-13-40";
  QtProblem(c.Post(base + "/quotes", bad_date.dump()), 400, "bad_request");
  // Shows that no quote was stored. That no hold stayed either shows further down, where both
  // berths can still be held for the same nights.
  EXPECT_EQ(QtBody(c.Get(base + "/quotes"), 200)["items"].size(), 0u);

  // The quote: two options, two holds, the inquiry quoted.
  e2e::Response made = c.Post(base + "/quotes", body.dump());
  json q = QtBody(made, 201);
  const std::string id = q["id"], path = base + "/quotes/" + id;
  // The tag in the header and the version in the body must agree, because the requests below build
  // If-Match from the body alone.
  EXPECT_EQ(made.Header("ETag"), QtETag(q));
  EXPECT_EQ(q["status"], "draft");
  // The number is still 0001, so the refused attempts did not use one up. With a year of 2026 the
  // code reads PRV-2026-0001.
  EXPECT_EQ(q["code"], "PRV-" + std::to_string(q["year"].get<int>()) + "-0001");
  ASSERT_EQ(q["options"].size(), 2u);
  // value() with a default turns a missing allocation_id into an empty string, so a lost hold
  // shows as a failed expectation below and not as an exception.
  const std::string hold_a = q["options"][0]["placements"][0].value("allocation_id", "");
  const std::string hold_b = q["options"][1]["placements"][0].value("allocation_id", "");
  EXPECT_FALSE(hold_a.empty());
  EXPECT_FALSE(hold_b.empty());
  EXPECT_TRUE(q["options"][0].contains("breakdown")) << q.dump();
  EXPECT_EQ(q["notes"], "pontile nord");
  // The search text is only the tail of the code, so a match on part of it is enough. The list
  // gives a count of options, where the quote itself gives the options.
  json listed = QtBody(c.Get(base + "/quotes?q=0001"), 200);
  ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["items"][0]["options_count"], 2);
  json inq_page = QtBody(c.Get(base + "/inquiries"), 200);
  ASSERT_EQ(inq_page["items"].size(), 1u);
  // Nothing was sent to the inquiry itself: its outcome and link changed because the quote was
  // created with its inquiry_id.
  EXPECT_EQ(inq_page["items"][0]["outcome"], "quoted");
  EXPECT_EQ(inq_page["items"][0]["quote_id"], id);

  // Sent by mail with its public link.
  json sent = QtBody(c.Post(path + "/send", "", {{"If-Match", QtETag(q)}}), 200);
  EXPECT_EQ(sent["quote"]["status"], "sent");
  EXPECT_TRUE(sent.contains("message_id")) << sent.dump();
  EXPECT_FALSE(e2e::LinkTokenFromMail(server, "quote").empty()) << server.Log();

  // Accepted at the desk: option B becomes a draft contract, option A's hold is let go.
  QtProblem(c.Post(path + "/accept", json{{"option_id", "x"}}.dump(),
                                {{"If-Match", QtETag(q)}}),
                         412, "version_conflict");
  // The accept just above used the tag from before the send, and its option does not exist either.
  // It got 412, so the version is compared before the option. From here on the quote as returned
  // by the send supplies the tag.
  const json current = sent["quote"];
  // With the current version the unknown option is reached and refused. The refusal must not raise
  // the version, since the acceptance that follows uses the same tag.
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
  // The link is kept on both sides: the contract names its quote and the quote its contract.
  EXPECT_EQ(accepted["quote"]["contract_id"], accepted["contract"]["id"]);
  // The seeded vessel has no insurance: a warning, not a refusal, under the default policy.
  EXPECT_EQ(accepted["warnings"], json::array({"insurance_missing"})) << accepted.dump();
  // Both options lose their allocation_id, the accepted one included, so after acceptance the
  // quote no longer shows a hold on any berth.
  for (const json& o : accepted["quote"]["options"]) {
    EXPECT_FALSE(o["placements"][0].contains("allocation_id")) << o.dump();
  }
  json inq_after = QtBody(c.Get(base + "/inquiries"), 200);
  EXPECT_EQ(inq_after["items"][0]["outcome"], "booked");
  EXPECT_EQ(inq_after["items"][0]["contract_id"], accepted["contract"]["id"]);
  // The tag is the one returned by the acceptance, so the version matches and the 409 comes from
  // the quote's state. An older tag would give 412 and hide that.
  QtProblem(c.Post(path + "/accept", json{{"option_id", current["options"][1]["id"]}}.dump(),
                   {{"If-Match", QtETag(accepted["quote"])}}),
            409, "invalid_transition");

  // Berth A is free again: a second quote holds it, and is declined without a body.
  json again = body;
  // The copied body still names the first inquiry, which is booked by now, so the second quote
  // goes without one.
  again.erase("inquiry_id");
  // Same berth and same nights as option A of the first quote. The 201 that follows is possible
  // only if that hold is really gone.
  again["options"] = json::array({option(seed.b0, "A")});
  json second = QtBody(c.Post(base + "/quotes", again.dump()), 201);
  json declined = QtBody(c.Post(base + "/quotes/" + second["id"].get<std::string>() + "/decline",
                                "", {{"If-Match", QtETag(second)}}),
                         200);
  EXPECT_EQ(declined["status"], "declined");
  EXPECT_FALSE(declined["options"][0]["placements"][0].contains("allocation_id"));
  // The accepted quote must be filtered out, which leaves one item. A null cursor means there is
  // no further page.
  json page = QtBody(c.Get(base + "/quotes?status=declined"), 200);
  ASSERT_EQ(page["items"].size(), 1u);
  EXPECT_TRUE(page["next_cursor"].is_null());
}

// The customer's side: the quote's link, its document, the data the marina requires and an
// upload through the link, then the acceptance into a contract with its deposit.
TEST_P(QuoteEndToEndTest, PublicLinkAcceptsWithTheCustomersData) {
  e2e::Server server(GetParam(), {{"VORLO_BASE_URL", "https://marina.example"}});
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const e2e::MooringSeed seed = e2e::SeedMooring(c);
  const calendar::Date start = e2e::NightAhead(0);
  const std::string ends = e2e::YearLater(start);
  const std::string last = calendar::Parse(ends).AddDays(-1).String();
  auto option = [&](const std::string& berth, const std::string& label) {
    return QtOption(berth, label, start, last);
  };
  json body = QtAnnualQuote(seed, start, ends,
                            json::array({option(seed.b0, "Pontile A"), option(seed.b1, "Pontile B")}));
  // A note for the desk, set so that the link page can be searched for it below.
  body["notes"] = "solo per noi";
  json q = QtBody(c.Post(base + "/quotes", body.dump()), 201);
  const std::string qpath = base + "/quotes/" + q["id"].get<std::string>();
  json sent = QtBody(c.Post(qpath + "/send", "", {{"If-Match", QtETag(q)}}), 200);
  // The token is taken from the mail, as the customer would get it. Every public path below is
  // built on it, so the test stops here if it is empty.
  const std::string token = e2e::LinkTokenFromMail(server, "quote");
  ASSERT_FALSE(token.empty()) << server.Log();
  const std::string link = "/api/public/v1/porto-uno/links/" + token;
  // The customer: no session, every answer still checked against the API description.
  e2e::Client guest(server);
  auto get = [&](const std::string& path) { return guest.Get(path); };
  auto post = [&](const std::string& path, const std::string& b) { return guest.Post(path, b); };

  // The link page: the quote as the customer may see it, nothing of the desk's.
  e2e::Response page = get(link);
  json view = QtBody(page, 200);
  EXPECT_EQ(page.Header("Cache-Control"), "no-store");
  EXPECT_EQ(page.Header("X-Robots-Tag"), "noindex");
  EXPECT_EQ(view["purpose"], "quote");
  // Must come before the link is opened again: the count is exact, and the test opens the page
  // once more further down.
  EXPECT_EQ(e2e::LinkUses(server, token), 1) << "one opening of the page is one use";
  EXPECT_EQ(view["quote"]["code"], q["code"]);
  ASSERT_EQ(view["quote"]["options"].size(), 2u);
  EXPECT_EQ(view["quote"]["required_fields"], json::array());
  // The raw body is searched rather than single fields, so a hidden value is caught at any depth
  // and under any key.
  for (std::string_view hidden : {"solo per noi", "breakdown", "policy", "allocation_id",
                                  seed.customer_id.c_str(), seed.vessel_id.c_str()}) {
    EXPECT_EQ(page.body.find(hidden), std::string::npos) << hidden;
  }
  // Its document, once rendered.
  e2e::Response doc = get(link + "/document");
  // A 503 means the document is not ready yet. The loop waits 100 ms up to 100 times, about ten
  // seconds in all; any other status ends it at once and is judged below.
  for (int i = 0; i < 100 && doc.status == 503; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    doc = get(link + "/document");
  }
  EXPECT_EQ(doc.status, 200) << doc.body;
  EXPECT_EQ(doc.Header("Content-Type"), "application/pdf");
  EXPECT_EQ(doc.Header("Content-Disposition"), "inline; filename=\"documento.pdf\"");

  // The marina now asks for a fiscal code: without one nothing is accepted or stored.
  json settings = QtBody(c.Get(base + "/contract-settings"), 200);
  // The settings are saved under the version just read, or 0 if the answer has none. The quote was
  // sent before this change, yet the next opening of its link reports the missing field: the
  // requirement is worked out when the link is read, not frozen at sending.
  QtBody(c.Put(base + "/contract-settings", json{{"required_fields", {"fiscal_code"}}}.dump(),
               {{"If-Match", "\"" + std::to_string(settings.value("version", 0)) + "\""}}),
         200);
  EXPECT_EQ(QtBody(get(link), 200)["quote"]["missing_fields"], json::array({"fiscal_code"}));
  const std::string chosen = view["quote"]["options"][0]["id"];
  json refused = QtProblem(post(link + "/quote/accept", json{{"option_id", chosen}}.dump()), 400,
                           "validation_failed");
  // The field is named with its group in front, missing_fields.fiscal_code, which sets it apart
  // from an error in the request's own fields.
  EXPECT_NE(refused.dump().find("missing_fields.fiscal_code"), std::string::npos)
      << refused.dump();
  EXPECT_EQ(QtBody(c.Get(qpath), 200)["status"], "sent");

  // An insurance policy uploaded through the link; then the acceptance with the code.
  e2e::Response up = guest.Post(
      link + "/documents?expires_on=2099-12-31", "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n",
      {{"Content-Type", "application/pdf"}, {"X-File-Name", "../../polizza.pdf"}});
  // The name sent with the file holds a relative path, and the upload is still accepted and given
  // a document id.
  EXPECT_FALSE(QtBody(up, 201).value("document_id", "").empty());
  // The declared type is the same as before, so it is the content that decides: bytes that are not
  // a PDF are refused.
  QtProblem(guest.Post(link + "/documents", "not a pdf at all",
                       {{"Content-Type", "application/pdf"}}),
            400, "invalid_file");
  json accepted = QtBody(post(link + "/quote/accept",
                              json{{"option_id", chosen},
                                   {"customer",
                                    {{"fiscal_code", "RSSMRA85T10A562S"},
                                     {"birth_date", "1985-12-10"}}}}
                                  .dump()),
                         200);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // code begins with ORM-.
  EXPECT_EQ(accepted["contract_code"].get<std::string>().rfind("ORM-", 0), 0u) << accepted.dump();
  ASSERT_TRUE(accepted.contains("deposit")) << accepted.dump();
  EXPECT_EQ(accepted["deposit"]["reference"], accepted["contract_code"]);
  json after = QtBody(c.Get(qpath), 200);
  EXPECT_EQ(after["status"], "accepted");
  EXPECT_FALSE(after["options"][1]["placements"][0].contains("allocation_id")) << after.dump();
  // Acceptance through the link carries no If-Match, so a repeat is stopped by the quote's state
  // alone.
  QtProblem(post(link + "/quote/accept", json{{"option_id", chosen}}.dump()), 409,
            "invalid_transition");

  // A made-up token opens nothing.
  QtProblem(get("/api/public/v1/porto-uno/links/short"), 404, "link_invalid");
}

// The waiting list: entries made and refused, paged by cursor, edited under If-Match, offered the
// berth a cancelled annual contract frees, and turned into a quote that marks the entry offered.
TEST_P(QuoteEndToEndTest, WaitingListEntryBecomesAQuote) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const e2e::MooringSeed seed = e2e::SeedMooring(c);
  const calendar::Date start = e2e::NightAhead(0);
  const std::string ends = e2e::YearLater(start);
  const std::string last = calendar::Parse(ends).AddDays(-1).String();

  // No length or beam is given here; they have to come from the vessel. An entry without a vessel
  // must state its own, as the refusal below shows.
  json entry = {{"customer_id", seed.customer_id},
                {"vessel_id", seed.vessel_id},
                {"term", "annual"},
                {"requested_from", start.String()},
                {"priority", 1},
                {"notes", "lato nord"}};
  json bad_date = entry;
  bad_date["requested_from"] = "2026-13-01";
  QtProblem(c.Post(base + "/waitlist", bad_date.dump()), 400, "bad_request");
  // Without a vessel both sizes are missing, the start date is left out and the notes are 2001
  // characters long: four errors that one answer has to list.
  json refused = QtProblem(c.Post(base + "/waitlist", json{{"customer_id", seed.customer_id},
                                                           {"term", "annual"},
                                                           {"notes", std::string(2001, 'n')}}
                                                          .dump()),
                           400, "validation_failed");
  for (std::string_view f : {"loa_cm", "beam_cm", "requested_from", "notes"}) {
    EXPECT_NE(refused.dump().find(std::string("\"") + std::string(f) + "\""), std::string::npos)
        << f << " " << refused.dump();
  }
  EXPECT_EQ(QtBody(c.Get(base + "/waitlist"), 200)["items"].size(), 0u);

  e2e::Response made = c.Post(base + "/waitlist", entry.dump());
  json first = QtBody(made, 201);
  EXPECT_EQ(made.Header("ETag"), QtETag(first));
  EXPECT_EQ(first["status"], "waiting");
  EXPECT_EQ(first["customer"]["id"], seed.customer_id);
  EXPECT_EQ(first["vessel"]["id"], seed.vessel_id);
  EXPECT_GT(first["loa_cm"].get<int>(), 0) << first.dump();  // taken from the vessel
  EXPECT_EQ(first["notes"], "lato nord");
  // Has no vessel, so it gives its own sizes. Its term differs from the first entry's, which lets
  // the term filter below tell the two apart.
  json second = QtBody(c.Post(base + "/waitlist", json{{"customer_id", seed.customer_id},
                                                       {"loa_cm", 800},
                                                       {"beam_cm", 300},
                                                       {"term", "seasonal"},
                                                       {"requested_from", start.String()}}
                                                      .dump()),
                       201);

  // One entry a page: the cursor reaches the second.
  json page1 = QtBody(c.Get(base + "/waitlist?limit=1"), 200);
  ASSERT_EQ(page1["items"].size(), 1u);
  ASSERT_TRUE(page1["next_cursor"].is_string()) << page1.dump();
  json page2 = QtBody(
      c.Get(base + "/waitlist?limit=1&cursor=" + page1["next_cursor"].get<std::string>()), 200);
  ASSERT_EQ(page2["items"].size(), 1u) << page2.dump();
  // Only the ids are compared, so the test does not depend on which entry comes first.
  EXPECT_NE(page2["items"][0]["id"], page1["items"][0]["id"]);
  EXPECT_EQ(QtBody(c.Get(base + "/waitlist?term=seasonal"), 200)["items"].size(), 1u);

  const std::string first_path = base + "/waitlist/" + first["id"].get<std::string>();
  const std::string second_path = base + "/waitlist/" + second["id"].get<std::string>();
  // The entry is new and not at version 9. The refused edit must change nothing, because the next
  // one still uses the first tag and expects the version to rise by exactly one.
  QtProblem(c.Patch(first_path, json{{"priority", 5}}.dump(), {{"If-Match", "\"9\""}}), 412,
            "version_conflict");
  e2e::Response patched = c.Patch(first_path, json{{"priority", 5}, {"group_ids", json::array()}}.dump(),
                                  {{"If-Match", QtETag(first)}});
  json changed = QtBody(patched, 200);
  EXPECT_EQ(changed["priority"], 5);
  EXPECT_EQ(changed["version"], first["version"].get<int>() + 1);
  EXPECT_EQ(patched.Header("ETag"), QtETag(changed));

  // A draft annual contract on the first berth, cancelled: its berth is offered to the entry.
  json draft = e2e::AnnualContractBody(seed, start);
  // Left inactive, the contract stays a draft, and cancelling it is enough to free the berth.
  draft["activate"] = false;
  json contract = QtBody(c.Post(base + "/contracts", draft.dump()), 201);
  QtBody(c.Post(base + "/contracts/" + contract["id"].get<std::string>() + "/cancel", "",
                {{"If-Match", QtETag(contract)}}),
         200);
  // The test never creates a deadline itself; the cancellation does. Two entries are waiting, yet
  // exactly one offer is expected.
  json offers = QtBody(c.Get(base + "/deadlines?kind=waitlist_offer"), 200);
  ASSERT_EQ(offers["items"].size(), 1u) << offers.dump();

  // The quote from the entry: customer, vessel and term come from it.
  e2e::Response quoted = c.Post(
      first_path + "/quote",
      json{{"starts_on", start.String()},
           {"ends_on", ends},
           {"options", {QtOption(seed.b0, "Pontile A", start, last)}}}
          .dump());
  json q = QtBody(quoted, 201);
  EXPECT_EQ(quoted.Header("ETag"), QtETag(q));
  EXPECT_EQ(q["customer"]["id"], seed.customer_id);
  EXPECT_EQ(q["vessel"]["id"], seed.vessel_id);
  EXPECT_EQ(q["term"], "annual");
  EXPECT_EQ(q["status"], "draft");
  // Creating the quote moved the entry from waiting to offered. The second entry must not appear
  // here.
  json offered = QtBody(c.Get(base + "/waitlist?status=offered"), 200);
  ASSERT_EQ(offered["items"].size(), 1u) << offered.dump();
  EXPECT_EQ(offered["items"][0]["offered_quote_id"], q["id"]);
  EXPECT_TRUE(offered["items"][0].contains("offered_at"));

  // A withdrawn entry is offered nothing, and no quote is left behind.
  QtBody(c.Patch(second_path, json{{"status", "withdrawn"}}.dump(), {{"If-Match", QtETag(second)}}),
         200);
  // The body is complete and its berth is used nowhere else in this test, so the entry's withdrawn
  // status is what is meant to cause the 409.
  QtProblem(c.Post(second_path + "/quote",
                   json{{"starts_on", start.String()},
                        {"ends_on", ends},
                        {"options", {QtOption(seed.b1, "Pontile B", start, last)}}}
                       .dump()),
            409, "invalid_transition");
  // The one quote left is the one made from the first entry.
  EXPECT_EQ(QtBody(c.Get(base + "/quotes"), 200)["items"].size(), 1u);
}

// Runs every test above once for each store kind that TestKinds returns, with KindNamer giving
// each run its name.
INSTANTIATE_TEST_SUITE_P(Engines, QuoteEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
