#include "http/view/registry.h"

#include <gtest/gtest.h>

namespace vorlo::http::view {
namespace {

using namespace std::chrono;

TEST(RegistryViews, CustomerNullsAndLists) {
  customer::Customer c;
  c.id = "c1";
  c.kind = "person";
  c.last_name = "Rossi";
  c.display_name = "Rossi";
  c.locale = "it";
  c.version = 1;
  c.created_at = Time(sys_days(2026y / 3 / 1) + 9h + 15min);
  c.updated_at = c.created_at + microseconds(500000);
  json::Writer w;
  Customer(w, c);
  EXPECT_EQ(w.Take(),
            R"({"id":"c1","kind":"person","first_name":"","last_name":"Rossi","company_name":"",)"
            R"("display_name":"Rossi","fiscal_code":null,"vat_number":null,"sdi_code":null,)"
            R"("pec":null,"billing_address":{"line1":"","line2":"","postal_code":"","city":"",)"
            R"("province":"","country":""},"nationality":null,"locale":"it","emails":[],)"
            R"("phones":[],"category":null,"tags":[],"payment_terms":null,"iban_masked":null,)"
            R"("notes":"","merged_into_id":null,"anonymized_at":null,"archived_at":null,)"
            R"("version":1,"created_at":"2026-03-01T09:15:00Z",)"
            R"("updated_at":"2026-03-01T09:15:00.5Z"})");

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
  EXPECT_EQ(w.Take(),
            R"([{"id":"c1","kind":"company","display_name":"Srl","fiscal_code":null,)"
            R"("vat_number":null,"category":null,"tags":[],"primary_email":"a@b.it",)"
            R"("primary_phone":null,"vessel_count":2,"archived_at":null,"anonymized_at":null,)"
            R"("merged_into_id":null}])");

  customer::Consent c{"k1", "marketing", "v1", false, "desk", std::nullopt,
                      Time(sys_days(2026y / 1 / 2))};
  json::Writer w2;
  Consents(w2, {c});
  EXPECT_EQ(w2.Take(),
            R"([{"id":"k1","kind":"marketing","policy_version":"v1","granted":false,)"
            R"("source":"desk","recorded_by":null,"recorded_at":"2026-01-02T00:00:00Z"}])");
  c.recorded_by = customer::UserRef{"u1", "Anna"};
  json::Writer w3;
  Consent(w3, c);
  EXPECT_NE(w3.Take().find(R"("recorded_by":{"id":"u1","name":"Anna"})"), std::string::npos);
}

TEST(RegistryViews, AddressIn) {
  EXPECT_EQ(CustomerAddressIn(std::nullopt), std::nullopt);
  AddressIn only_country;
  only_country.country = "IT";
  EXPECT_EQ(CustomerAddressIn(only_country), (customer::Address{"", "", "", "", "", "IT"}));
}

}  // namespace
}  // namespace vorlo::http::view
