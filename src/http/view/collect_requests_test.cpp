/*
 * Checks the views of payment requests and of the pay page against the exact JSON they encode to.
 * Comparing the whole text also proves that no extra key has slipped in, which a search for single
 * members would miss.
 */
#include "http/view/collect_requests.h"

#include <gtest/gtest.h>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

using namespace std::chrono;

TEST(CollectRequestViews, RequestShowsNamesOnlyFromTheMapAndNeverTheLink) {
  collect::RequestView v;
  v.request.id = "r1";
  v.request.customer_id = "c1";
  v.request.amount_cents = 1500;
  v.request.created_at = Time(sys_days(2026y / 5 / 4));
  // The token hash and the link are filled in so that the exact comparison below would fail if
  // either reached the answer.
  v.request.token_hash = std::string(64, 'f');
  v.url = "https://marina.example/b/porto/pay/SECRET";
  store::Charge ch;
  ch.id = "ch1";
  ch.number = "A2026-000001";
  ch.due_on = calendar::Date::FromCivil(2026, 5, 31);
  v.charges.push_back({ch, 1500, 1500});
  // With no names the customer has just an id. Currency, source, status and version are not set
  // above, so the expected values are the defaults of the stored record, and the unset description
  // and times have no key.
  std::string without = api::EncodeRecord(PaymentRequest({}, v));
  EXPECT_EQ(without,
            R"({"amount_cents":1500,"charges":[{"amount_cents":1500,"charge_id":"ch1",)"
            R"("due_on":"2026-05-31","number":"A2026-000001","residual_cents":1500}],)"
            R"("created_at":"2026-05-04T00:00:00Z","currency":"EUR","customer":{"id":"c1"},)"
            R"("id":"r1","sent_count":0,"source":"manual","status":"open","version":1})");
  // An empty name in the map must give the very same text as no entry.
  EXPECT_EQ(api::EncodeRecord(PaymentRequest({{"c1", ""}}, v)), without);
  EXPECT_NE(api::EncodeRecord(PaymentRequest({{"c1", "Rossi Ada"}}, v))
                .find(R"("customer":{"display_name":"Rossi Ada","id":"c1"})"),
            std::string::npos);
  EXPECT_EQ(api::EncodeRecord(PaymentRequestPage({}, "", {})), R"({"items":[],"next_cursor":null})");
}

TEST(CollectRequestViews, PayPageListsAreNeverAbsentAndBankOnlyWhenShown) {
  collect::PayPage page;
  page.marina_name = "Porto";
  page.default_locale = "it";
  page.currency = "EUR";
  page.status = "paid";
  // A page with no charges, locales or methods still writes the three lists as [], and has no bank
  // or expires_at key.
  EXPECT_EQ(api::EncodeRecord(PayPage(page)),
            R"({"amount_cents":0,"charges":[],"currency":"EUR","marina":{"default_locale":"it",)"
            R"("locales":[],"name":"Porto"},"methods":[],"online":false,"status":"paid"})");
  // The third and fourth values are empty, so bank and bic are missing from the expected block.
  page.bank = collect::PayBank{"IT60X0542811101000000123456", "Porto Srl", "", "", "A1 A2"};
  EXPECT_NE(api::EncodeRecord(PayPage(page))
                .find(R"("bank":{"holder":"Porto Srl","iban":"IT60X0542811101000000123456",)"
                      R"("reference":"A1 A2"})"),
            std::string::npos);
}

}  // namespace
}  // namespace vorlo::http::view
