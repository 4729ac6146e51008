// Registry imports, the customer page and export, and deadline policies end to end, through the
// built executable: a CSV of customers with their boats checked (one row bad), applied, listed,
// one customer shown and exported, the import undone; then a reminder policy set and a vessel
// document's expiry seen as a deadline under it.
#include <gtest/gtest.h>

#include <fmt/chrono.h>
#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// As with the quotes, the parameter is the store kind and there is no shared state; the single
// test starts its own server, so its exact counts hold.
class Registry3EndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(Registry3EndToEndTest, OfficeImportsExportsAndWatchesDeadlines) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();

  // Fields are separated by semicolons and the first line is the header. Blu has no fiscal code
  // and still counts as valid, so that column may be empty.
  const std::string good =
      "kind;last_name;fiscal_code;vessel_name;vessel_registration;vessel_loa_cm;vessel_beam_cm\n"
      "person;Rossi;RSSMRA85T10A562S;Aurora;GE 1;1200;400\n"
      "person;Neri;NRENRE80A01D969M;Libeccio;GE 2;900;300\n"
      "person;Blu;;Maestrale;GE 3;1000;320\n";
  // The length "abc" is not a number, and it is the only fault in the row, so the report must name
  // just that field.
  const std::string bad_row = "person;Gialli;;Scirocco;GE 4;abc;300\n";
  // The mapping goes by column position from 0, not by header text: vessel_loa_cm is 5, which is
  // 1200 in Rossi's row. Dry run and apply share it, so what was checked is what gets applied.
  // Moving a column in the CSV means changing its number here.
  auto Import = [&](const std::string& csv, bool dry_run) {
    json body = {{"entity", "customers_vessels"},
                 {"csv", csv},
                 {"has_header", true},
                 {"dry_run", dry_run},
                 {"mapping",
                  {{"kind", 0},
                   {"last_name", 1},
                   {"fiscal_code", 2},
                   {"vessel_name", 3},
                   {"vessel_registration", 4},
                   {"vessel_loa_cm", 5},
                   {"vessel_beam_cm", 6}}}};
    return c.Post(m + "/imports", body.dump());
  };

  // The dry run names the bad row; the apply of the good rows creates them.
  e2e::Response dry = Import(good + bad_row, true);
  ASSERT_EQ(dry.status, 200) << dry.body;
  json report = json::parse(dry.body);
  // The header is not counted among the rows, but it is in row numbers: the bad line is the fourth
  // of data and is reported as row 5.
  EXPECT_EQ(report["rows"], 4);
  EXPECT_EQ(report["valid"], 3);
  EXPECT_EQ(report["rejected"],
            json::parse(R"([{"code":"invalid","field":"vessel_loa_cm","row":5}])"));
  e2e::Response applied = Import(good, false);
  ASSERT_EQ(applied.status, 200) << applied.body;
  report = json::parse(applied.body);
  // Counts start from an empty registry, so this also shows that the dry run created nothing.
  EXPECT_EQ(report["created"], json::parse(R"({"customer":3,"vessel":3})"));
  const std::string run = m + "/imports/" + report["run_id"].get<std::string>();

  json customers = json::parse(c.Get(m + "/customers").body)["items"];
  ASSERT_EQ(customers.size(), 3u);
  std::string rossi;
  // Looks the customer up by name, so the order of the list does not matter. If no name matches,
  // the id stays empty and the test stops below.
  for (const json& s : customers) {
    if (s["display_name"].get<std::string>().find("Rossi") != std::string::npos) rossi = s["id"];
  }
  ASSERT_FALSE(rossi.empty());

  e2e::Response ov = c.Get(m + "/customers/" + rossi + "/overview");
  ASSERT_EQ(ov.status, 200) << ov.body;
  EXPECT_EQ(ov.Header("ETag"), "\"1\"");
  json overview = json::parse(ov.body);
  ASSERT_EQ(overview["vessels"].size(), 1u);
  EXPECT_EQ(overview["vessels"][0]["vessel"]["name"], "Aurora");
  // Shares are in thousandths, so 1000 is the whole boat. The CSV has no share column; the import
  // made the customer sole owner.
  EXPECT_EQ(overview["vessels"][0]["share_millis"], 1000);

  e2e::Response ex = c.Get(m + "/customers/" + rossi + "/export");
  ASSERT_EQ(ex.status, 200) << ex.body;
  EXPECT_EQ(ex.Header("Content-Disposition"),
            "attachment; filename=\"customer-" + rossi + ".json\"");
  EXPECT_EQ(ex.Header("Cache-Control"), "no-store");
  json file = json::parse(ex.body);
  EXPECT_EQ(file["format"], "vorlo-customer/1");
  EXPECT_EQ(file["customer"]["fiscal_code"], "RSSMRA85T10A562S");
  ASSERT_EQ(file["vessels"].size(), 1u);
  EXPECT_EQ(file["vessels"][0]["registration"], "GE 1");
  // The JSON library keeps object keys sorted and dumps without spaces, so equal text means the
  // export was already sorted and compact.
  EXPECT_EQ(ex.body, file.dump()) << "keys in byte order at every level";
  // Reading the export leaves a trace: an entry in the audit log under the customer's id.
  json audit = json::parse(c.Get(m + "/audit-log?entity_id=" + rossi).body);
  EXPECT_NE(audit.dump().find("customer.export"), std::string::npos) << audit.dump();

  // The untouched import goes back whole.
  e2e::Response undone = c.Post(run + "/undo", "", {{"If-Match", "1"}});
  ASSERT_EQ(undone.status, 200) << undone.body;
  EXPECT_EQ(json::parse(undone.body)["status"], "undone");
  EXPECT_EQ(json::parse(c.Get(m + "/customers").body)["items"].size(), 0u);
  // The undo raised the run's version from 1 to 2. Sending 2 passes the version check, so the 409
  // comes from the run being undone already.
  EXPECT_EQ(c.Post(run + "/undo", "", {{"If-Match", "2"}}).status, 409);

  // A policy of 30 days by customer e-mail; an insurance expiring in 20 days is due soon.
  e2e::Response policy = c.Put(
      m + "/deadline-policies",
      R"({"items":[{"kind":"insurance","lead_days":[30],"channels":["customer_email"]}]})");
  ASSERT_EQ(policy.status, 200) << policy.body;
  // One policy was sent but insurance is found at index 4, so the answer lists other kinds too.
  // The check depends on that order.
  EXPECT_EQ(json::parse(policy.body)["items"][4],
            json::parse(R"({"channels":["customer_email"],"kind":"insurance","lead_days":[30]})"));
  e2e::Response owner = c.Post(
      m + "/customers",
      R"({"kind":"person","last_name":"Verdi","emails":[{"label":"casa","value":"verdi@example.org"}]})");
  ASSERT_EQ(owner.status, 201) << owner.body;
  const std::string verdi = json::parse(owner.body)["customer"]["id"];
  e2e::Response boat = c.Post(
      m + "/vessels",
      R"({"name":"Stella","hull_type":"monohull_sail","loa_cm":1100,"beam_cm":380,)"
      R"("parties":[{"customer_id":")" + verdi + R"(","role":"owner","share_millis":1000}]})");
  ASSERT_EQ(boat.status, 201) << boat.body;
  const std::string stella = json::parse(boat.body)["id"];
  json listed = json::parse(c.Get(m + "/deadlines").body);
  // The boat alone raises no deadline, so the one seen later can only come from the document.
  ASSERT_EQ(listed["items"].size(), 0u) << listed.dump();
  // The server's clock is the real one: 20 days from today, in UTC, is inside the 30.
  auto day = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) +
             std::chrono::days(20);
  // Written as year, month and day: 2026-03-15 plus 20 days gives 2026-04-04.
  std::string expires = fmt::format("{:%Y-%m-%d}", std::chrono::sys_days(day));
  e2e::Response doc = c.Post(m + "/documents",
                             R"({"owner_type":"vessel","vessel_id":")" + stella +
                                 R"(","type":"insurance_policy","expires_on":")" + expires +
                                 R"("})");
  ASSERT_EQ(doc.status, 201) << doc.body;
  listed = json::parse(c.Get(m + "/deadlines").body);
  ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["items"][0]["kind"], "insurance");
  EXPECT_EQ(listed["items"][0]["urgency"], "due_soon");
  EXPECT_EQ(listed["items"][0]["vessel"]["id"], stella);
  const std::string deadline = listed["items"][0]["id"];
  // The version is dumped as a bare number, without the quotes of an entity tag; the server takes
  // this form as well. Once done, the deadline leaves the default list.
  e2e::Response closed = c.Patch(m + "/deadlines/" + deadline, R"({"status":"done"})",
                                 {{"If-Match", listed["items"][0]["version"].dump()}});
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(json::parse(c.Get(m + "/deadlines").body)["items"].size(), 0u);

  // Comes last because no request can follow it. The log is printed if the server does not stop as
  // expected.
  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, Registry3EndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
