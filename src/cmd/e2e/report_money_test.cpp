// The money reports end to end, through the built executable: two charges of a customer (a
// berth line served over thirty days and a service line without dates), payments on both, an
// unmatched cash payment partly refunded; then the charges, revenue-classes, payments and
// receivables reports of the last ten days, by basis, group and section, as CSV, with the
// refusals of bad filters, of a future as-of day and of a caller without the finance grant.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/report_walk_test.h"
#include "domain/auth/password.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Returns the parsed body even when the status is wrong, so one failed step is reported and the
// later ones still run. Text that is not JSON gives a discarded value instead of an exception.
json MoneyBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// With `field` left empty only status and type are compared, as for refusals of a period or of a
// caller. Otherwise the first entry of `errors` has to name that field.
void MoneyProblem(const e2e::Response& r, int status, std::string_view type,
                  std::string_view field = {}) {
  EXPECT_EQ(r.status, status) << r.body;
  json doc = json::parse(r.body, nullptr, false);
  EXPECT_EQ(doc.value("type", ""), type) << r.body;
  if (!field.empty()) {
    ASSERT_TRUE(doc.contains("errors")) << r.body;
    EXPECT_EQ(doc["errors"][0]["field"], field) << r.body;
  }
}

class MoneyReportsEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// The walk seeds the classes and charges, then records the payments, and only reads from there on.
// Every total below follows from two charges of 36600 and 5500 and from the four payment entries,
// so a further charge or payment would change most of them.
TEST_P(MoneyReportsEndToEndTest, ChargesRevenuePaymentsReceivables) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  store::DB& db = server.db();
  Context ctx;
  Time now = store::UTC(std::chrono::system_clock::now());

  // Today as the marina sees it, from the answer of an empty report.
  const std::string today = MoneyBody(c.Get(m + "/reports/charges"), 200)["today"];
  const calendar::Date t = calendar::Parse(today);
  auto day = [&t](int64_t offset) { return t.AddDays(offset).String(); };

  // Classes BERTH and ORM under it; ORM (22 %, class ORM) and SRV (10 %, left unclassified
  // on its line below); customer K.
  const std::string berth = store::NewID(), orm_class = store::NewID(), srv_class = store::NewID();
  // BERTH stands before ORM in the insert because ORM names it as its parent. ORM has an English
  // name for the lang=en request further down.
  db.Exec(ctx, "INSERT INTO revenue_classes (id, marina_id, code, name, parent_id, sort_order,"
               " created_at, updated_at) VALUES (?, ?, 'BERTH', '{\"it\": \"Posti barca\"}', NULL,"
               " 1, ?, ?), (?, ?, 'ORM', '{\"it\": \"Ormeggi\", \"en\": \"Moorings\"}', ?, 2, ?, ?),"
               " (?, ?, 'SRVC', '\"Servizi\"', NULL, 3, ?, ?)",
          {berth, c.MarinaID(), now, now, orm_class, c.MarinaID(), berth, now, now, srv_class,
           c.MarinaID(), now, now});
  const e2e::TwoCharges seeded = e2e::SeedTwoCharges(server, c, orm_class, srv_class, day);
  // These are references into `seeded`, which has to live as long as they are used.
  const std::string& k = seeded.customer;
  const json& one = seeded.one;
  const json& two = seeded.two;
  ASSERT_EQ(one["total_cents"], 36600) << one.dump();
  ASSERT_EQ(two["total_cents"], 5500) << two.dump();
  const std::string c1 = one["id"], c2 = two["id"];
  // Empties the class on the charge line alone; the item keeps its own. The revenue report must
  // then count this line as unclassified, which shows that it goes by the line and not by the
  // item.
  db.Exec(ctx, "UPDATE charge_lines SET revenue_class_code = '' WHERE charge_id = ?", {c2});

  MoneyBody(c.Post(m + "/cash-sessions", json({{"float_cents", 0}}).dump()), 201);
  // A given charge is matched with the full amount, and an empty one leaves the payment unmatched.
  // Each call has a fresh idempotency key, so that it counts as a payment of its own.
  auto pay = [&](int64_t amount, const char* method, const std::string& charge) {
    json body = {{"customer_id", k}, {"kind", "payment"}, {"method", method},
                 {"amount_cents", amount}};
    if (!charge.empty()) body["matches"] = {{{"charge_id", charge}, {"amount_cents", amount}}};
    return MoneyBody(c.Post(m + "/payments", body.dump(), {{"Idempotency-Key", store::NewID()}}),
                     201);
  };
  // Leaves 36600 - 20000 = 16600 open on the first charge, while the next payment settles the
  // second in full.
  pay(20000, "bank_transfer", c1);
  pay(5500, "cash", c2);
  json loose = pay(4000, "cash", "");
  MoneyBody(c.Post(m + "/payments/" + loose["id"].get<std::string>() + "/refunds",
                   json({{"amount_cents", 1000}, {"reason", "Resto"}}).dump()),
            201);

  const std::string period = "?from=" + day(-9) + "&to=" + today;
  const std::string charges = m + "/reports/charges" + period;
  json r = MoneyBody(c.Get(charges), 200);
  EXPECT_EQ(r["basis"], "issued");
  // By issue date both charges count whole: net 30000 + 5000, VAT 6600 + 500, gross 36600 + 5500.
  EXPECT_EQ(r["totals"], json({{"charged_cents", 42100}, {"charges", 2}, {"gross_cents", 42100},
                               {"lines", 2}, {"net_cents", 35000}, {"vat_cents", 7100}}));
  ASSERT_EQ(r["records"].size(), 2u);
  // The order of the two records is not assumed; the line is found by its charge.
  const json& line = r["records"][0]["charge_id"] == c1 ? r["records"][0] : r["records"][1];
  EXPECT_EQ(line["customer_name"], "Neri Ada");
  EXPECT_EQ(line["item_code"], "ORM");
  EXPECT_EQ(line["revenue_class"], "ORM");
  EXPECT_EQ(line["vat_rate_bp"], 2200);
  EXPECT_EQ(line["service_from"], day(-9));
  EXPECT_EQ(line["month"], today.substr(0, 7));
  EXPECT_EQ(line["ref"], json({{"id", c1}, {"label", one["number"]}, {"type", "charge"}}));

  json comp = MoneyBody(c.Get(charges + "&basis=competence"), 200);
  EXPECT_EQ(comp["basis"], "competence");
  // Ten of the thirty service days lie in the period, so the first charge gives 10000 net and 2200
  // VAT. The undated one gives its full 5000 and 500.
  EXPECT_EQ(comp["totals"]["net_cents"], 15000);
  EXPECT_EQ(comp["totals"]["vat_cents"], 2700);
  EXPECT_EQ(comp["totals"]["gross_cents"], 17700);
  EXPECT_EQ(comp["filters"], json({{"basis", "competence"}}));
  json by_rate = MoneyBody(c.Get(charges + "&group_by=vat_rate"), 200);
  ASSERT_EQ(by_rate["groups"].size(), 2u);
  EXPECT_EQ(by_rate["groups"][0]["key"], "1000");
  EXPECT_EQ(by_rate["groups"][1]["key"], "2200");
  EXPECT_EQ(by_rate["groups"][1]["totals"]["net_cents"], 30000);
  EXPECT_EQ(MoneyBody(c.Get(charges + "&customer_id=" + store::NewID()), 200)["totals"]["lines"],
            0);
  // Several origins may be given to this report, and neither of these two matches a seeded charge.
  // The receivables report refuses a second origin, as checked below.
  EXPECT_EQ(MoneyBody(c.Get(charges + "&origin=transit&origin=opening_balance"), 200)["totals"]
                     ["lines"],
            0);

  json rc = MoneyBody(c.Get(m + "/reports/revenue-classes" + period + "&lang=en"), 200);
  EXPECT_EQ(rc["basis"], "competence");
  EXPECT_EQ(rc["totals"], json({{"lines", 2}, {"net_cents", 15000}, {"unclassified_cents", 5000}}));
  // A parent includes its children: BERTH has no line of its own and shows ORM's 10000. The shares
  // are 10000 / 15000 = 6667 and 5000 / 15000 = 3333 basis points, so they add up to more than the
  // whole. SRVC has no line left and gets no group.
  ASSERT_EQ(rc["groups"].size(), 3u) << rc.dump();
  EXPECT_EQ(rc["groups"][0]["key"], "BERTH");
  EXPECT_EQ(rc["groups"][0]["net_cents"], 10000);
  EXPECT_EQ(rc["groups"][0]["share_bp"], 6667);
  EXPECT_EQ(rc["groups"][1]["key"], "ORM");
  EXPECT_EQ(rc["groups"][1]["label"], "Moorings");
  EXPECT_EQ(rc["groups"][1]["parent_key"], "BERTH");
  EXPECT_EQ(rc["groups"][1]["share_bp"], 6667);
  EXPECT_EQ(rc["groups"][2]["key"], "unclassified");
  EXPECT_EQ(rc["groups"][2]["net_cents"], 5000);
  EXPECT_EQ(rc["groups"][2]["share_bp"], 3333);
  EXPECT_EQ(rc["records"].size(), 2u);
  EXPECT_EQ(rc["page"]["total_records"], 2);

  const std::string payments = m + "/reports/payments" + period;
  json p = MoneyBody(c.Get(payments), 200);
  EXPECT_EQ(p["section"], "main");
  // Payments are 20000 + 5500 + 4000 = 29500. The refund is a record of its own with a negative
  // amount, which makes four records and 28500 collected.
  EXPECT_EQ(p["totals"], json({{"collected_cents", 28500}, {"count", 4}, {"fees_cents", 0},
                               {"payments_cents", 29500}, {"payouts_cents", 0},
                               {"refunds_cents", -1000}}));
  ASSERT_EQ(p["records"].size(), 4u);
  json by_method = MoneyBody(c.Get(payments + "&group_by=method"), 200);
  ASSERT_EQ(by_method["groups"].size(), 2u);
  EXPECT_EQ(by_method["groups"][0]["key"], "bank_transfer");
  EXPECT_EQ(by_method["groups"][0]["totals"]["collected_cents"], 20000);
  EXPECT_EQ(by_method["groups"][1]["key"], "cash");
  // The refund counts against the method of its payment: 5500 + 4000 - 1000 = 8500.
  EXPECT_EQ(by_method["groups"][1]["totals"]["collected_cents"], 8500);

  const std::string receivables = m + "/reports/receivables" + period;
  json o = MoneyBody(c.Get(receivables), 200);
  EXPECT_EQ(o["section"], "open");
  EXPECT_EQ(o["totals"]["as_of"], today);
  // The settled charge is no longer listed. What remains of the unmatched cash payment does not
  // lower the residual of the open one.
  ASSERT_EQ(o["records"].size(), 1u) << o.dump();
  EXPECT_EQ(o["records"][0]["id"], c1);
  EXPECT_EQ(o["records"][0]["residual_cents"], 16600);
  EXPECT_EQ(o["records"][0]["bucket"], "not_due");
  EXPECT_EQ(o["records"][0]["overdue"], false);
  EXPECT_EQ(o["totals"]["buckets"]["not_due_cents"], 16600);
  json overdue = MoneyBody(c.Get(receivables + "&overdue=true"), 200);
  EXPECT_EQ(overdue["records"], json::array());
  EXPECT_EQ(overdue["totals"]["count"], 0);
  MoneyProblem(c.Get(receivables + "&as_of=" + day(1)), 422, "invalid_period");

  // The competence basis as CSV: 23 columns (origin and states by name, then by code) and the
  // totals under net, VAT and gross.
  e2e::Response csv = c.Get(charges + "&basis=competence&format=csv&lang=it");
  ASSERT_EQ(csv.status, 200) << csv.body;
  // Skips the three bytes of the UTF-8 byte order mark and takes the rest of the first line. The 3
  // is subtracted from the length as well, or the header would run on into the next row.
  std::string head = csv.body.substr(3, csv.body.find("\r\n") - 3);
  EXPECT_EQ(std::count(head.begin(), head.end(), ';'), 22) << head;
  EXPECT_EQ(head.rfind("Data emissione;", 0), 0u) << head;
  EXPECT_NE(csv.body.find("\r\nTotale;;;;;;;;;;;;;;150,00;27,00;177,00;;;;;;\r\n"),
            std::string::npos)
      << csv.body;

  // Refusals.
  const std::pair<std::string, std::string> bad[] = {
      {charges + "&basis=accrual", "basis"},
      {payments + "&method=bitcoin", "method"},
      {payments + "&group_by=week", "group_by"},
      {receivables + "&section=paid", "section"},
      {charges + "&customer_id=" + std::string(37, 'a'), "customer_id"},
      {receivables + "&origin=manual&origin=transit", "origin"},
      {charges + "&origin=bogus", "origin"},
  };
  // The last origin is refused for its unknown name, the pair of origins for being two, though
  // each of them is valid alone.
  for (const auto& [path, field] : bad) {
    SCOPED_TRACE(path);
    MoneyProblem(c.Get(path), 422, "invalid_report_filter", field);
  }
  // Text that is no boolean is a malformed request, answered with 400 and not with the 422 of an
  // unknown filter value.
  EXPECT_EQ(c.Get(receivables + "&overdue=maybe").status, 400);

  e2e::AddMember(server, c.MarinaID(), "office@example.com", "office");
  e2e::Client office(server);
  ASSERT_EQ(office.Login("office@example.com", e2e::kOwnerPassword).status, 200);
  // All four money reports are closed to the office member as a whole; none answers with its
  // amounts hidden.
  for (const std::string& path : {charges, m + "/reports/revenue-classes" + period, payments,
                                  receivables}) {
    MoneyProblem(office.Get(path), 403, "forbidden");
  }
}

// Runs the walk once for each engine in TestKinds, with the engine in the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, MoneyReportsEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
