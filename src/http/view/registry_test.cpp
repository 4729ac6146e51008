/*
 * Checks the registry writers against exact JSON text and against the API records. Each test fills
 * a domain value, writes it, takes the text from the writer, and then compares all of it or looks
 * for fragments. Decoding the text into the matching record and encoding it again must give the
 * same bytes, which ties the hand-written member order and null handling to the codec. The address
 * conversion is tested here as well.
 */
#include "http/view/registry.h"

#include <gtest/gtest.h>

#include "http/api/codec.h"
#include "http/view/view.h"

namespace vorlo::http::view {
namespace {

using namespace std::chrono;

// Starts from a customer with few fields set, so that the expected text shows what each unset
// member turns into, then fills some of the optional ones and looks for their fragments.
TEST(RegistryViews, CustomerNullsAndLists) {
  customer::Customer c;
  c.id = "c1";
  c.kind = "person";
  c.last_name = "Rossi";
  c.display_name = "Rossi";
  c.locale = "it";
  c.version = 1;
  c.created_at = Time(sys_days(2026y / 3 / 1) + 9h + 15min);
  // Half a second later than the creation, so one answer covers both forms of an instant:
  // "09:15:00Z" without a fraction and "09:15:00.5Z" with the trailing zeros cut.
  c.updated_at = c.created_at + microseconds(500000);
  json::Writer w;
  Customer(w, c);
  std::string plain = w.Take();
  EXPECT_EQ(plain,
            R"({"anonymized_at":null,"archived_at":null,"billing_address":{"city":"",)"
            R"("country":"","line1":"","line2":"","postal_code":"","province":""},)"
            R"("category":null,"company_name":"","created_at":"2026-03-01T09:15:00Z",)"
            R"("display_name":"Rossi","emails":[],"first_name":"","fiscal_code":null,)"
            R"("iban_masked":null,"id":"c1","kind":"person","last_name":"Rossi","locale":"it",)"
            R"("merged_into_id":null,"nationality":null,"notes":"","payment_terms":null,)"
            R"("pec":null,"phones":[],"sdi_code":null,"tags":[],)"
            R"("updated_at":"2026-03-01T09:15:00.5Z","vat_number":null,"version":1})");
  // The answer is exactly what the API record describes: it decodes strictly and encodes back
  // to the same bytes.
  EXPECT_EQ(api::EncodeRecord(api::DecodeRecord<api::Customer>(plain)), plain);

  // The same customer is now given values where null or an empty list stood before, which takes
  // the other branch of the helpers.
  c.emails = {{"casa", "m@x.it"}};
  c.payment_terms = customer::PaymentTerms{30, true};
  c.archived_at = c.created_at;
  c.category = "member";
  json::Writer w2;
  Customer(w2, c);
  std::string out = w2.Take();
  EXPECT_NE(out.find(R"("emails":[{"label":"casa","value":"m@x.it"}])"), std::string::npos);
  EXPECT_NE(out.find(R"("payment_terms":{"days":30,"end_of_month":true})"), std::string::npos);
  EXPECT_NE(out.find(R"("archived_at":"2026-03-01T09:15:00Z")"), std::string::npos);
  EXPECT_NE(out.find(R"("category":"member")"), std::string::npos);
  // The round trip is repeated because filled members are placed and encoded by other branches
  // than the null ones above.
  EXPECT_EQ(api::EncodeRecord(api::DecodeRecord<api::Customer>(out)), out);
}

TEST(RegistryViews, SummaryAndConsent) {
  customer::Summary s;
  s.id = "c1";
  s.kind = "company";
  s.display_name = "Srl";
  s.primary_email = "a@b.it";
  s.vessel_count = 2;
  json::Writer w;
  CustomerSummaries(w, {s});
  std::string list = w.Take();
  EXPECT_EQ(list,
            R"([{"anonymized_at":null,"archived_at":null,"category":null,"display_name":"Srl",)"
            R"("fiscal_code":null,"id":"c1","kind":"company","merged_into_id":null,)"
            R"("primary_email":"a@b.it","primary_phone":null,"tags":[],"vat_number":null,)"
            R"("vessel_count":2}])");
  // The list is a bare array and no record by itself, so it is wrapped in a page object before the
  // strict decode.
  EXPECT_EQ(api::EncodeRecord(api::DecodeRecord<api::CustomerPage>(
                R"({"items":)" + list + R"(,"next_cursor":null})")),
            R"({"items":)" + list + R"(,"next_cursor":null})");

  // Filled by position, so the order here must follow the fields of the struct; the nullopt is the
  // missing user that has to come out as null.
  customer::Consent c{"k1", "marketing", "v1", false, "desk", std::nullopt,
                      Time(sys_days(2026y / 1 / 2))};
  json::Writer w2;
  Consents(w2, {c});
  EXPECT_EQ(w2.Take(),
            R"([{"granted":false,"id":"k1","kind":"marketing","policy_version":"v1",)"
            R"("recorded_at":"2026-01-02T00:00:00Z","recorded_by":null,"source":"desk"}])");
  c.recorded_by = customer::UserRef{"u1", "Anna"};
  json::Writer w3;
  Consent(w3, c);
  std::string one = w3.Take();
  EXPECT_NE(one.find(R"("recorded_by":{"id":"u1","name":"Anna"})"), std::string::npos);
  EXPECT_EQ(api::EncodeRecord(api::DecodeRecord<api::Consent>(one)), one);
}

// A missing address stays missing, while one with nothing but a country counts as an address whose
// other texts are empty.
TEST(RegistryViews, AddressIn) {
  EXPECT_EQ(AddressIn(std::nullopt), std::nullopt);
  api::Address only_country;
  only_country.country = "IT";
  EXPECT_EQ(AddressIn(only_country), (customer::Address{"", "", "", "", "", "IT"}));
}

}  // namespace
}  // namespace vorlo::http::view
