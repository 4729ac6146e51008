/*
 * Exercises three layers of the booking flow: the helpers that derive a client key and a body
 * hash, the conversion of service structures into answer records, and the handlers bound in the
 * operation table. The first two run without a service, and the records are compared as parsed
 * JSON so that the absence of a member is checked as well as its value. The last layer sends
 * requests through the table to a service built from empty dependencies, so a case passes only if
 * its refusal needs none of them.
 */
#include "http/public/booking.h"

#include <gtest/gtest.h>

#include <any>
#include <nlohmann/json.hpp>

#include "domain/booking/service.h"
#include "http/api/params.h"
#include "http/public/handler.h"
#include "http/public/operations.h"
#include "http/server/recorder.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::publicapi {
namespace {

using nlohmann::json;

// Puts only the client address into the request record; ClientKey and RemoteIP take their address
// from there. A bare Context() stands for a request without that record, for which both must give
// an empty text.
Context WithClient(std::string ip) {
  auto info = std::make_shared<reqctx::Info>();
  info->client_ip = std::move(ip);
  return reqctx::With(Context(), info);
}

TEST(BookingFlow, ClientKeyStandsForTheNetwork) {
  const std::string v4 = ClientKey(WithClient("203.0.113.5"));
  ASSERT_EQ(v4.size(), 16u);
  EXPECT_EQ(v4, booking::SHA256Hex("203.0.113.0/24").substr(0, 16));
  // A /48 keeps the first three groups, here 2001:db8:1, so the subnets 2 and ffff in the cases
  // below share one key.
  const std::string v6 = booking::SHA256Hex("2001:db8:1::/48").substr(0, 16);
  struct Case {
    std::string ip;
    std::string want;
  };
  // An IPv4-mapped address must count as its IPv4 form, or one client would have two keys
  // depending on the socket it came through. A zone such as %eth0 is dropped before the cut. Text
  // that is no address gives an empty key, not a hash of the text.
  const Case cases[] = {
      {"203.0.113.77", v4},
      {"::ffff:203.0.113.5", v4},
      {"2001:db8:1:2::1", v6},
      {"2001:db8:1:ffff::9", v6},
      {"fe80::1%eth0", booking::SHA256Hex("fe80::/48").substr(0, 16)},
      {"", ""},
      {"not an address", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ClientKey(WithClient(c.ip)), c.want) << c.ip;
  // The third octet is 114 instead of 113, which lies outside the /24.
  EXPECT_NE(ClientKey(WithClient("203.0.114.5")), v4);
  EXPECT_EQ(ClientKey(Context()), "");
  EXPECT_EQ(RemoteIP(WithClient("2001:DB8::1")), "2001:db8::1");
  EXPECT_EQ(RemoteIP(Context()), "");
}

TEST(BookingFlow, BodyHashIgnoresMemberOrderAndWhiteSpace) {
  // Decodes before hashing, as the hash is taken over the decoded record and not over the bytes
  // received. The encoding is returned as well, so that the test can pin the text along with its
  // hash.
  auto hash = [](std::string_view text) {
    api::BookingCreate body;
    api::DecodeText(text, [&](const auto& v) { Decode(v, body); });
    return std::pair{BodyHash(body), api::EncodeRecord(body)};
  };
  auto [a, encoded] = hash(
      R"({"vessel":{"loa_cm":1200,"beam_cm":400},"arrival":"2026-07-01","departure":"2026-07-03",)"
      R"("category":"L12","services":[{"qty_milli":1000,"item_id":"i1"}]})");
  // Members come out in alphabetical order at both levels, although the input starts with the
  // vessel and has loa_cm before beam_cm. Nothing is added for members the body did not give.
  EXPECT_EQ(encoded,
            R"({"arrival":"2026-07-01","category":"L12","departure":"2026-07-03",)"
            R"("services":[{"item_id":"i1","qty_milli":1000}],)"
            R"("vessel":{"beam_cm":400,"loa_cm":1200}})");
  EXPECT_EQ(a.size(), 64u);
  auto [b, unused] = hash(
      "{ \"category\" : \"L12\",\n \"departure\":\"2026-07-03\", \"arrival\":\"2026-07-01\", "
      "\"services\":[{\"item_id\":\"i1\",\"qty_milli\":1000}], "
      "\"vessel\":{\"beam_cm\":400,\"loa_cm\":1200} }");
  EXPECT_EQ(a, b);
  // One centimetre more, 1201 against 1200, with all else equal, must change the hash.
  auto [c, unused2] = hash(
      R"({"vessel":{"loa_cm":1201,"beam_cm":400},"arrival":"2026-07-01","departure":"2026-07-03",)"
      R"("category":"L12","services":[{"qty_milli":1000,"item_id":"i1"}]})");
  EXPECT_NE(a, c);
}

TEST(BookingFlow, AnswerRecordsFillTheirDefaults) {
  booking::Quote q;
  q.category = "L12";
  // This line has neither a label nor an item, so the record has to make do with its kind.
  q.lines.push_back({.kind = "berth", .label = {}, .item_id = "", .qty_milli = 2000,
                     .total_cents = 8000});
  q.lines.push_back({.kind = "service", .label = {.it = "", .en = "Power"}, .item_id = "i1",
                     .qty_milli = 1000, .total_cents = 500});
  json quote = json::parse(api::EncodeRecord(BkQuote(q)));
  EXPECT_EQ(quote["payment_mode"], "full");
  EXPECT_EQ(quote["currency"], "EUR");
  EXPECT_EQ(quote["cancellation_tiers"], json::array());
  // Without a text in either language the kind serves as the Italian label, so there is still
  // something to show. The empty item_id is left out instead of being sent as "".
  EXPECT_EQ(quote["lines"][0]["label"], json({{"it", "berth"}}));
  EXPECT_FALSE(quote["lines"][0].contains("item_id"));
  // With only the English text given, it is copied to "it" and kept under "en".
  EXPECT_EQ(quote["lines"][1]["label"], json({{"en", "Power"}, {"it", "Power"}}));
  // A quote without lines still has the member, as an empty array and not null, so a client can
  // loop over it unchecked.
  EXPECT_EQ(json::parse(api::EncodeRecord(BkQuote({})))["lines"], json::array());

  booking::Booking b;
  b.status = "held";
  b.arrival = calendar::Parse("2026-07-01");
  b.departure = calendar::Parse("2026-07-03");
  // The empty texts and the zero draft mean "not given": the vessel below must show its two sizes
  // and nothing else.
  b.vessel = {.name = "", .loa_cm = 1200, .beam_cm = 400, .draft_cm = 0, .hull_type = ""};
  b.missing_documents = {"insurance_policy"};
  json booking = json::parse(api::EncodeRecord(BkBooking(b)));
  EXPECT_EQ(booking["vessel"], json({{"beam_cm", 400}, {"loa_cm", 1200}}));
  // Times never set are left out, not written as the zero time.
  EXPECT_FALSE(booking.contains("hold_expires_at"));
  EXPECT_FALSE(booking.contains("approval_deadline"));
  EXPECT_EQ(booking["arrival"], "2026-07-01");
  EXPECT_EQ(booking["documents"], json::array());
  EXPECT_EQ(booking["missing_documents"], json::array({"insurance_policy"}));

  booking::Config cfg;
  cfg.settings = onlineconf::Defaults();
  cfg.categories.push_back({.code = "L12", .name = {.it = "", .en = "Up to 12 m"},
                            .max_loa_cm = 1200, .max_beam_cm = 0});
  cfg.services.push_back({.item_id = "i1", .name = {.it = "Luce", .en = ""},
                          .description = {}, .unit = "night", .unit_price_cents = 0,
                          .max_qty_milli = 0, .default_selected = true});
  json config = json::parse(api::EncodeRecord(BkConfig(cfg)));
  // A zero max_beam_cm is left out, as a limit of 0 cm would fit no boat.
  EXPECT_EQ(config["categories"][0],
            json({{"code", "L12"}, {"max_loa_cm", 1200}, {"name", {{"en", "Up to 12 m"},
                                                                     {"it", "Up to 12 m"}}}}));
  // The language fallback runs one way only: an Italian name without an English one gets no "en".
  // The empty description, the zero price and the zero maximum quantity are dropped too.
  EXPECT_EQ(config["services"][0],
            json({{"default_selected", true}, {"item_id", "i1"}, {"name", {{"it", "Luce"}}},
                  {"unit", "night"}}));
  EXPECT_FALSE(config.contains("arrival_info"));
  EXPECT_FALSE(config.contains("approval_loa_over_cm"));
  EXPECT_EQ(config["texts"], json::array());
}

// The refusals the handlers make before asking the service: each carries the booking headers
// and none reaches the service (which has no database here).
TEST(BookingFlow, RefusalsBeforeTheServiceCarryTheBookingHeaders) {
  booking::Service service(booking::Deps{});
  Handler h;
  h.booking = &service;
  OperationTable ops;
  AddBookingOperations(h, ops);
  // Pins the number of operations, so that one added or lost shows up here.
  ASSERT_EQ(ops.size(), 10u);

  api::GetBookingAvailabilityParams no_sizes{.arrival = "2026-07-01", .departure = "2026-07-03"};
  api::GetBookingAvailabilityParams loa_only = no_sizes;
  loa_only.loa_cm = 1200;
  // Well formed, but no such day. The sizes are missing here too, so the 422 for arrival shows
  // that the dates are read before the sizes.
  api::GetBookingAvailabilityParams bad_day = no_sizes;
  bad_day.arrival = "2026-02-30";
  // Month 13 in an expiry date is answered with 400 and validation_failed, unlike a wrong date of
  // the stay, which is a booking rule and gives 422.
  api::UploadBookingDocumentParams bad_expiry{.type = api::BookingDocumentType("insurance_policy")};
  bad_expiry.expires_on = "2026-13-01";
  api::UploadBookingDocumentParams upload{.type = api::BookingDocumentType("insurance_policy")};
  struct Case {
    const char* name;
    std::string op;
    std::any params;
    std::string body;
    int status;
    std::string type;
    std::string field;
  };
  // Both dates are wrong and the vessel is missing; the answer must name the vessel, so on
  // creation its presence is checked before the dates.
  const std::string bad_dates_no_vessel = R"({"arrival":"x","departure":"y","category":"L12"})";
  const Case cases[] = {
      {"availability without sizes", "getBookingAvailability", no_sizes, "", 400,
       "validation_failed", "loa_cm"},
      {"availability with the length alone", "getBookingAvailability", loa_only, "", 400,
       "validation_failed", "loa_cm"},
      {"availability on a day that does not exist", "getBookingAvailability", bad_day, "", 422,
       "booking_rules", "arrival"},
      {"creation without a vessel", "createBooking", api::CreateBookingParams{},
       bad_dates_no_vessel, 400, "validation_failed", "vessel"},
      {"creation with an unknown member", "createBooking", api::CreateBookingParams{},
       R"({"arrival":"2026-07-01","boat":1})", 400, "bad_request", ""},
      {"quote with a bad departure", "quoteBooking", std::any(),
       R"({"arrival":"2026-07-01","departure":"07/03","category":"L12",)"
       R"("vessel":{"loa_cm":1200,"beam_cm":400}})",
       422, "booking_rules", "departure"},
      {"upload with a bad expiry", "uploadBookingDocument", bad_expiry, "%PDF-1.4", 400,
       "validation_failed", "expires_on"},
      {"upload one byte too large", "uploadBookingDocument", upload,
       std::string(booking::kMaxDocumentBytes + 1, 'x'), 413, "file_too_large", ""},
      {"config of a malformed slug", "getBookingConfig", std::any(), "", 404, "link_invalid", ""},
      {"status of a malformed slug", "getBookingStatus", api::GetBookingStatusParams{}, "", 404,
       "link_invalid", ""},
  };
  for (const Case& c : cases) {
    server::ResponseRecorder w;
    server::Headers hd;
    hd.Set("Content-Type", "application/json");
    auto req = server::Request::ForTest("POST", "/", hd, c.body);
    api::PathValues path;
    // Only the two slug cases get a malformed slug; the others need a well-formed one, so that the
    // refusal comes from the fault under test.
    path.Add("slug", c.op == "getBookingConfig" || c.op == "getBookingStatus" ? "Not A Slug"
                                                                              : "porto");
    path.Add("bookingId", "b1");
    ops.at(c.op)(h, Context(), w, *req, path, c.params);
    EXPECT_EQ(w.status(), c.status) << c.name << ": " << w.body();
    json problem = json::parse(w.body(), nullptr, false);
    EXPECT_EQ(problem.value("type", ""), c.type) << c.name;
    if (!c.field.empty()) {
      // Exactly one error is listed even where two members are missing: without both sizes only
      // loa_cm is named.
      ASSERT_EQ(problem["errors"].size(), 1u) << c.name << ": " << w.body();
      EXPECT_EQ(problem["errors"][0]["field"], c.field) << c.name;
    }
    EXPECT_EQ(w.sent_headers().Get("Cache-Control"), "no-store") << c.name;
    EXPECT_EQ(w.sent_headers().Get("Referrer-Policy"), "no-referrer") << c.name;
    EXPECT_EQ(w.sent_headers().Get("X-Robots-Tag"), "noindex") << c.name;
  }
}

}  // namespace
}  // namespace vorlo::http::publicapi
