// Yard quotes end to end, through the built executable: a preview, a draft created, edited
// under its version, re-priced, sent to the customer and printed; a refused acceptance while
// work orders are not wired; a second quote declined; the audit entries of the walk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Returns a discarded value when the body is not JSON, while the EXPECT on the status prints the
// raw text on a mismatch.
json QuoteBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// For refusals: checks the status and the "type", then returns the problem so that the field or
// the issue code can be examined.
json QuoteProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// The store kind is the one thing that varies between runs; every run starts its own server.
class YardQuoteEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// The first quote's version is followed by hand through the walk: 1 when created, 2 after the
// edit, 3 after the recompute, 4 once sent and 5 once accepted. A step added in between shifts the
// tags after it.
TEST_P(YardQuoteEndToEndTest, PreviewDraftSendAndDecline) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const std::string yard = base + "/yard";

  json classes = QuoteBody(c.Get(base + "/revenue-classes"), 200);
  ASSERT_FALSE(classes["items"].empty());
  // An item has to name a revenue class. Any existing one will do, so the first is taken, after
  // making sure that there is one.
  const std::string rc = classes["items"][0]["id"];
  // Creates an item and returns its id. The code doubles as the Italian name, since the test reads
  // neither back.
  auto item = [&](std::string_view code, std::string_view type, std::string_view unit) {
    json made = QuoteBody(c.Post(base + "/items", json{{"code", code},
                                                       {"name", {{"it", code}}},
                                                       {"item_type", type},
                                                       {"unit", unit},
                                                       {"vat_rate_bp", 2200},
                                                       {"price_includes_vat", false},
                                                       {"revenue_class_id", rc}}
                                                      .dump()),
                          201);
    return made["id"].get<std::string>();
  };
  const std::string labour = item("LAB", "labour", "hour");
  const std::string lift = item("LIFT", "service", "lump");
  // Created before the package, whose quantity formula and list of job variables both name it.
  QuoteBody(c.Post(yard + "/formula-variables", json{{"name", "coats"},
                                                     {"source", "job"},
                                                     {"kind", "number"},
                                                     {"default_milli", 2000}}
                                                    .dump()),
            201);
  json work_type = QuoteBody(
      c.Post(yard + "/work-types", json{{"code", "HAUL"}, {"name", {{"it", "Alaggio"}}}}.dump()),
      201);
  // These formulas price the lift when it is selected on its own: a quantity of 1 at 300. The
  // labour item gets none here, as its formulas come with the package line.
  QuoteBody(c.Put(yard + "/items/" + lift,
                  json{{"qty_formula", "1"}, {"price_formula", "300"}}.dump()),
            200);
  // The package line computes coats * 2. With the default of 2 coats that is 4 hours, the 4000
  // thousandths expected in the preview.
  json pkg = QuoteBody(
      c.Post(yard + "/work-packages",
             json{{"code", "ANTIFOUL"},
                  {"name", {{"it", "Antivegetativa"}}},
                  {"work_type_id", work_type["id"]},
                  {"lines", {{{"seq", 1}, {"item_id", labour}, {"qty_formula", "coats * 2"},
                              {"price_formula", "45"}}}},
                  {"job_vars", {"coats"}}}
                 .dump()),
      201);
  json customer = QuoteBody(
      c.Post(base + "/customers",
             json{{"kind", "person"},
                  {"first_name", "Ada"},
                  {"last_name", "Rossi"},
                  {"emails", {{{"label", "home"}, {"value", "ada@example.org"}}}}}
                 .dump()),
      201);
  json vessel = QuoteBody(c.Post(base + "/vessels", R"({"name":"Aria","hull_type":"monohull_sail",)"
                                                    R"("loa_cm":1000,"beam_cm":300})"),
                          201);
  // Three sources of lines in one request: a package, an item selected directly and a manual line
  // with its own quantity and price. Each gives one line. The nested braces matter: a list of
  // pairs becomes an object, and one more pair of braces makes it an array.
  json input = {{"customer_id", customer["customer"]["id"]},
                {"vessel_id", vessel["id"]},
                {"selections", {{{"package_id", pkg["id"]}}, {{"item_id", lift}}}},
                {"manual_lines", {{{"item_id", lift}, {"qty_milli", 2000}, {"unit_cents", 1500}}}}};

  // The preview: numbered lines, the hours, the asked variable with its default.
  json preview = QuoteBody(c.Post(yard + "/quotes/preview", input.dump()), 200);
  ASSERT_EQ(preview["lines"].size(), 3u) << preview.dump();
  // The numbering runs on across the three sources and starts at 1, so the last of the lines is 3.
  EXPECT_EQ(preview["lines"][2]["seq"], 3);
  EXPECT_EQ(preview["lines"][0]["qty_milli"], 4000);
  // "coats" is the one variable that the customer's job has to answer, offered with its default of
  // 2000.
  ASSERT_EQ(preview["variables"].size(), 1u);
  EXPECT_EQ(preview["variables"][0]["name"], "coats");
  EXPECT_EQ(preview["variables"][0]["default"], 2000);
  // The broken requests are made on a copy, because the valid input is used again for the three
  // quotes below.
  json bad_input = input;
  bad_input["job_inputs"] = {{"nope", 1000}};
  json unknown = QuoteProblem(c.Post(yard + "/quotes/preview", bad_input.dump()), 422,
                              "formula_invalid");
  EXPECT_EQ(unknown["details"]["issues"][0]["code"], "unknown_variable") << unknown.dump();
  // Starts again from the valid input, so that the unknown variable of the previous case does not
  // hide the bad date.
  bad_input = input;
  bad_input["valid_until"] = "2026-02-30";
  QuoteProblem(c.Post(yard + "/quotes/preview", bad_input.dump()), 400, "bad_request");

  // The draft, its edits under the version and its recompute.
  input["conditions"] = "Pagamento alla consegna";
  e2e::Response created = c.Post(yard + "/quotes", input.dump());
  json quote = QuoteBody(created, 201);
  EXPECT_EQ(created.Header("ETag"), "\"1\"");
  // Only the end of the number is checked: the first quote gets sequence 1, whatever prefix stands
  // before it.
  EXPECT_THAT(quote["number"].get<std::string>(), ::testing::EndsWith("-000001"));
  EXPECT_EQ(quote["status"], "draft");
  const std::string qpath = yard + "/quotes/" + quote["id"].get<std::string>();
  json discount = {{"overrides", {{{"seq", 1}, {"discount_cents", 500}}}}};
  QuoteProblem(c.Patch(qpath, discount.dump(), {{"If-Match", "\"7\""}}), 412, "version_conflict");
  QuoteProblem(c.Patch(qpath, discount.dump()), 428, "precondition_required");
  // An empty date is refused as malformed and is not taken as a wish to clear the field. After
  // these three refusals the tag "1" is still good, as the next edit shows.
  QuoteProblem(c.Patch(qpath, R"({"valid_until":""})", {{"If-Match", "\"1\""}}), 400,
               "bad_request");
  e2e::Response updated = c.Patch(qpath, discount.dump(), {{"If-Match", "\"1\""}});
  EXPECT_EQ(QuoteBody(updated, 200)["lines"][0]["discount_cents"], 500);
  EXPECT_EQ(updated.Header("ETag"), "\"2\"");
  e2e::Response recomputed = c.Post(qpath + "/recompute", "", {{"If-Match", "\"2\""}});
  // The recompute needs no body, but it counts as a change and raises the version.
  EXPECT_EQ(QuoteBody(recomputed, 200)["version"], 3);

  // Sent without a body: the link and the e-mail; then its PDF.
  json sent = QuoteBody(c.Post(qpath + "/send", "", {{"If-Match", "\"3\""}}), 200);
  EXPECT_EQ(sent["quote"]["status"], "sent");
  EXPECT_TRUE(sent.contains("link_url")) << sent.dump();
  EXPECT_TRUE(sent.contains("message_id")) << sent.dump();
  e2e::Response pdf = c.Get(qpath + "/pdf");
  EXPECT_EQ(pdf.status, 200);
  EXPECT_EQ(pdf.Header("Content-Type"), "application/pdf");
  EXPECT_THAT(pdf.Header("Content-Disposition"), ::testing::HasSubstr("preventivo.pdf"));

  // The customer's link: the public picture, its document, and an acceptance that lacks the
  // conditions or a readable body.
  const std::string url = sent["link_url"];
  // The token is whatever follows the last slash of the link sent to the customer. The test puts
  // it into the public API path, since the link itself is a page address.
  const std::string link = "/api/public/v1/porto-uno/links/" + url.substr(url.rfind('/') + 1);
  // A second client that does not log in, so that the public calls cannot lean on the desk's
  // session.
  e2e::Client guest(server);
  auto public_call = [&](std::string_view method, const std::string& path,
                         const std::string& body) { return guest.Do(method, path, body); };
  e2e::Response page = public_call("GET", link, "");
  json view = QuoteBody(page, 200);
  // The address itself gives access, so the page must not be cached, passed on as a referrer or
  // indexed.
  EXPECT_EQ(page.Header("Cache-Control"), "no-store");
  EXPECT_EQ(page.Header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(page.Header("X-Robots-Tag"), "noindex");
  EXPECT_EQ(view["purpose"], "quote");
  // A yard quote has its own key. The purpose reads "quote", but the "quote" member must be
  // absent.
  EXPECT_FALSE(view.contains("quote")) << view.dump();
  EXPECT_EQ(view["yard_quote"]["number"], quote["number"]);
  EXPECT_TRUE(view["yard_quote"]["can_accept"]);
  EXPECT_EQ(view["yard_quote"]["lines"].size(), 3u);
  // The public answer shows the quote's number and must not contain its internal id anywhere.
  EXPECT_EQ(page.body.find(quote["id"].get<std::string>()), std::string::npos);
  const std::string token = url.substr(url.rfind('/') + 1);
  // Uses are counted per opening: the page makes one, and the document fetched next makes two.
  EXPECT_EQ(e2e::LinkUses(server, token), 1) << "one opening of the page is one use";
  e2e::Response doc = public_call("GET", link + "/document", "");
  EXPECT_EQ(doc.status, 200) << doc.body;
  EXPECT_EQ(doc.Header("Content-Type"), "application/pdf");
  EXPECT_EQ(e2e::LinkUses(server, token), 2);
  json missing = QuoteProblem(public_call("POST", link + "/yard-quote/accept", ""), 400,
                              "validation_failed");
  // An empty body reads as a request without the consent, so the error is on the field. The
  // unfinished "{" that follows cannot be parsed at all and gets bad_request.
  EXPECT_EQ(missing["errors"][0]["field"], "accept_conditions") << missing.dump();
  QuoteProblem(public_call("POST", link + "/yard-quote/accept", "{"), 400, "bad_request");
  // A made-up token gets the same 404 and type as the links that have been used up further down.
  QuoteProblem(public_call("GET", "/api/public/v1/porto-uno/links/" + std::string(51, 'A'), ""),
               404, "link_invalid");

  // Accepted at the desk: the quote opens its work order with the quoted lines, and its deposit
  // is billed as an advance.
  QuoteProblem(c.Post(qpath + "/accept", "", {{"If-Match", "\"3\""}}), 412, "version_conflict");
  json accepted = QuoteBody(c.Post(qpath + "/accept", "", {{"If-Match", "\"4\""}}), 200);
  EXPECT_EQ(accepted["quote"]["status"], "accepted");
  EXPECT_THAT(accepted["work_order_number"].get<std::string>(), ::testing::EndsWith("-000001"));
  json order = QuoteBody(
      c.Get(yard + "/work-orders/" + accepted["work_order_id"].get<std::string>()), 200);
  EXPECT_EQ(order["quote_id"], quote["id"]);
  EXPECT_EQ(order["status"], "planned");
  // The work order takes over the quoted lines, compared here by their number.
  EXPECT_EQ(order["lines"].size(), quote["lines"].size()) << order.dump();
  // Compares two truths: the advance charge is present exactly when the order has a deposit above
  // zero. The test thus holds whatever deposit the settings lead to.
  EXPECT_EQ(accepted.contains("advance_charge_id"), order["deposit_cents"].get<int64_t>() > 0)
      << accepted.dump();
  // The version is right this time, so the answer is about the state: an accepted quote cannot be
  // accepted again.
  QuoteProblem(c.Post(qpath + "/accept", "", {{"If-Match", "\"5\""}}), 409,
               "invalid_transition");

  // Once accepted at the desk, the customer's link opens no more.
  QuoteProblem(public_call("GET", link, ""), 404, "link_invalid");

  // A quote accepted through the customer's link opens its work order the same way.
  json third = QuoteBody(c.Post(yard + "/quotes", input.dump()), 201);
  const std::string tpath = yard + "/quotes/" + third["id"].get<std::string>();
  json third_sent = QuoteBody(c.Post(tpath + "/send", "", {{"If-Match", "\"1\""}}), 200);
  const std::string third_url = third_sent["link_url"];
  const std::string third_link =
      "/api/public/v1/porto-uno/links/" + third_url.substr(third_url.rfind('/') + 1);
  QuoteBody(
      public_call("POST", third_link + "/yard-quote/accept", R"({"accept_conditions":true})"),
      200);
  json third_now = QuoteBody(c.Get(tpath), 200);
  EXPECT_EQ(third_now["status"], "accepted");
  // The quote records which way it was accepted, and this is what tells it from the one accepted
  // at the desk.
  EXPECT_EQ(third_now["accepted_via"], "link");
  // One order from the desk and one from the link. The two refused attempts on the link and the
  // repeated acceptance opened none.
  EXPECT_EQ(QuoteBody(c.Get(yard + "/work-orders"), 200)["items"].size(), 2u);

  // A second quote sent and declined; a reason too long is refused; its link then opens no more.
  json second = QuoteBody(c.Post(yard + "/quotes", input.dump()), 201);
  const std::string spath = yard + "/quotes/" + second["id"].get<std::string>();
  json second_sent = QuoteBody(c.Post(spath + "/send", "", {{"If-Match", "\"1\""}}), 200);
  const std::string second_url = second_sent["link_url"];
  const std::string second_link =
      "/api/public/v1/porto-uno/links/" + second_url.substr(second_url.rfind('/') + 1);
  // Opened once before the decline, so that the 404 afterwards can be put down to the decline and
  // not to a link that never worked.
  QuoteBody(public_call("GET", second_link, ""), 200);
  json reason = QuoteProblem(c.Post(spath + "/decline", json{{"reason", std::string(501, 'r')}}.dump(),
                                    {{"If-Match", "\"2\""}}),
                             400, "validation_failed");
  // A reason of 501 characters is refused with the error on its field. The quote stays at version
  // 2, so the next call can use the same tag, and it passes without any reason.
  EXPECT_EQ(reason["errors"][0]["field"], "reason");
  EXPECT_EQ(QuoteBody(c.Post(spath + "/decline", "", {{"If-Match", "\"2\""}}), 200)["status"],
            "declined");
  QuoteProblem(public_call("GET", second_link, ""), 404, "link_invalid");
  // An id that is not well formed is answered like one that does not exist, with 404 and not with
  // 400.
  QuoteProblem(c.Get(yard + "/quotes/not-an-id"), 404, "not_found");
  json declined = QuoteBody(c.Get(yard + "/quotes?status=declined"), 200);
  // Of the three quotes two are accepted and one is declined, so the filter must leave exactly
  // one.
  ASSERT_EQ(declined["items"].size(), 1u);
  EXPECT_TRUE(declined["next_cursor"].is_null());

  json audit = QuoteBody(c.Get(base + "/audit-log"), 200);
  std::vector<std::string> actions;
  for (const json& e : audit["items"]) actions.push_back(e["action"]);
  // A superset is asked for, because the log also holds the entries of the setup and of the other
  // quotes.
  EXPECT_THAT(actions, ::testing::IsSupersetOf({"yard_quote.create", "yard_quote.update",
                                                "yard_quote.recompute", "yard_quote.send",
                                                "yard_quote.decline"}))
      << audit.dump();
  // The server has to stop properly for the test to pass; if it does not, its log is printed.
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Each store kind gets its own run, named after the kind.
INSTANTIATE_TEST_SUITE_P(Engines, YardQuoteEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
