// The payments ledger end to end, through the built executable: two charges (one with a 22 %
// line and an exempt N4 line), a payment of 100.00 matched oldest due first with the VAT split
// of what it paid, a replay of its key and a reuse with another amount, a reversal, a match
// beyond a charge's residual, and a refund of the unallocated money and one cent beyond it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "cmd/e2e/harness.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Follows one customer's money through the payments API and checks the balances to the cent.
// PaymentBody and PaymentProblem check an answer's status and hand back its parsed body, so that
// later steps can use the ids and details in it. The scenario is a chain whose order matters: the
// reversal frees the 10000 that the refund pays back, the refund leaves the goodwill grant as the
// only credit, and the deposit comes last so that the earlier row counts hold.
json PaymentBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Also checks the problem+json content type, and returns the document so that a caller can read
// its details, such as the limit a refused match ran into.
json PaymentProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  json doc = json::parse(r.body, nullptr, false);
  EXPECT_EQ(doc.value("type", ""), type) << r.body;
  return doc;
}

class PaymentEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(PaymentEndToEndTest, RecordMatchReverseRefund) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  store::DB& db = server.db();
  Context ctx;
  Time now = store::UTC(std::chrono::system_clock::now());

  const std::string rc = store::NewID(), moor = store::NewID(), exempt = store::NewID();
  const std::string customer = store::NewID();
  db.Exec(ctx, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
               "VALUES (?, ?, 'RC1', '{\"it\": \"Servizi\"}', ?, ?)",
          {rc, c.MarinaID(), now, now});
  // Neither item sets price_includes_vat, and the total of charge A shows the 22 % added on top.
  // The exempt item has rate 0 and the nature N4, which comes back in the VAT split.
  db.Exec(ctx, "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
               "vat_nature, revenue_class_id, created_at, updated_at) VALUES "
               "(?, ?, 'MOOR', '{\"it\": \"Ormeggio\"}', 'berth_fee', 'night', 2200, NULL, ?, ?, ?), "
               "(?, ?, 'ALAG', '{\"it\": \"Alaggio\"}', 'berth_fee', 'night', 0, 'N4', ?, ?, ?)",
          {moor, c.MarinaID(), rc, now, now, exempt, c.MarinaID(), rc, now, now});
  db.Exec(ctx, "INSERT INTO customers (id, marina_id, kind, first_name, last_name, "
               "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Neri', ?, ?)",
          {customer, c.MarinaID(), now, now});

  // Charge A: 2 nights at 50.00 + 22 % and 50.00 exempt (N4); charge B: 30.00 exempt.
  json a = PaymentBody(
      c.Post(m + "/charges",
             json({{"origin_type", "manual"},
                   {"customer_id", customer},
                   {"description", "Giugno"},
                   {"lines",
                    {{{"item_id", moor}, {"qty_milli", 2000}, {"unit_cents", 5000}},
                     {{"item_id", exempt}, {"qty_milli", 1000}, {"unit_cents", 5000}}}}})
                 .dump()),
      201);
  // qty_milli counts thousandths, so 2000 is two nights: 2 × 5000 = 10000, with 22 % 12200, plus
  // 5000 exempt = 17200.
  ASSERT_EQ(a["total_cents"], 17200) << a.dump();
  json b = PaymentBody(
      c.Post(m + "/charges",
             json({{"origin_type", "manual"},
                   {"customer_id", customer},
                   {"description", "Luglio"},
                   {"lines", {{{"item_id", exempt}, {"qty_milli", 1000}, {"unit_cents", 3000}}}}})
                 .dump()),
      201);
  const std::string a_id = a["id"], b_id = b["id"];

  // 10000 is less than the 17200 open on A, so oldest_due_first spends it all there and nothing
  // reaches B; hence the single match below.
  json pay = {{"customer_id", customer},
              {"kind", "payment"},
              {"method", "bank_transfer"},
              {"amount_cents", 10000},
              {"reference", "CRO 0001 <Neri>"},
              {"auto_match", "oldest_due_first"}};
  const std::string key = store::NewID();
  e2e::Response rec = c.Post(m + "/payments", pay.dump(), {{"Idempotency-Key", key}});
  json p = PaymentBody(rec, 201);
  const std::string pid = p["id"];
  EXPECT_EQ(rec.Header("ETag"), "\"2\"");
  EXPECT_EQ(p["allocated_cents"], 10000);
  EXPECT_EQ(p["has_reference"], true);
  EXPECT_EQ(p["source"], "manual");

  json got = PaymentBody(c.Get(m + "/payments/" + pid), 200);
  ASSERT_EQ(got["matches"].size(), 1u) << got.dump();
  EXPECT_EQ(got["matches"][0]["charge_id"], a_id);
  EXPECT_EQ(got["matches"][0]["charge_number"], a["number"]);
  // The 10000 is shared in proportion to A's gross amounts: 10000 × 12200 / 17200 = 7093 and 10000
  // × 5000 / 17200 = 2907, which add up to 10000 again. The 7093 holds 7093 / 1.22 = 5814 net and
  // 1279 VAT.
  EXPECT_EQ(got["vat_split"],
            json::parse(R"([{"vat_rate_bp":2200,"net_cents":5814,"vat_cents":1279,"gross_cents":7093},)"
                        R"({"vat_rate_bp":0,"vat_nature":"N4","net_cents":2907,"vat_cents":0,"gross_cents":2907}])"));
  EXPECT_EQ(got["customer"]["display_name"], "Neri Ada");
  EXPECT_FALSE(got.contains("reference"));
  // The reference never leaves its sealed column.
  EXPECT_EQ(server.Log().find("CRO 0001"), std::string::npos);

  // A replay answers with the same payment; another amount under the same key is refused.
  EXPECT_EQ(PaymentBody(c.Post(m + "/payments", pay.dump(), {{"Idempotency-Key", key}}), 201)["id"],
            pid);
  json other = pay;
  other["amount_cents"] = 10001;
  PaymentProblem(c.Post(m + "/payments", other.dump(), {{"Idempotency-Key", key}}), 422,
                 "idempotency_key_reused");

  // Reversal, then a match one cent beyond B's residual.
  const std::string match = got["matches"][0]["id"];
  json reversed =
      PaymentBody(c.Post(m + "/payments/" + pid + "/matches/" + match + "/reverse", ""), 200);
  // A reversal adds a match instead of deleting one: the list grows from 1 to 2 while the
  // allocated amount returns to 0 and the VAT split becomes empty. The whole 10000 is unallocated
  // again, which the refund below relies on.
  EXPECT_EQ(reversed["allocated_cents"], 0);
  EXPECT_EQ(reversed["vat_split"], json::array());
  EXPECT_EQ(reversed["matches"].size(), 2u);
  PaymentProblem(c.Post(m + "/payments/" + pid + "/matches/" + match + "/reverse", ""), 409,
                 "already_reversed");
  // The payment has 10000 free, so its own balance is no obstacle: B's residual is 3000 and 3001
  // exceeds it. The details name the charge as the limit that was hit.
  json over = PaymentProblem(
      c.Post(m + "/payments/" + pid + "/matches",
             json({{"matches", {{{"charge_id", b_id}, {"amount_cents", 3001}}}}}).dump()),
      409, "match_exceeds");
  EXPECT_EQ(over["details"]["limit"], "charge") << over.dump();
  EXPECT_EQ(over["details"]["charge_id"], b_id);
  PaymentProblem(c.Post(m + "/payments/" + pid + "/matches",
                        json({{"matches", {{{"charge_id", store::NewID()}, {"amount_cents", 1}}}}})
                            .dump()),
                 404, "not_found");
  PaymentProblem(c.Post(m + "/payments/" + pid + "/matches", json({{"matches", json::array()}}).dump()),
                 400, "validation_failed");

  // Refund of the unallocated money, then one cent more.
  json refund = PaymentBody(
      c.Post(m + "/payments/" + pid + "/refunds",
             json({{"amount_cents", 10000}, {"reason", "Doppio bonifico"}}).dump()),
      201);
  // The refund takes all the money the reversal freed and uses the payment's method, which the
  // request doesn't name. Nothing is left after it, so even 1 cent more is refused.
  EXPECT_EQ(refund["status"], "succeeded");
  EXPECT_EQ(refund["method"], "bank_transfer");
  PaymentProblem(c.Post(m + "/payments/" + pid + "/refunds",
                        json({{"amount_cents", 1}, {"reason", "Ancora"}}).dump()),
                 409, "refund_exceeds");

  // A goodwill credit, granted once under its key, applied to what is still open.
  const std::string ckey = store::NewID();
  json grant = {{"amount_cents", 2000}, {"reason", "Scuse"}, {"source", "goodwill"}};
  json credit = PaymentBody(c.Post(m + "/customers/" + customer + "/credits", grant.dump(),
                                   {{"Idempotency-Key", ckey}}),
                            201);
  // A credit is itself a row in payments, which is why it counts in the total and heads the
  // payments list below.
  EXPECT_EQ(credit["kind"], "credit");
  EXPECT_EQ(credit["method"], "credit_note");
  PaymentProblem(c.Post(m + "/customers/" + customer + "/credits",
                        json({{"amount_cents", 0}, {"reason", ""}, {"source", "goodwill"}}).dump()),
                 400, "validation_failed");
  json listed = PaymentBody(c.Get(m + "/credits"), 200);
  // The refunded payment has nothing unallocated, so only the goodwill grant is listed.
  ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["items"][0]["credit_cents"], 2000);
  json applied = PaymentBody(c.Post(m + "/customers/" + customer + "/credits/apply", ""), 200);
  // Since the reversal both charges are fully open, 17200 + 3000 = 20200, so the whole 2000 finds
  // a place.
  EXPECT_EQ(applied["matched_cents"], 2000);
  // With the credit used up, a second apply is refused rather than answered with 0 matched,
  // although the charges are still partly open.
  PaymentProblem(c.Post(m + "/customers/" + customer + "/credits/apply", "{}"), 409,
                 "credit_insufficient");
  json mine = PaymentBody(c.Get(m + "/customers/" + customer + "/credits"), 200);
  EXPECT_EQ(mine["credit_cents"], 0);
  EXPECT_EQ(PaymentBody(c.Get(m + "/credits"), 200)["items"].size(), 0u);
  PaymentProblem(c.Get(m + "/customers/" + store::NewID() + "/credits"), 404, "not_found");

  // Bad input: a malformed receipt date, an unknown kind, a foreign payment.
  json bad = pay;
  // The rest of the body is the valid one from above, so the day-first date alone causes the
  // refusal.
  bad["received_on"] = "01/06/2026";
  PaymentProblem(c.Post(m + "/payments", bad.dump()), 400, "bad_request");
  PaymentProblem(c.Get(m + "/payments/" + store::NewID()), 404, "not_found");
  // The two rows are the bank transfer and the goodwill credit; the replay, the reused key and the
  // refused bodies added none.
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM payments")->Int(0), 2);

  // The lists: newest first in list form, paged; the refunds of the payment.
  json first = PaymentBody(c.Get(m + "/payments?limit=1"), 200);
  ASSERT_EQ(first["items"].size(), 1u) << first.dump();
  EXPECT_EQ(first["items"][0]["kind"], "credit");
  EXPECT_FALSE(first["items"][0].contains("matches"));
  ASSERT_TRUE(first["next_cursor"].is_string()) << first.dump();
  // The cursor leads from the newer credit to the older payment, and a null next_cursor marks the
  // end of the list.
  json second = PaymentBody(
      c.Get(m + "/payments?limit=1&cursor=" + first["next_cursor"].get<std::string>()), 200);
  ASSERT_EQ(second["items"].size(), 1u);
  EXPECT_EQ(second["items"][0]["id"], pid);
  EXPECT_TRUE(second["next_cursor"].is_null());
  EXPECT_EQ(PaymentBody(c.Get(m + "/payments?kind=deposit"), 200)["items"].size(), 0u);
  PaymentProblem(c.Get(m + "/payments?from=2026-13-01"), 400, "bad_request");
  json refunds = PaymentBody(c.Get(m + "/refunds?payment_id=" + pid), 200);
  ASSERT_EQ(refunds["items"].size(), 1u);
  EXPECT_EQ(refunds["items"][0]["status"], "succeeded");
  EXPECT_EQ(PaymentBody(c.Get(m + "/refunds?status=pending"), 200)["items"].size(), 0u);

  // A deposit of 500.00 of which 200.00 are kept: a paid retention charge of the deposit.
  db.Exec(ctx, "INSERT INTO charge_origin_items (id, marina_id, origin_key, item_id, created_at, "
               "updated_at) VALUES (?, ?, 'deposit_retention', ?, ?, ?)",
          {store::NewID(), c.MarinaID(), moor, now, now});
  json deposit = PaymentBody(
      c.Post(m + "/payments", json({{"customer_id", customer},
                                    {"kind", "deposit"},
                                    {"method", "bank_transfer"},
                                    {"amount_cents", 50000}})
                                  .dump()),
      201);
  const std::string did = deposit["id"];
  // The row added above links deposit_retention to the mooring item, whose 22 % rate applies to
  // the retention charge.
  e2e::Response kept = c.Post(m + "/payments/" + did + "/retain",
                              json({{"amount_cents", 20000}, {"reason", "Danni"}}).dump());
  json retained = PaymentBody(kept, 201);
  EXPECT_EQ(retained["origin_type"], "deposit_retention");
  EXPECT_EQ(retained["origin_id"], did);
  EXPECT_EQ(retained["payment_status"], "paid");
  // The amount kept is gross: 20000 / 1.22 = 16393 net, leaving 3607 VAT.
  EXPECT_EQ(retained["net_cents"], 16393);
  EXPECT_FALSE(retained.contains("lines"));
  // The ETag is the version of the new charge, not of the deposit.
  EXPECT_EQ(kept.Header("ETag"), "\"" + std::to_string(retained["version"].get<int64_t>()) + "\"");
  EXPECT_EQ(PaymentBody(c.Get(m + "/payments/" + did), 200)["unallocated_cents"], 30000);
  // A deposit can be retained from once: 30000 is still free, so it is the existing charge and not
  // the balance that refuses this.
  PaymentProblem(c.Post(m + "/payments/" + did + "/retain",
                        json({{"amount_cents", 100}, {"reason", "Ancora"}}).dump()),
                 409, "charge_exists");
  PaymentProblem(c.Post(m + "/payments/" + pid + "/retain",
                        json({{"amount_cents", 100}, {"reason", "No"}}).dump()),
                 409, "not_deposit");
  // This deposit already has its retention charge, yet the answer is 400 and not charge_exists, so
  // the body is checked first.
  PaymentProblem(c.Post(m + "/payments/" + did + "/retain",
                        json({{"amount_cents", 0}, {"reason", ""}}).dump()),
                 400, "validation_failed");

  // Stopping is part of the test: the server must report a successful stop, and its log is printed
  // if it doesn't.
  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, PaymentEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
