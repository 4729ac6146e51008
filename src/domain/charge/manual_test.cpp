/*
 * Exercises line pricing, rule lookup, manual charge creation and description texts against a real
 * database. The fixture inserts one customer and two items, one priced without VAT and one with
 * VAT included. Its helpers run the service inside a transaction, and refusal tests compare the
 * text returned by Refusal with an expected message. Several tests change the marina's locale or
 * add price lists with direct SQL, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <functional>

#include "domain/auth/errors.h"
#include "domain/charge/charge_fixture_test.h"
#include "pricing/errors.h"
#include "store/db/errors.h"

namespace vorlo::charge {
namespace {

// Holds the ids of the seeded rows and wraps the Tx methods of the service, which need a runner,
// so that a test can call them in one line.
class ManualChargeTest : public testing::ChargeDBTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, because the inserts below already use its database, marina and
    // time.
    ChargeDBTest::SetUp();
    customer_ = store::NewID();
    db().Exec(ctx_, "INSERT INTO customers (id, marina_id, kind, first_name, last_name, "
                    "fiscal_code, created_at, updated_at) VALUES (?, ?, 'person', 'Ada', "
                    "'Neri', 'NRE', ?, ?)",
              {customer_, marina_.ID(), now_, now_});
    item_ = AddItem(marina_, "MOOR");  // 22 %, price without VAT
    gross_item_ = AddItem(marina_, "SHOP");
    // This second item takes the branch where the gross is fixed and the net is derived from it.
    db().Exec(ctx_, "UPDATE items SET price_includes_vat = ? WHERE id = ?", {true, gross_item_});
  }

  // An active list valid around the fixture's day with base rules of the item.
  void AddRules(std::string_view item,
                std::vector<std::tuple<int64_t, int64_t, std::string>> rules) {
    // Each tuple is a sequence, a priority and a JSON body. The list is inserted as a draft and
    // switched to active only after its rules are in place.
    std::string list = store::NewID();
    db().Exec(ctx_, fmt::format("INSERT INTO price_lists (id, marina_id, code, name, status, "
                                "valid_from, valid_to, created_at, updated_at) VALUES (?, ?, ?, "
                                "'{{\"it\":\"L\"}}', 'draft', ?, ?, ?, ?)"),
              {list, marina_.ID(), "L" + std::to_string(++lists_), calendar::Parse("2025-01-01"),
               calendar::Parse("2025-12-31"), now_, now_});
    for (const auto& [seq, priority, body] : rules) {
      // The body replaces the '{}' placeholder through fmt, so it becomes part of the SQL text and
      // must not contain a single quote.
      db().Exec(ctx_, fmt::format("INSERT INTO price_rules (id, marina_id, price_list_id, seq, "
                                  "stage, name, item_id, priority, body, created_at, updated_at) "
                                  "VALUES (?, ?, ?, ?, 'base', 'R', ?, ?, '{}', ?, ?)", body),
                {store::NewID(), marina_.ID(), list, seq, std::string(item), priority, now_,
                 now_});
    }
    db().Exec(ctx_, "UPDATE price_lists SET status = 'active', content_sha256 = 'x' WHERE id = ?",
              {list});
  }

  // Passing std::nullopt as the unit makes PriceLines look the price up in the rules; a number,
  // even 0, is used as given.
  ItemLine Line(std::string item, int64_t qty, std::optional<int64_t> unit,
                int64_t discount = 0) {
    return ItemLine{.item_id = std::move(item), .qty = qty, .unit = unit, .discount = discount};
  }

  std::vector<LineInput> Price(std::vector<ItemLine> lines, bool allow_negative = false) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->PriceLines(c, tx, marina_, lines, allow_negative);
    });
  }

  // Takes the input by value, so a test can change its own copy and call again.
  store::Charge Manual(ManualInput in) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->CreateManualTx(c, tx, marina_, owner_.Actor(), in);
    });
  }

  std::string customer_, item_, gross_item_;
  int lists_ = 0;
};
VORLO_DB_SUITE(ManualChargeTest);

TEST_P(ManualChargeTest, PricesLinesAsTheWorkedExamples) {
  // In order: a fractional quantity, a VAT-inclusive price that divides evenly, one that needs
  // rounding, a line discount and a zero price.
  std::vector<LineInput> got = Price({Line(item_, 1500, 1000), Line(gross_item_, 1000, 12200),
                                      Line(gross_item_, 1000, 100), Line(item_, 2000, 500, 200),
                                      Line(item_, 1000, 0)});
  ASSERT_EQ(got.size(), 5u);
  auto nvg = [](const LineInput& l) { return std::tuple(l.net, l.vat, l.gross); };
  // 1.5 units at 1000 cents give a net of 1500; 22 % of that is 330.
  EXPECT_EQ(nvg(got[0]), std::tuple(1500, 330, 1830));
  EXPECT_EQ(nvg(got[1]), std::tuple(10000, 2200, 12200));
  // 100 * 10000 / 12200 is 81.97, rounded to 82, and the VAT is the remaining 18.
  EXPECT_EQ(nvg(got[2]), std::tuple(82, 18, 100));
  // 2 units at 500 cents make 1000, less the discount of 200 for the whole line.
  EXPECT_EQ(got[3].net, 800);
  EXPECT_EQ(nvg(got[4]), std::tuple(0, 0, 0)) << "a price of 0 is a line";
  EXPECT_EQ(got[0].description, "Ormeggio") << "the item's name in the marina's language";
  EXPECT_EQ(got[0].revenue_class_code, "MOOR");
  EXPECT_EQ(got[0].item_code, "MOOR");
  EXPECT_EQ(got[0].vat_rate_bp, 2200);
  EXPECT_TRUE(got[1].price_includes_vat);
  // No plan key is set by PriceLines; ChargedOf, tested further down, leaves out lines without
  // one.
  EXPECT_TRUE(got[0].plan_key.empty());

  db().Exec(ctx_, "UPDATE marinas SET default_locale = 'en-GB' WHERE id = ?", {marina_.ID()});
  ItemLine spaces = Line(item_, 1000, 100);
  // A description of blanks is trimmed to nothing, so the item name is used, now in English after
  // the locale change above.
  spaces.description = "   ";
  EXPECT_EQ(Price({spaces})[0].description, "Mooring");
  EXPECT_EQ(RevenueClassCode(ctx_, db(), marina_, store::NewID()), "") << "a class since gone";
  EXPECT_EQ(RevenueClassCode(ctx_, db(), marina_, ""), "");
}

TEST_P(ManualChargeTest, LineRefusals) {
  // An item that exists but belongs to the other marina must look the same as a missing one.
  std::string foreign = AddItem(other_, "MOOR");
  struct Case {
    const char* name;
    std::vector<ItemLine> lines;
    bool allow_negative;
    const char* want;
  };
  // One more than the limit; the accepted count of exactly 200 is checked after the table.
  std::vector<ItemLine> many(201, Line(item_, 1000, 100));
  const Case cases[] = {
      {"no lines", {}, false, "lines:count"},
      {"201 lines", many, false, "lines:count"},
      {"foreign item", {Line(foreign, 1000, 100)}, false, "auth: not found"},
      {"qty 0", {Line(item_, 0, 100)}, false, "lines.qty_milli:invalid"},
      {"qty 0 even negative allowed", {Line(item_, 0, 100)}, true, "lines.qty_milli:invalid"},
      {"negative qty", {Line(item_, -1000, 100)}, false, "lines.qty_milli:invalid"},
      {"negative unit", {Line(item_, 1000, -100)}, false, "lines.unit_cents:invalid"},
      {"negative discount", {Line(item_, 1000, 100, -1)}, false, "lines.unit_cents:invalid"},
      {"discount over amount", {Line(item_, 1000, 100, 101)}, false,
       "lines.discount_cents:invalid"},
      {"overflow", {Line(item_, 1000000, INT64_MAX / 10)}, false, "lines.unit_cents:overflow"},
      {"no price", {Line(item_, 1000, std::nullopt)}, false,
       "pricing: no price for item " },
  };
  for (const Case& c : cases) {
    std::string got = Refusal([&] { Price(c.lines, c.allow_negative); });
    // Only the start of the message is compared, because the text for a missing price goes on with
    // details that vary from run to run.
    EXPECT_EQ(got.substr(0, std::string_view(c.want).size()), c.want) << c.name;
  }
  std::vector<ItemLine> two_hundred(200, Line(item_, 1000, 100));
  EXPECT_EQ(Price(two_hundred).size(), 200u);
  // The discount exceeds the amount by one cent, which the table refuses; with negatives allowed
  // it gives 100 - 101 = -1.
  std::vector<LineInput> neg = Price({Line(item_, 1000, 100, 101)}, true);
  EXPECT_EQ(neg[0].net, -1);
  // The table above compares message text; this part checks that the typed error keeps the reason
  // and the item id.
  try {
    Price({Line(item_, 1000, std::nullopt)});
  } catch (const Error& e) {
    auto* p = errors::As<pricing::NoPriceError>(e);
    ASSERT_NE(p, nullptr) << e.what();
    EXPECT_EQ(p->reason, "no_rule");
    EXPECT_EQ(p->item_id, item_);
  }
}

TEST_P(ManualChargeTest, ItemPriceFromTheFirstRuleWithAPrice) {
  // Rule 3 has the highest priority but no price, so it is passed over. Rules 1 and 2 tie at
  // priority 5 and the higher sequence wins with 1700; rule 4 is last in spite of its higher
  // price.
  AddRules(item_, {{1, 5, "{\"unit_cents\": 1500}"},
                   {2, 5, "{\"unit_cents\": 1700}"},
                   {3, 9, "{\"stage\": \"base\"}"},
                   {4, 1, "{\"unit_cents\": 9900}"}});
  // A rule may give amount_cents instead of unit_cents. Two units at 4000 make 8000, which is the
  // gross because this item's price includes VAT.
  AddRules(gross_item_, {{1, 0, "{\"amount_cents\": 4000}"}});
  calendar::Date day = calendar::Parse("2025-06-15");
  int64_t p = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return svc_->ItemPrice(c, tx, marina_, item_, day);
  });
  EXPECT_EQ(p, 1700) << "highest priority, then the higher sequence; a rule without price skipped";
  EXPECT_EQ(Price({Line(gross_item_, 2000, std::nullopt)})[0].gross, 8000);
  // The list ends on 2025-12-31, so the next day has no price. Calling rfind with position 0 tests
  // for a prefix.
  EXPECT_EQ(Refusal([&] {
              db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
                return svc_->ItemPrice(c, tx, marina_, item_, calendar::Parse("2026-01-01"));
              });
            }).rfind("pricing: no price", 0),
            0u);
}

TEST_P(ManualChargeTest, CreatesManualChargesAndCounterSales) {
  // The net of 1000 plus 22 % VAT gives the total of 1220. The blanks around the description are
  // there to show that it is trimmed.
  ManualInput in{.origin_type = "manual", .customer_id = customer_,
                 .description = "  Varie  ", .lines = {Line(item_, 1000, 1000)}};
  store::Charge c = Manual(in);
  EXPECT_EQ(c.description, "Varie");
  EXPECT_EQ(c.total_cents, 1220);
  // A manual charge has no outside source, so it is its own origin.
  EXPECT_EQ(c.origin_id, c.id);
  EXPECT_EQ(c.issued_on, calendar::Parse("2025-06-15"));

  ManualInput sale{.origin_type = "counter_sale", .fiscal_mode = "receipt",
                   .lines = {Line(gross_item_, 1000, 500)}};
  // A counter sale on a receipt may stay without a customer; the same sale as an invoice is
  // refused below.
  EXPECT_EQ(Manual(sale).customer_id, "");
  sale.fiscal_mode = "invoice";
  EXPECT_EQ(Refusal([&] { Manual(sale); }), "charge: customer required");

  std::string foreign = store::NewID();
  db().Exec(ctx_, "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
                  "VALUES (?, ?, 'person', 'Blu', ?, ?)", {foreign, other_.ID(), now_, now_});
  // Counted after the valid charges, so the check at the end shows that no refused input left a
  // row behind.
  int64_t before = Count("SELECT COUNT(*) FROM charges");
  struct Case {
    const char* name;
    std::function<void(ManualInput&)> edit;
    const char* want;
  };
  const Case cases[] = {
      {"origin", [](ManualInput& i) { i.origin_type = "transit"; }, "origin_type:invalid"},
      {"foreign customer", [&](ManualInput& i) { i.customer_id = foreign; }, "auth: not found"},
      {"unknown contract", [](ManualInput& i) { i.contract_id = store::NewID(); },
       "auth: not found"},
      {"unknown vessel", [](ManualInput& i) { i.vessel_id = "bad"; }, "auth: not found"},
      {"zero total", [&](ManualInput& i) { i.lines = {Line(item_, 1000, 0)}; },
       "lines:zero_total"},
  };
  for (const Case& k : cases) {
    // Each case edits a fresh copy of the valid input, so exactly one thing is wrong at a time.
    ManualInput bad = in;
    k.edit(bad);
    EXPECT_EQ(Refusal([&] { Manual(bad); }), k.want) << k.name;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charges"), before);
}

TEST_P(ManualChargeTest, DescriptionsFollowTheMarinaLanguage) {
  struct Case {
    const char* locale;
    const char* want;
  };
  // The language part alone decides, whatever its case or region. Languages other than English
  // here give the Italian text, and so does "-en", whose language part is empty.
  const Case cases[] = {{"it", "Rata 3 \u2013 contratto C-7"},
                        {"en-GB", "Instalment 3 \u2013 contract C-7"},
                        {"EN_us", "Instalment 3 \u2013 contract C-7"},
                        {"fr", "Rata 3 \u2013 contratto C-7"},
                        {"-en", "Rata 3 \u2013 contratto C-7"}};
  for (const Case& c : cases) {
    db().Exec(ctx_, "UPDATE marinas SET default_locale = ? WHERE id = ?",
              {std::string(c.locale), marina_.ID()});
    EXPECT_EQ(Describe(ctx_, db(), marina_, "installment", "C-7", 3), c.want) << c.locale;
  }
  // The code contains a placeholder itself; it must come out as typed and not be replaced by the
  // number 1.
  EXPECT_EQ(Describe(ctx_, db(), marina_, "adjustment", "{seq}", 1), "Rettifica di {seq}")
      << "a code is not expanded again";
  EXPECT_EQ(Describe(ctx_, db(), marina_, "nothing", "x", 1), "");

  // One line for each source of a text: the item name, the item code, a description already
  // present, and the fallback when the item id is unknown.
  std::vector<LineInput> lines(4);
  lines[0].item_id = item_;
  lines[1].item_code = "EXTRA";
  lines[2].description = "Kept";
  lines[3].item_id = store::NewID();
  DescribeLines(ctx_, db(), marina_, lines, "Fallback");
  EXPECT_EQ(lines[0].description, "Ormeggio");
  EXPECT_EQ(lines[1].description, "EXTRA");
  EXPECT_EQ(lines[2].description, "Kept");
  EXPECT_EQ(lines[3].description, "Fallback");

  // The loose line has no plan key and must be dropped; the planned one keeps its key and amounts.
  store::ChargeLine planned, loose;
  planned.plan_key = "snap:1";
  planned.gross_cents = 1220;
  planned.vat_cents = 220;
  planned.net_cents = 1000;
  planned.qty_milli = 2000;
  auto charged = ChargedOf({loose, planned});
  ASSERT_EQ(charged.size(), 1u);
  EXPECT_EQ(charged[0].key, "snap:1");
  EXPECT_EQ(charged[0].gross_cents.value(), 1220);
  ASSERT_TRUE(charged[0].line.has_value());
  EXPECT_EQ(charged[0].line->qty.value(), 2000);
  EXPECT_EQ(charged[0].line->net.value(), 1000);
}

}  // namespace
}  // namespace vorlo::charge
