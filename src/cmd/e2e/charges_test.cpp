// The charge ledger end to end, through the built executable: billing settings saved from
// version 0, a manual charge of two catalogue lines numbered and priced, edited, a second one
// cancelled, a correction refused to a member without the refund right and made by the owner
// (offset against the charge it corrects, named by its id in upper case), and an exported
// charge that takes the accountant's invoice number but no longer any edit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/time.h"
#include "cmd/e2e/harness.h"
#include "domain/auth/password.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Parses without exceptions, so a body that is not JSON shows up first as a status mismatch with
// the body printed, and then as a throw where the caller looks up a key.
json ChargeBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Besides the status and the type, this demands the problem+json content type, so a plain JSON
// error with the right fields would still fail.
void ChargeProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  EXPECT_EQ(json::parse(r.body, nullptr, false).value("type", ""), type) << r.body;
}

// An empty fixture; it exists to carry the store kind to the server.
class ChargeEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// The steps build on each other: charge numbers, versions and list sizes count everything made
// before, so a new charge in the middle changes the numbers expected after it.
TEST_P(ChargeEndToEndTest, LedgerWalk) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  // Used for seeding, for counting rows after refusals and for setting one charge to exported
  // without running an export.
  store::DB& db = server.db();
  Context ctx;
  Time now = store::UTC(std::chrono::system_clock::now());

  // Catalogue items (22 % without VAT in the price, 10 % with it), a customer and an office
  // member who may not issue refunds.
  const std::string rc = store::NewID(), moor = store::NewID(), fuel = store::NewID();
  const std::string customer = store::NewID(), office = store::NewID();
  db.Exec(ctx, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
               "VALUES (?, ?, 'RC1', '{\"it\": \"Servizi\"}', ?, ?)",
          {rc, c.MarinaID(), now, now});
  // The second flag of each row decides how a price is read: MOOR adds 22 % on top of it, FUEL
  // already contains its 10 %.
  db.Exec(ctx, "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
               "price_includes_vat, revenue_class_id, created_at, updated_at) VALUES "
               "(?, ?, 'MOOR', '{\"it\": \"Ormeggio\"}', 'berth_fee', 'night', 2200, ?, ?, ?, ?), "
               "(?, ?, 'FUEL', '{\"it\": \"Carburante\"}', 'berth_fee', 'night', 1000, ?, ?, ?, ?)",
          {moor, c.MarinaID(), false, rc, now, now, fuel, c.MarinaID(), true, rc, now, now});
  db.Exec(ctx, "INSERT INTO customers (id, marina_id, kind, first_name, last_name, fiscal_code, "
               "locale, created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Neri', "
               "'NRIDAA80A01H501U', 'it', ?, ?)",
          {customer, c.MarinaID(), now, now});
  // The member gets the owner's password, hashed as a login expects it, so that the second client
  // can sign in further down.
  db.Exec(ctx, "INSERT INTO users (id, email, password_hash, name, created_at, updated_at) "
               "VALUES (?, 'office@example.com', ?, 'Otto Office', ?, ?)",
          {office, auth::Hasher().Hash(e2e::kOwnerPassword), now, now});
  // A membership names both the organization and the marina, and the test knows only the marina's
  // id.
  std::string org = db.QueryRow(ctx, "SELECT organization_id FROM marinas WHERE id = ?",
                                {c.MarinaID()})->Text(0);
  db.Exec(ctx, "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, "
               "created_at, updated_at) VALUES (?, ?, ?, ?, 'office', ?, ?)",
          {store::NewID(), office, org, c.MarinaID(), now, now});

  // Billing settings: defaults at version 0, the first save from "0", a second one stale.
  json settings = ChargeBody(c.Get(m + "/billing-settings"), 200);
  // Version 0 stands for settings that have not been saved yet, and it is the value the first save
  // must name.
  EXPECT_EQ(settings["version"], 0);
  EXPECT_EQ(settings["fiscal_drivers"], json({"none", "export", "bridge"}));
  // What was read is sent back with changes. The version is taken out because it travels in
  // If-Match, and the driver list goes with it.
  json in = settings;
  in.erase("version");
  in.erase("fiscal_drivers");
  in["default_due_days"] = 15;
  // json::array says outright that this is a list, instead of leaving the library to infer it from
  // nested braces. The entry maps opening balances to an item before the import at the end of the
  // walk.
  in["origin_items"] = json::array({{{"origin_key", "opening_balance"}, {"item_id", moor}}});
  // The number is right but the tag is weak, and If-Match needs a strong one, so it counts as a
  // conflict.
  ChargeProblem(c.Put(m + "/billing-settings", in.dump(), {{"If-Match", "W/\"0\""}}), 412,
                "version_conflict");
  e2e::Response saved = c.Put(m + "/billing-settings", in.dump(), {{"If-Match", "\"0\""}});
  EXPECT_EQ(ChargeBody(saved, 200)["version"], 1);
  EXPECT_EQ(saved.Header("ETag"), "\"1\"");
  // The tag lacks its quotes, and the settings have moved on to version 1 by now.
  ChargeProblem(c.Put(m + "/billing-settings", in.dump(), {{"If-Match", "0"}}), 412,
                "version_conflict");

  // A manual charge of two lines: 2 nights at 50.00 + 22 %, 12.20 of fuel VAT included.
  json create = {{"origin_type", "manual"},
                 {"customer_id", customer},
                 {"description", "Servizi di giugno"},
                 {"lines",
                  {{{"item_id", moor}, {"qty_milli", 2000}, {"unit_cents", 5000}},
                   {{"item_id", fuel}, {"qty_milli", 1000}, {"unit_cents", 1220},
                    {"service_from", "2026-06-01"}, {"service_to", "2026-06-30"}}}}};
  e2e::Response made = c.Post(m + "/charges", create.dump());
  json first = ChargeBody(made, 201);
  // The year in UTC, for the expected charge numbers.
  const std::string year = std::to_string(static_cast<int>(
      std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(
          std::chrono::system_clock::now())).year()));
  EXPECT_EQ(first["number"], "A" + year + "-000001");
  // The first line is 2 × 5000 = 10000 plus 2200 VAT; the second is 1220 with its VAT already
  // inside.
  EXPECT_EQ(first["total_cents"], 12200 + 1220);
  // VAT contained in 1220 at 10 % is 1220 × 10 / 110 = 110.9, rounded to 111.
  EXPECT_EQ(first["vat_cents"], 2200 + 111);
  // One entry for each VAT rate, here 22 % and 10 %.
  EXPECT_EQ(first["vat_summary"].size(), 2u) << first.dump();
  EXPECT_EQ(first["customer"]["display_name"], "Neri Ada");
  EXPECT_EQ(made.Header("ETag"), "\"1\"");
  const std::string id = first["id"];

  // Bad input writes nothing: a zero quantity, an unknown item, a customer elsewhere.
  json zero = create;
  // Each bad body is a copy of the good one with a single field changed, so the refusal can only
  // come from that field.
  zero["lines"][0]["qty_milli"] = 0;
  ChargeProblem(c.Post(m + "/charges", zero.dump()), 400, "validation_failed");
  json unknown = create;
  // A fresh id is well formed but belongs to nothing, hence not found and not a validation error.
  unknown["lines"][0]["item_id"] = store::NewID();
  ChargeProblem(c.Post(m + "/charges", unknown.dump()), 404, "not_found");
  json stranger = create;
  stranger["customer_id"] = store::NewID();
  ChargeProblem(c.Post(m + "/charges", stranger.dump()), 404, "not_found");
  json bad_date = create;
  // The API takes ISO dates; the Italian form is accepted in the imported file further down, not
  // here.
  bad_date["lines"][1]["service_to"] = "30/06/2026";
  ChargeProblem(c.Post(m + "/charges", bad_date.dump()), 400, "bad_request");
  // Counted in the tables themselves: after four refusals there is still one charge and one audit
  // entry, so a refused create leaves neither behind.
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM charges")->Int(0), 1);
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM audit_log WHERE action = 'charge.create'")
                ->Int(0),
            1);

  // A counter sale without a customer is a receipt.
  json sale = {{"origin_type", "counter_sale"},
               {"lines", {{{"item_id", fuel}, {"qty_milli", 1000}, {"unit_cents", 500}}}}};
  json receipt = ChargeBody(c.Post(m + "/charges", sale.dump()), 201);
  EXPECT_EQ(receipt["fiscal_mode"], "receipt");
  // The key is absent altogether, not present with a null.
  EXPECT_FALSE(receipt.contains("customer"));
  // Kept until the next charge is made, to show that receipts and other charges share one number
  // series.
  const std::string receipt_number = receipt["number"];

  // Edit in place: new lines and due date.
  ChargeProblem(c.Patch(m + "/charges/" + id, R"({"description":"x"})"), 428,
                "precondition_required");
  // The lines sent replace the old ones as a set, so the fuel line goes: 3 × 5000 = 15000 plus
  // 3300 VAT gives 18300.
  json patch = {{"due_on", "2026-12-31"},
                {"lines", {{{"item_id", moor}, {"qty_milli", 3000}, {"unit_cents", 5000}}}}};
  json edited = ChargeBody(c.Patch(m + "/charges/" + id, patch.dump(), {{"If-Match", "\"1\""}}),
                           200);
  EXPECT_EQ(edited["total_cents"], 18300);
  EXPECT_EQ(edited["due_on"], "2026-12-31");
  EXPECT_EQ(edited["version"], 2);
  // The same edit sent again still names version 1, which the first one used up.
  ChargeProblem(c.Patch(m + "/charges/" + id, patch.dump(), {{"If-Match", "\"1\""}}), 412,
                "version_conflict");

  // A second charge, cancelled with a reason (a blank one is refused).
  json second = ChargeBody(c.Post(m + "/charges", create.dump()), 201);
  // Number 3 follows the first charge and the receipt; the refused creates in between left no gap.
  EXPECT_EQ(second["number"], "A" + year + "-000003");
  EXPECT_EQ(receipt_number, "A" + year + "-000002");
  const std::string second_id = second["id"];
  // A reason of blanks counts as empty. The refusal leaves the version at 1, which the next
  // request relies on.
  ChargeProblem(c.Post(m + "/charges/" + second_id + "/cancel", R"({"reason":"  "})",
                       {{"If-Match", "\"1\""}}),
                400, "validation_failed");
  json cancelled = ChargeBody(c.Post(m + "/charges/" + second_id + "/cancel",
                                     R"({"reason":"doppio"})", {{"If-Match", "\"1\""}}),
                              200);
  EXPECT_EQ(cancelled["payment_status"], "cancelled");
  // A cancelled charge has nothing left to pay, although its lines had a total.
  EXPECT_EQ(cancelled["residual_cents"], 0);

  // The first charge still edits in place; once exported it is corrected by adjustment.
  json minus = {{"mode", "delta"},
                {"reason", "sconto"},
                {"lines", {{{"item_id", moor}, {"qty_milli", -1000}, {"unit_cents", 410}}}}};
  // The charge has not been exported yet, so it must be changed by an edit and an adjustment is
  // refused.
  ChargeProblem(c.Post(m + "/charges/" + id + "/adjust", minus.dump(), {{"If-Match", "\"2\""}}),
                409, "use_edit");
  // Set directly in the table, which leaves the version at 2, so the tags sent below still match.
  db.Exec(ctx, "UPDATE charges SET invoicing_status = 'exported', exported_at = ? WHERE id = ?",
          {now, id});
  e2e::Client o(server);
  ASSERT_EQ(o.Login("office@example.com", e2e::kOwnerPassword).status, 200);
  // Body and version are the ones the owner sends next with success, so the member's role is what
  // refuses this.
  ChargeProblem(o.Post(m + "/charges/" + id + "/adjust", minus.dump(), {{"If-Match", "\"2\""}}),
                403, "forbidden");
  std::string upper = id;
  // The cast to unsigned char is needed because toupper is undefined for negative values of char.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  e2e::Response adjusted =
      c.Post(m + "/charges/" + upper + "/adjust", minus.dump(), {{"If-Match", "\"2\""}});
  json adj = ChargeBody(adjusted, 201);
  // The answer is a set of adjustments and not one versioned charge, so it carries no tag.
  EXPECT_EQ(adjusted.Header("ETag"), "");
  ASSERT_EQ(adj["adjustments"].size(), 1u) << adj.dump();
  // One unit less at 410 is -410 net; 22 % of that is -90.2, rounded to -90, which makes -500.
  EXPECT_EQ(adj["adjustments"][0]["total_cents"], -500);
  // The id comes back in its stored lower case, not as it was typed in the path.
  EXPECT_EQ(adj["adjustments"][0]["corrects_charge"]["id"], id);
  json corrected = ChargeBody(c.Get(m + "/charges/" + id), 200);
  // The correction is set off against the charge itself, so 500 of the 18300 count as credited and
  // 17800 stay open.
  EXPECT_EQ(corrected["credited_cents"], 500);
  EXPECT_EQ(corrected["residual_cents"], 18300 - 500);
  EXPECT_EQ(corrected["offsets"].size(), 1u);

  // The accountant's invoice number; the lines are frozen now, the due date is not.
  json invoiced = ChargeBody(
      c.Put(m + "/charges/" + id + "/invoice", R"({"number":"FT-12","date":"2026-07-01"})"), 200);
  EXPECT_EQ(invoiced["invoicing_status"], "invoiced");
  EXPECT_EQ(invoiced["external_invoice_number"], "FT-12");
  // The adjustment and the invoice may have moved the version, so it is taken from the latest
  // answer. With an old one the edit would fail as a version conflict and not show that the lines
  // are frozen.
  std::string v = std::to_string(invoiced["version"].get<int64_t>());
  ChargeProblem(c.Patch(m + "/charges/" + id, patch.dump(), {{"If-Match", "\"" + v + "\""}}), 409,
                "charge_immutable");
  ChargeProblem(c.Put(m + "/charges/" + second_id + "/invoice",
                      R"({"number":"FT-13","date":"2026-07-01"})"),
                409, "charge_cancelled");

  // Lists: newest first, by number prefix, and no overdue charge yet.
  json page = ChargeBody(c.Get(m + "/charges"), 200);
  // The first charge, the receipt, the cancelled charge and the adjustment.
  ASSERT_EQ(page["items"].size(), 4u);
  EXPECT_TRUE(page["next_cursor"].is_null());
  EXPECT_FALSE(page["items"][0].contains("lines"));
  // The encoded blank before the number must be ignored by the search.
  json found = ChargeBody(c.Get(m + "/charges?q=%20" + first["number"].get<std::string>()), 200);
  EXPECT_EQ(found["items"].size(), 1u);
  json overdue = ChargeBody(c.Get(m + "/charges?overdue=true"), 200);
  EXPECT_EQ(overdue["items"].size(), 0u);
  ChargeProblem(c.Get(m + "/charges?issued_from=01-01-2026"), 400, "bad_request");
  ChargeProblem(c.Get(m + "/charges/" + store::NewID()), 404, "not_found");

  // Opening balances: a dry run, the apply, the list, one undo and no second one.
  const std::string file = Base64Encode(
      "cf;importo;scadenza;rif\nnridaa80a01h501u;1.220,00;05/03/2026;FT-2025-9\nXX;5;;\n",
      kBase64Std);
  // Columns in the mapping count from 0. The file has one good row, with the fiscal code in lower
  // case and Italian amount and date, and one whose code belongs to nobody.
  json import = {{"format", "csv"},
                 {"file_base64", file},
                 {"delimiter", "semicolon"},
                 {"has_header", true},
                 {"dry_run", true},
                 {"mapping",
                  {{"customer_match", "fiscal_code"}, {"customer_column", 0},
                   {"amount_column", 1}, {"due_on_column", 2}, {"reference_column", 3}}}};
  json dry = ChargeBody(c.Post(m + "/opening-balances/import", import.dump()), 200);
  EXPECT_EQ(dry["status"], "dry_run");
  EXPECT_EQ(dry["valid_rows"], 1);
  // Rows count from 1 with the header included: header 1, the good row 2, the unknown customer 3.
  EXPECT_EQ(dry["issues"], json::parse(R"([{"code":"unknown_customer","row":3}])"));
  // Percent signs are outside the base64 alphabet, so the file fails before any row could be read.
  json not_base64 = import;
  not_base64["file_base64"] = "%%%";
  ChargeProblem(c.Post(m + "/opening-balances/import", not_base64.dump()), 400,
                "validation_failed");
  import["dry_run"] = false;
  e2e::Response applied_answer = c.Post(m + "/opening-balances/import", import.dump());
  json applied = ChargeBody(applied_answer, 200);
  EXPECT_EQ(applied["status"], "applied");
  // The good row is applied although the other one has an issue.
  EXPECT_EQ(applied["charge_count"], 1);
  EXPECT_EQ(applied_answer.Header("ETag"), "\"1\"");
  json opening = ChargeBody(c.Get(m + "/charges?origin_type=opening_balance"), 200);
  ASSERT_EQ(opening["items"].size(), 1u);
  // The reference column becomes the external invoice number, and the charge starts out as
  // invoiced, so it does not wait for an export.
  EXPECT_EQ(opening["items"][0]["external_invoice_number"], "FT-2025-9");
  EXPECT_EQ(opening["items"][0]["invoicing_status"], "invoiced");
  json imports = ChargeBody(c.Get(m + "/opening-balances/imports"), 200);
  // The dry run is kept in the list beside the applied import; the refused file is not.
  EXPECT_EQ(imports["items"].size(), 2u);
  const std::string undo = m + "/opening-balances/imports/" + applied["id"].get<std::string>() +
                           "/undo";
  json undone = ChargeBody(c.Post(undo, "", {{"If-Match", "\"1\""}}), 200);
  EXPECT_EQ(undone["status"], "undone");
  EXPECT_EQ(undone["version"], 2);
  // The version sent is the current one, so the refusal comes from the import's state and not from
  // a conflict.
  ChargeProblem(c.Post(undo, "", {{"If-Match", "\"2\""}}), 409, "import_not_undoable");

  EXPECT_TRUE(server.Stop()) << server.Log();
}

// The walk runs once for each store kind that TestKinds lists.
INSTANTIATE_TEST_SUITE_P(Engines, ChargeEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
