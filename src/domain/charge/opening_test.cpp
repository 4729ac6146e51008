/*
 * Checks the amount and date parsers against literal tables, then takes one opening-balance CSV
 * through dry run, refused apply, apply and undo on a test database. The fixture seeds customers
 * whose fiscal codes make a match unique, ambiguous or missing, and reuses one CSV so that the dry
 * run and the apply see the same rows. The order of steps matters, because the import counts and
 * versions expected later come from the calls made earlier.
 */
#include <gtest/gtest.h>

#include "base/base64.h"
#include "domain/auth/errors.h"
#include "domain/charge/charge_fixture_test.h"

namespace vorlo::charge {
namespace {

TEST(ParseEurosTest, WrittenAmounts) {
  // A lone dot or comma is a decimal mark, so "1.234" is 1.234 euros and gives 123 cents. When
  // both appear, the last one is the decimal mark and the other groups thousands. Half cents go to
  // the even neighbour: 1.5 gives 2, 2.5 gives 2 and 0.5 gives 0.
  struct Case {
    const char* text;
    std::optional<int64_t> cents;
  } cases[] = {
      {"1.234,56", 123456},   {"1,234.56", 123456},  {"\xE2\x82\xAC 1 234,56", 123456},
      {"1.234.567,89", 123456789}, {"-12,5", -1250}, {"+7", 700},
      {"12,", 1200},          {",5", 50},            {"12.345", 1234},
      {"0,015", 2},           {"0,025", 2},          {"-0,015", -2},
      {"0,005", 0},           {"1.234", 123},        {"1,5E+3", 150000},
      {"1/4", 25},            {"1\xC2\xA0" "000", 100000}, {"0x10", 1600},
      {"", std::nullopt},     {"abc", std::nullopt}, {"1.234.567", std::nullopt},
      {"1,234,567", std::nullopt}, {"12 \xE2\x82\xAC", std::nullopt},
      {"EUR 12", std::nullopt}, {"(12,00)", std::nullopt}, {"12-", std::nullopt},
      {"-\xE2\x82\xAC" "3", std::nullopt}, {"1/0", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseEuros(c.text), c.cents) << c.text;
}

// Slashed and dotted dates are read day first, so 5/3/2025 is 5 March. Surrounding blanks are
// dropped, while a two-digit year, trailing characters or a day that does not exist refuse the
// text.
TEST(ParseInvoiceDateTest, Forms) {
  EXPECT_EQ(ParseInvoiceDate("2025-03-05")->String(), "2025-03-05");
  EXPECT_EQ(ParseInvoiceDate("5/3/2025")->String(), "2025-03-05");
  EXPECT_EQ(ParseInvoiceDate(" 05.03.2025 ")->String(), "2025-03-05");
  for (const char* bad : {"", "31/02/2025", "5/3/25", "2025-3-5x", "3 2025"}) {
    EXPECT_FALSE(ParseInvoiceDate(bad).has_value()) << bad;
  }
}

class OpeningBalanceTest : public testing::ChargeDBTest {
 protected:
  void SetUp() override {
    ChargeDBTest::SetUp();
    // Two customers share the code TWIN, so a row naming it cannot be settled on one of them.
    for (auto [id, code] : {std::pair{&ada_, "NRIDAA80A01H501U"}, {&bea_, "BEA"}, {&twin_, "TWIN"},
                            {&twin2_, "TWIN"}}) {
      *id = store::NewID();
      db().Exec(ctx_, "INSERT INTO customers (id, marina_id, kind, first_name, last_name, "
                      "fiscal_code, created_at, updated_at) VALUES (?, ?, 'person', 'A', 'B', ?, "
                      "?, ?)",
                {*id, marina_.ID(), std::string(code), now_, now_});
    }
    // The item exists but is not yet tied to the opening_balance origin; the test does that
    // halfway, after checking the refusal.
    item_ = AddItem(marina_, "OPEN");
  }

  OpeningInput File(std::string csv, bool dry_run) {
    OpeningInput in;
    in.format = "csv";
    in.file_base64 = Base64Encode(csv, kBase64Std);
    in.delimiter = "semicolon";
    in.has_header = true;
    // Columns count from zero. With the reference column at -1, the applied charge carries
    // SALDO-APERTURA as its invoice number.
    in.mapping = {.customer_match = "fiscal_code", .customer_column = 0, .amount_column = 1,
                  .due_on_column = 2, .description_column = 3, .reference_column = -1};
    in.dry_run = dry_run;
    return in;
  }

  std::string ada_, bea_, twin_, twin2_, item_;
};
VORLO_DB_SUITE(OpeningBalanceTest);

TEST_P(OpeningBalanceTest, DryRunApplyAndUndo) {
  // The first data row is the valid one: its lower-case code must still find the customer, and its
  // 400-character description must be cut. Each later row fails for a different reason.
  const std::string csv =
      "cf;importo;scadenza;descrizione\n"
      "nridaa80a01h501u;1.220,00;5/3/2025;" + std::string(400, 'x') + "\n"
      "BEA;abc;2025-03-05;\n"
      "TWIN;10;2025-03-05;\n"
      "NOBODY;10;2025-03-05;\n"
      "BEA;0;2025-03-05;\n"
      "BEA;10;;\n";
  store::ChargeImport dry = svc_->ImportOpeningBalances(ctx_, owner_, marina_.ID(), File(csv, true));
  EXPECT_EQ(dry.status, "dry_run");
  OpeningReport r = ReportOfImport(dry);
  EXPECT_EQ(r.valid_rows, 1);
  EXPECT_EQ(r.total_cents, 122000);
  std::vector<std::string> codes;
  // Row numbers count the header as row 1, so the second data row is reported as 3.
  for (const OpeningIssue& i : r.issues) codes.push_back(std::to_string(i.row) + ":" + i.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"3:invalid_amount", "4:ambiguous_customer",
                                             "5:unknown_customer", "6:zero_amount",
                                             "7:invalid_date"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charges"), 0);

  ExpectErr([&] { svc_->ImportOpeningBalances(ctx_, owner_, marina_.ID(), File(csv, false)); },
            kErrBillingItemMissing);
  // The single import is the record left by the dry run.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charge_imports"), 1) << "nothing of the refused apply";
  // Ties the item to the origin, which is what the refused apply lacked.
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    store::ReplaceOriginItems(c, tx, marina_, {{"opening_balance", item_}}, now_);
  });
  store::ChargeImport applied =
      svc_->ImportOpeningBalances(ctx_, owner_, marina_.ID(), File(csv, false));
  // Rows with issues do not block an apply; they are left out and the valid row still becomes a
  // charge.
  EXPECT_EQ(applied.charge_count, 1);
  std::vector<store::Charge> made = store::ChargesOfImport(ctx_, db(), marina_, applied.id);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].customer_id, ada_);
  EXPECT_EQ(made[0].total_cents, 122000);
  EXPECT_EQ(made[0].invoicing_status, "invoiced");
  EXPECT_EQ(made[0].external_invoice_number, "SALDO-APERTURA");
  EXPECT_EQ(made[0].description, "Saldo di apertura SALDO-APERTURA");
  EXPECT_EQ(made[0].due_on.String(), "2025-03-05");
  auto lines = store::ChargeLinesOf(ctx_, db(), marina_, {made[0].id});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].description, std::string(300, 'x'));
  // The amount in the file is gross. At 2200 basis points the net is 122000 * 10000 / 12200 =
  // 100000.
  EXPECT_EQ(lines[0].net_cents, 100000);

  // The import is still at version 1, so a caller holding 2 is refused before the real undo.
  ExpectErr([&] { svc_->UndoOpeningBalances(ctx_, owner_, marina_.ID(), applied.id, 2); },
            kErrVersionMismatch);
  store::ChargeImport undone = svc_->UndoOpeningBalances(ctx_, owner_, marina_.ID(), applied.id, 1);
  EXPECT_EQ(undone.status, "undone");
  // Undo keeps the charge row and marks it cancelled, so it can still be read by id.
  EXPECT_EQ(store::GetCharge(ctx_, db(), marina_, made[0].id).payment_status, "cancelled");
  ExpectErr([&] { svc_->UndoOpeningBalances(ctx_, owner_, marina_.ID(), applied.id, 2); },
            kErrImportNotUndoable);

  EXPECT_EQ(Refusal([&] {
              OpeningInput in = File(csv, true);
              in.file_base64 = "not base64!";
              svc_->ImportOpeningBalances(ctx_, owner_, marina_.ID(), in);
            }),
            "file_base64:invalid");
  EXPECT_EQ(Refusal([&] {
              OpeningInput in = File(csv, true);
              in.mapping.customer_match = "email";
              svc_->ImportOpeningBalances(ctx_, owner_, marina_.ID(), in);
            }),
            "mapping.customer_match:invalid");
  ImportPage page = svc_->ListOpeningImports(ctx_, owner_, marina_.ID(), "", 0);
  // The dry run and the applied import are listed; the refused calls added nothing, and a limit of
  // 0 still returns rows.
  EXPECT_EQ(page.imports.size(), 2u);
}

}  // namespace
}  // namespace vorlo::charge
