/*
 * Pins the JSON form of the API records by passing literal texts and values through EncodeRecord,
 * DecodeRecord and DecodeStoredRecord. A request body is decoded strictly: an unknown member, a
 * wrong kind or a missing required member throws an Error, from which a MemberIssue with path,
 * code and message can be taken. DecodeStoredRecord, meant for JSON the server wrote, forgives
 * missing members and numbers beyond a record's bounds. The tests share no state, so each can run
 * alone and in any order.
 */
#include "http/api/codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/api/records.h"

namespace vorlo::http::api {
namespace {

using namespace std::chrono;

// Texts are compared byte for byte, so these checks also hold the member order, which is
// alphabetical in every expected text here. A new member of one of these records has to be added
// at its sorted place.
TEST(RecordCodec, PresenceRulesWhenEncoding) {
  // always: written even when zero; null: null when empty; optional: left out when empty,
  // written when it holds an empty value.
  ApiKey key{.created_at = Time(sys_days(2025y / 3 / 1) + 10h + 250ms),
             .id = "k1",
             .name = "Till",
             .prefix = "vo_live_abcdefgh",
             .scopes = {Permission("marina.read")}};
  // The 250 ms fraction comes out as ".25" because trailing zeros are dropped. The four members
  // left unset (created_by, expires_at, last_used_at, revoked_at) still appear, as null.
  EXPECT_EQ(EncodeRecord(key),
            R"({"created_at":"2025-03-01T10:00:00.25Z","created_by":null,"expires_at":null,)"
            R"("id":"k1","last_used_at":null,"name":"Till","prefix":"vo_live_abcdefgh",)"
            R"("revoked_at":null,"scopes":["marina.read"]})");
  EXPECT_EQ(EncodeRecord(MeOrganization{}), R"({"id":"","name":""})");
  // Compared with the check before it, only the presence of the optional changes: a Role holding
  // empty text is a value and is written, while an unset role leaves no trace.
  EXPECT_EQ(EncodeRecord(MeOrganization{.role = Role("")}), R"({"id":"","name":"","role":""})");
  EXPECT_EQ(EncodeRecord(WebhookEndpointPatch{.events = std::vector<std::string>{}}),
            R"({"events":[]})");
  AuditEntry entry{.diff = RawJSON{R"({"a":1})"}, .entity_type = "x<y&z>"};
  EXPECT_EQ(EncodeRecord(entry),
            R"({"action":"","actor":{"id":null,"type":""},"created_at":"1970-01-01T00:00:00Z",)"
            R"("diff":{"a":1},"entity_id":null,"entity_type":"x\u003cy\u0026z\u003e","id":"",)"
            R"("request_id":""})");
}

TEST(RecordCodec, DecodesStrictly) {
  auto patch = DecodeRecord<WebhookEndpointPatch>(
      R"({"url":"https://a.example","ACTIVE":false,"events":["a","b"],"description":null})");
  EXPECT_EQ(patch.url, "https://a.example");
  EXPECT_EQ(patch.active, false) << "a member in another case finds its field";
  EXPECT_EQ(patch.events, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(patch.description) << "null leaves an optional field empty";

  auto key = DecodeRecord<ApiKeyCreate>(
      R"({"name":"x","scopes":["marina.read","no.such"],"expires_at":"2025-03-01T12:00:00+02:00"})");
  // 12:00 at +02:00 is 10:00 UTC; the record keeps the instant, not the offset.
  EXPECT_EQ(key.expires_at, Time(sys_days(2025y / 3 / 1) + 10h));
  EXPECT_EQ(key.scopes.at(1).value(), "no.such") << "enumerations are not checked here";
  EXPECT_FALSE(key.scopes.at(1).Valid());

  // Required members are required, except in JSON the server wrote itself; a null record
  // is left as it is.
  EXPECT_THROW(DecodeRecord<ApiKeyCreate>("{}"), Error);
  EXPECT_THROW(DecodeRecord<ApiKeyCreate>(R"({"name":null,"scopes":[]})"), Error);
  // The same "{}" that a request body may not be: stored JSON leaves the missing name at its
  // default.
  EXPECT_EQ(DecodeStoredRecord<ApiKeyCreate>("{}").name, "");
  EXPECT_EQ(DecodeRecord<ApiKeyCreate>("null").name, "");
  EXPECT_FALSE(DecodeRecord<PairingCodeCreate>("null").ttl_seconds);

  auto marina = DecodeRecord<MarinaPatch>(
      R"({"settings":{"b":1,"a":[true]},"geo":{"lat_e7":1,"lon_e7":-2},"address":{"city":"X"}})");
  // A free object is not kept as typed: its keys are sorted, so "b" before "a" in the body becomes
  // "a" before "b" in the stored text.
  EXPECT_EQ(marina.settings->text, R"({"a":[true],"b":1})");
  EXPECT_EQ(marina.geo->lon_e7, -2);
  EXPECT_EQ(marina.address->city, "X");
  EXPECT_FALSE(marina.address->line1);

  const char* refused[] = {
      R"({"name":"x","colour":"red"})",          // unknown member
      R"({"name":1})",                           // wrong kind
      R"({"name":"x","scopes":"marina.read"})",  // a text where a list belongs
      R"({"name":"x","scopes":[1]})",            // wrong kind of element
      R"({"name":"x"} {"name":"y"})",            // trailing data
      R"({"name":"x")",                          // malformed
      R"({"name":"x","scopes":[],"expires_at":"yesterday"})",  // no instant
      R"(["name"])",                             // no object
  };
  for (const char* text : refused) {
    EXPECT_THROW(DecodeRecord<ApiKeyCreate>(text), Error) << text;
  }
  // Integers are judged by how they are written as well as by value: 1e3 is a whole number but is
  // refused for its exponent, and 9223372036854775808 is one more than INT64_MAX.
  const char* refused_integers[] = {R"({"ttl_seconds":1.5})", R"({"ttl_seconds":"60"})",
                                    R"({"ttl_seconds":9223372036854775808})",
                                    R"({"ttl_seconds":1e3})"};
  for (const char* text : refused_integers) {
    EXPECT_THROW(DecodeRecord<PairingCodeCreate>(text), Error) << text;
  }
  // The lowest int64 is accepted although its magnitude, 9223372036854775808, does not fit a
  // positive int64; parsing the digits first and negating afterwards would lose it.
  EXPECT_EQ(DecodeRecord<PairingCodeCreate>(R"({"ttl_seconds":-9223372036854775808})").ttl_seconds,
            INT64_MIN);
  // Written as try and catch because the exception itself is examined. Without ADD_FAILURE, a
  // decode that threw nothing would pass unnoticed.
  try {
    DecodeRecord<MarinaPatch>(R"({"contacts":{"fax":"1"}})");
    ADD_FAILURE() << "nested unknown member accepted";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrRecordShape));
    EXPECT_NE(std::string(e.what()).find("\"fax\""), std::string::npos) << e.what();
  }
}

// Every refusal names its member by its path from the top of the value, with a code and a
// sentence; a missing or out-of-bound member is kErrMemberInvalid, the rest kErrRecordShape.
TEST(RecordCodec, RefusalsNameTheirMember) {
  // One refused body with the path, the code and the sentinel its error must carry. The sentinel
  // is held by pointer so that errors::Is compares against the one shared object.
  struct Case {
    std::string_view text;
    std::string_view field, code;
    const Sentinel* sentinel;
  };
  // The pairs show where the codes part. 9e18 is a "type" error because of its exponent, while
  // 9000000000000000000 fits an int64 and fails only the bound, so it is "out_of_range". A null
  // for a required member counts as missing. An array index in a path starts at 0, and a value
  // that is wrong as a whole has the empty path.
  const Case cases[] = {
      {R"({"kind":"payment","method":"cash","amount_cents":"100.50"})", "amount_cents", "type",
       &kErrRecordShape},
      {R"({"kind":"payment","method":"cash","amount_cents":1,"Nope":1})", "Nope", "unknown",
       &kErrRecordShape},
      {R"({"kind":"payment","method":"cash"})", "amount_cents", "required", &kErrMemberInvalid},
      {R"({"kind":"payment","method":"cash","amount_cents":null})", "amount_cents", "required",
       &kErrMemberInvalid},
      {R"({"kind":"payment","method":"cash","amount_cents":1000000000001})", "amount_cents",
       "out_of_range", &kErrMemberInvalid},
      {R"({"kind":"payment","method":"cash","amount_cents":-1000000000001})", "amount_cents",
       "out_of_range", &kErrMemberInvalid},
      {R"({"kind":"payment","method":"cash","amount_cents":1,)"
       R"("matches":[{"charge_id":"c","amount_cents":1},{"charge_id":"d","amount_cents":9e18}]})",
       "matches[1].amount_cents", "type", &kErrRecordShape},
      {R"({"kind":"payment","method":"cash","amount_cents":1,)"
       R"("matches":[{"charge_id":"c","amount_cents":9000000000000000000}]})",
       "matches[0].amount_cents", "out_of_range", &kErrMemberInvalid},
      {R"({"kind":"payment","method":"cash","amount_cents":1,"matches":[{"amount_cents":1}]})",
       "matches[0].charge_id", "required", &kErrMemberInvalid},
      {R"({"kind":"payment","method":"cash","amount_cents":1,"matches":{}})", "matches", "type",
       &kErrRecordShape},
      {R"([])", "", "type", &kErrRecordShape},
  };
  for (const Case& c : cases) {
    try {
      DecodeRecord<RecordPayment>(c.text);
      ADD_FAILURE() << c.text << ": accepted";
    } catch (const Error& e) {
      const MemberIssue* issue = errors::As<MemberIssue>(e);
      // The assertion must come before the uses of issue below, which would dereference null. It
      // returns from the test, so the cases after a failing one are not run.
      ASSERT_NE(issue, nullptr) << c.text << ": " << e.what();
      EXPECT_EQ(issue->field, c.field) << c.text;
      EXPECT_EQ(issue->code, c.code) << c.text;
      EXPECT_FALSE(issue->message.empty()) << c.text;
      EXPECT_TRUE(errors::Is(e, *c.sentinel)) << c.text << ": " << e.what();
    }
  }
  // At the bound itself, and beyond it in JSON the server wrote, the value is taken.
  EXPECT_EQ(DecodeRecord<RecordPayment>(
                R"({"kind":"payment","method":"cash","amount_cents":-1000000000000})")
                .amount_cents,
            -1000000000000);
  // kind and method are missing as well and the amount is far over the bound of 1000000000000;
  // stored JSON passes on both counts.
  EXPECT_EQ(DecodeStoredRecord<RecordPayment>(R"({"amount_cents":9000000000000000000})")
                .amount_cents,
            9000000000000000000);
  // The bound on qty_milli is inclusive: 1000000000 is taken here and 1000000001 is refused below.
  auto quantity = DecodeRecord<WorkOrderInput>(
      R"({"customer_id":"c","vessel_id":"v","manual_lines":[{"item_id":"i","qty_milli":1000000000,"unit_cents":1}]})");
  EXPECT_EQ(quantity.manual_lines->at(0).qty_milli, 1000000000);
  EXPECT_THROW(DecodeRecord<WorkOrderInput>(
                   R"({"customer_id":"c","vessel_id":"v","manual_lines":[{"item_id":"i","qty_milli":1000000001,"unit_cents":1}]})"),
               Error);
}

TEST(RecordCodec, RoundTrip) {
  // The theme is given already escaped, the form the decoder keeps, so that the second encoding
  // can equal the first.
  Marina m{.address = {.city = "Genova", .line1 = ""},
           .allowed_embed_origins = {"https://a.example"},
           .booking_enabled = true,
           .concession_expires_on = "2030-12-31",
           .contacts = {.email = "x@y.it"},
           .geo = GeoPoint{.lat_e7 = 443, .lon_e7 = 89},
           .id = "m1",
           .locales = {Locale("it"), Locale("en")},
           .settings = {"{}"},
           .theme = {R"({"c":"\u003cb\u003e"})"},
           .version = 3};
  std::string text = EncodeRecord(m);
  Marina back = DecodeStoredRecord<Marina>(text);
  // Comparing encodings rather than records covers every member that is written, without needing
  // an equality operator on Marina.
  EXPECT_EQ(EncodeRecord(back), text);
  EXPECT_EQ(back.locales.at(1), Locale("en"));
  // A free object decoded from a body is kept as the writer encodes it.
  EXPECT_EQ(DecodeStoredRecord<Marina>(R"({"theme":{"c":"<b>","a":null}})").theme.text,
            R"({"a":null,"c":"\u003cb\u003e"})");
}

TEST(RecordCodec, FormatsInstantsInUtc) {
  // One microsecond needs all six decimals; the next check shows that a zero fraction is left out
  // together with its point.
  EXPECT_EQ(FormatInstant(Time(sys_days(2024y / 2 / 29) + 23h + 59min + 59s + 1us)),
            "2024-02-29T23:59:59.000001Z");
  EXPECT_EQ(FormatInstant(Time(sys_days(2024y / 2 / 29))), "2024-02-29T00:00:00Z");
  // Every instant the decoder takes is written back as it came, years past 2262 too.
  for (const char* text : {"4050-03-01T10:00:00.5Z", "0001-01-01T00:00:00Z", "1012-03-01T10:00:00Z"}) {
    // A signed 64-bit count of nanoseconds from 1970 ends in 2262, so years 4050, 1012 and 1 would
    // come back changed if any step went through nanoseconds.
    std::string body = std::string(R"({"created_at":")") + text + "\"}";
    EXPECT_EQ(FormatInstant(DecodeStoredRecord<Release>(body).created_at), text);
  }
}

}  // namespace
}  // namespace vorlo::http::api
