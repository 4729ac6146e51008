/*
 * Builds quotes from a small catalogue written to the test database and checks the lines, the
 * issues and the snapshot that come out. SetUp writes the rows, Input describes one valid quote
 * over them, and the tests pass that input, or a changed copy, through BuildIt. The results then
 * go to the functions around the build: pricing a snapshot again, carrying overrides to new line
 * numbers, the preview and the order lines. The expected numbers depend on the rows in SetUp and
 * on the order of the selections in Input, so a change to either moves them in several tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "domain/yardquote/build.h"
#include "domain/yardquote/catalog.h"
#include "domain/yardquote/fixture_test.h"
#include "domain/yardquote/service.h"
#include "domain/yardquote/variables.h"
#include "store/catalog.h"
#include "store/yard_catalog.h"
#include "store/yard_formulas.h"

namespace vorlo::yardquote {
namespace {

using qty::Milli;
using money::Cents;

// Fixed identifiers, so that the snapshot can be compared with a stored one.
constexpr const char* kCustomer = "00000000-0000-4000-8000-000000000001";
constexpr const char* kVessel = "00000000-0000-4000-8000-000000000002";
constexpr const char* kHaul = "00000000-0000-4000-8000-000000000003";
constexpr const char* kLabour = "00000000-0000-4000-8000-000000000004";
constexpr const char* kPaint = "00000000-0000-4000-8000-000000000005";
constexpr const char* kLift = "00000000-0000-4000-8000-000000000006";
constexpr const char* kBerth = "00000000-0000-4000-8000-000000000007";
constexpr const char* kPackage = "00000000-0000-4000-8000-000000000008";
constexpr const char* kPainter = "00000000-0000-4000-8000-000000000009";

// Holds the catalogue that the expected values are worked out from. The haul-out item is the one
// item given yard settings; labour, paint and the berth have none, and some expected issues rest
// on that.
class YardBuildTest : public testing::YardServiceTest {
 protected:
  void SetUp() override {
    YardServiceTest::SetUp();
    const std::string rc = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, 'YARD', '{}', ?, ?)",
              {rc, marina_.ID(), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, last_name, locale, category, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Rossi', 'en-GB', 'member', ?, ?)",
              {std::string(kCustomer), marina_.ID(), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {std::string(kVessel), marina_.ID(), now_, now_});
    auto item = [&](const char* id, const char* code, const char* name, const char* type,
                    const char* unit) {
      store::Item i;
      i.id = id;
      i.code = code;
      i.name = store::JSON(name);
      i.description = store::JSON("{}");
      i.item_type = type;
      i.unit = unit;
      i.vat_rate_bp = 2200;
      i.revenue_class_id = rc;
      i.created_at = i.updated_at = now_;
      store::InsertItem(ctx_, db(), marina_, i);
    };
    item(kLabour, "LAB", R"({"it":"Ora di lavoro","en":"Labour hour"})", "labour", "hour");
    item(kPaint, "PAINT", R"({"it":"Vernice"})", "material", "piece");
    item(kLift, "LIFT", R"({"it":"Alaggio","en":"Haul-out"})", "service", "lump");
    item(kBerth, "BERTH", R"({"it":"Posto"})", "berth_fee", "night");
    store::WorkType wt;
    wt.id = kHaul;
    wt.code = "HAUL";
    wt.name = store::JSON(R"({"it":"Alaggio"})");
    wt.created_at = wt.updated_at = now_;
    store::InsertWorkType(ctx_, db(), marina_, wt);
    // Written straight to the store, so no item settings are created for the labour item as
    // Service::CreateQualification would do. The build still has to find the qualification and its
    // cost for that item.
    store::YardQualification q;
    q.id = kPainter;
    q.code = "painter";
    q.name = store::JSON(R"({"it":"Verniciatore"})");
    q.labour_item_id = kLabour;
    q.default_cost_cents = 4000;
    q.created_at = q.updated_at = now_;
    store::InsertYardQualification(ctx_, db(), marina_, q);
    store::YardItemSettings lift;
    lift.item_id = kLift;
    // A quantity formula without a price formula: the line gets a quantity, and with no price list
    // it ends with the issue "no_price".
    lift.qty_formula = "1";
    lift.cost_cents = 5000;
    store::SaveYardItemSettings(ctx_, db(), marina_, lift, 0, now_);
    // Quantities are in thousandths: coats runs from 1 to 5 and defaults to 2. Input gives no job
    // inputs, so "coats * 2" comes to 4 hours.
    svc_->CreateVariable(ctx_, owner_, marina_.ID(),
                         {"coats", "job", "number", "pcs", "", 1000, 5000, 2000, "", {}, {}});
    svc_->CreateVariable(ctx_, owner_, marina_.ID(),
                         {"area", "derived", "number", "m2", "loa * beam", {}, {}, {}, "", {}, {}});
    store::WorkPackage p;
    p.id = kPackage;
    p.code = "ANTIFOUL";
    p.name = store::JSON(R"({"it":"Antivegetativa"})");
    p.work_type_id = kHaul;
    // Has to agree with the number of the version inserted below.
    p.current_version = 1;
    p.created_at = p.updated_at = now_;
    store::InsertWorkPackage(ctx_, db(), marina_, p);
    store::WorkPackageVersion v;
    v.id = store::NewID();
    v.package_id = kPackage;
    v.version = 1;
    // The third line alone has a price formula, so it is the one package line that can be priced
    // here. The seq numbers are the package's own, not those of the quote.
    v.lines = store::JSON(LinesJSON(
        {{.seq = 1, .item_id = kLabour, .qty_formula = "coats * 2"},
         {.seq = 2, .item_id = kPaint, .qty_formula = "round(area / 10, 1)",
          .task = PackageTask{.title_it = "Verniciare", .checklist = {"carteggiare"}}},
         {.seq = 3, .item_id = kLift, .qty_formula = "1", .price_formula = "250"}}));
    v.job_vars = store::Strings({"coats"});
    v.created_at = now_;
    store::InsertWorkPackageVersion(ctx_, db(), marina_, v);
  }

  BuildInput Input() {
    return BuildInput{.customer_id = kCustomer,
                      .vessel_id = kVessel,
                      .selections = {{.item_id = kLift}, {.package_id = kPackage}},
                      .manual_lines = {{.item_id = kLift, .qty = Milli(2000), .unit = Cents(1500),
                                        .discount = Cents(300)}},
                      .quoted_on = calendar::Date::FromCivil(2026, 3, 14),
                      .deposit_bp = 3000};
  }

  Built BuildIt(const BuildInput& in) { return svc_->Build(ctx_, db(), marina_, in); }
};

VORLO_DB_SUITE(YardBuildTest);

// Covers the numbering of lines from the three sources, the values filled in from the catalogue,
// and the snapshot as text and as input to a second pricing.
TEST_P(YardBuildTest, AnItemAPackageAndAManualLine) {
  Built b = BuildIt(Input());
  ASSERT_EQ(b.lines.size(), 5u);
  std::vector<std::string> got;
  for (const price::Line& l : b.lines) {
    // The identifiers have 36 characters and differ in the last two, so substr(34) leaves a short
    // mark such as "06" for the haul-out item.
    got.push_back(std::to_string(l.spec.seq) + " " + l.spec.source + " " + l.spec.item_id.substr(34));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"1 item 06", "2 package 04", "3 package 05",
                                           "4 package 06", "5 manual 06"}));
  // The English name for an English customer, the labour task from the item's name, the
  // qualification's hourly cost, the manual discount as an override.
  EXPECT_EQ(b.lines[0].spec.description, "Haul-out");
  ASSERT_TRUE(b.lines[1].spec.task.has_value());
  EXPECT_EQ(b.lines[1].spec.task->title.at("en"), "Labour hour");
  EXPECT_EQ(b.snap.items.at(kLabour).qualification_id, kPainter);
  EXPECT_EQ(b.snap.items.at(kLabour).cost_cents, Cents(4000));
  EXPECT_EQ(b.lines[4].discount, Cents(300));
  // No price-list service: the lines without a price formula have no price.
  EXPECT_TRUE(b.totals.blocking);
  EXPECT_EQ(b.lines[0].issues.at(0).code, "no_price");
  EXPECT_TRUE(b.lines[3].issues.empty());

  const char* dir = std::getenv("VORLO_SOURCE_DIR");
  // Without the variable the test ends here as skipped; the comparison with the stored snapshot
  // and the second pricing run only when it is set.
  if (dir == nullptr) GTEST_SKIP() << "VORLO_SOURCE_DIR is not set";
  std::ifstream f(std::string(dir) + "/src/domain/yardquote/testdata/build_snapshot.json");
  std::stringstream want;
  want << f.rdbuf();
  std::string text = want.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Compares the whole text, so a change in what MarshalSnapshot writes, even in the order of
  // keys, needs a new stored file.
  EXPECT_EQ(price::MarshalSnapshot(b.snap), text);
  // Priced again from its snapshot alone, the quote is the same.
  Built again = ComputeBuilt(b.snap);
  EXPECT_EQ(again.lines, b.lines);
  EXPECT_EQ(again.totals, b.totals);
}

// Each case spoils a fresh valid input and lists the complete outcome. The order of the issues is
// therefore part of what is tested, not only their presence.
TEST_P(YardBuildTest, TheFourGates) {
  struct Case {
    std::string name;
    std::function<void(BuildInput&)> change;
    std::vector<std::string> want;
  };
  const std::string unknown = store::NewID();
  const Case cases[] = {
      {"gate 1", [&](BuildInput& in) {
         in.customer_id = unknown;
         in.vessel_id = "x";
         in.selections.clear();
         in.manual_lines.clear();
       }, {"customer_id:not_found", "vessel_id:not_found", "selections:required"}},
      {"gate 2", [&](BuildInput& in) {
         // One selection for each way to be wrong: neither id, both ids, an item without yard
         // settings, and a package that does not exist.
         in.selections = {{}, {.package_id = kPackage, .item_id = kLift}, {.item_id = kPaint},
                          {.package_id = unknown}};
         in.manual_lines[0].qty = Milli(-1);
         // One character over the limit; the next test shows that 500 pass.
         in.manual_lines[0].description = std::string(501, 'x');
       }, {"selections[0]:invalid", "selections[1]:invalid", "selections[2].item_id:not_yard_item",
           "selections[3].package_id:not_found", "manual_lines[0]:invalid",
           "manual_lines[0].description:invalid"}},
      {"gate 3", [&](BuildInput& in) {
         // The indexes count built lines from zero: the item and the package fill 0 to 3, so the
         // manual lines are 4 and 5. The berth item exists but is reported like an unknown one,
         // while paint without yard settings is accepted on a manual line.
         in.manual_lines[0].item_id = kBerth;
         in.manual_lines.push_back({.item_id = kPaint, .work_type_id = unknown});
       }, {"lines[4].item_id:not_found", "lines[5].work_type_id:required"}},
      {"gate 4", [&](BuildInput& in) {
         // There are five lines, so 9 names none. That override has a negative quantity too, and
         // both issues are reported.
         in.overrides = {{.seq = 9, .qty = Milli(-1)},
                         {.seq = 1, .description = std::string(501, 'y')}};
       }, {"overrides[0].seq:not_found", "overrides[0]:invalid",
           "overrides[1].description:invalid"}},
      {"limits", [&](BuildInput& in) {
         // One more than kMaxSelections and kMaxOverrides allow.
         in.selections.assign(51, {.item_id = kLift});
         in.overrides.assign(201, {.seq = 1});
       }, {"selections:invalid", "overrides:invalid"}},
      {"job inputs", [&](BuildInput& in) {
         // The issues follow the names and not the order given here: coats, at 9 above its maximum
         // of 5, comes before zeta. The free text for material raises no issue, while hull_type
         // must be one of its known values.
         in.job_inputs = {{"zeta", {.kind = "number"}},
                          {"coats", {.kind = "number", .num = Milli(9000)}}};
         in.vessel_overrides = {{"hull_type", {.kind = "enum", .enum_text = "ark"}},
                                {"loa", {.kind = "bool", .b = true}},
                                {"qty", {.kind = "number"}},
                                {"material", {.kind = "enum", .enum_text = "anything"}}};
       }, {"out_of_range job_inputs.coats coats", "unknown_variable job_inputs.zeta zeta",
           "enum_value_unknown vessel_overrides.hull_type hull_type",
           "type_mismatch vessel_overrides.loa loa",
           "unknown_variable vessel_overrides.qty qty"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildInput in = Input();
    c.change(in);
    EXPECT_EQ(Outcome([&] { BuildIt(in); }), c.want);
  }
  // An inactive package is built only for the recomputation of a draft.
  db().Exec(ctx_, "UPDATE work_packages SET active = ? WHERE id = ?", {false, std::string(kPackage)});
  EXPECT_EQ(Outcome([&] { BuildIt(Input()); }),
            std::vector<std::string>{"selections[1].package_id:inactive"});
  BuildInput draft = Input();
  // The same package that was refused above now gives its three lines again, five in all.
  draft.allow_inactive = true;
  EXPECT_EQ(BuildIt(draft).lines.size(), 5u);
}

TEST_P(YardBuildTest, OverridesTrimmedAndCarriedToTheirLines) {
  BuildInput in = Input();
  // The text has 504 characters with its spaces and 500 without them, so it passes only if it is
  // trimmed before its length is checked.
  in.overrides = {{.seq = 3, .qty = Milli(4000),
                   .description = "  " + std::string(500, 'd') + "  "}};
  Built b = BuildIt(in);
  ASSERT_EQ(b.snap.overrides.size(), 2u);  // and the manual line's discount
  EXPECT_EQ(b.snap.overrides[0].description, std::string(500, 'd'));
  EXPECT_EQ(b.lines[2].spec.description, std::string(500, 'd'));
  // The line comes back with the work type and name that the build filled in, and with its
  // discount, which the snapshot holds as an override.
  EXPECT_EQ(ManualLinesOf(b.snap),
            (std::vector<ManualLine>{{.item_id = kLift, .work_type_id = kHaul,
                                      .description = "Haul-out", .qty = Milli(2000),
                                      .unit = Cents(1500), .discount = Cents(300)}}));
  // Without the selected item first, the paint line moves from 3 to 2 and its override with
  // it; of two new lines with one key the lower number takes it.
  BuildInput moved = Input();
  moved.selections = {{.package_id = kPackage}, {.package_id = kPackage}};
  Built m = BuildIt(moved);
  auto carried = RemapOverrides(b.snap.overrides, b.snap.lines, m.snap.lines);
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_EQ(carried[0].seq, 2);
  EXPECT_EQ(carried[1].seq, 7);  // "manual|0" now follows six package lines
  EXPECT_EQ(LineKeys(m.snap.lines).at(2),
            std::string("package|") + kPackage + "|2|" + kPaint);
}

TEST_P(YardBuildTest, PreviewAndOrderLines) {
  Built b = BuildIt(Input());
  Preview p = PreviewOf(b.lines, svc_->QualMap(ctx_, db(), marina_), b.snap, b.totals);
  ASSERT_EQ(p.hours.size(), 1u);
  EXPECT_EQ(p.hours[0].qualification_id, kPainter);
  EXPECT_EQ(p.hours[0].hours, Milli(4000));  // 2 coats × 2
  // 4 hours at the qualification's default cost of 4000 cents.
  EXPECT_EQ(p.hours[0].cost, Cents(16000));
  EXPECT_TRUE(p.blocking);
  EXPECT_FALSE(p.issues.empty());
  EXPECT_TRUE(p.lines[4].Manual());
  // The vessel has no draft; a formula reading it asks for it.
  price::Snapshot s = b.snap;
  // Only the copied snapshot is changed, which shows that the questions are worked out from the
  // formulas it holds.
  s.lines[0].qty_formula = "draft";
  std::vector<VariableAsk> asks = AsksOf(s);
  // The derived area is not asked for, nor are the length and beam the vessel already has. coats
  // is optional because it has a default; draft has neither a value nor a default.
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[0].name, "coats");
  EXPECT_FALSE(asks[0].required);
  EXPECT_EQ(asks[1].name, "draft");
  EXPECT_TRUE(asks[1].required);

  // A work order's selections: no deposit, no discount, nothing written.
  const int64_t audits = Count("SELECT COUNT(*) FROM audit_log");
  PricedOrderLines o;
  db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    o = svc_->PriceOrderLinesTx(cx, tx, marina_, kCustomer, kVessel,
                                calendar::Date::FromCivil(2026, 3, 14),
                                {{.package_id = kPackage}}, {});
  });
  EXPECT_EQ(o.lines.size(), 3u);
  EXPECT_EQ(o.snapshot.deposit_bp, 0);
  // In the quote above, the manual line's discount was the only override, and this call takes no
  // manual lines.
  EXPECT_TRUE(o.snapshot.overrides.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), audits);
}

}  // namespace
}  // namespace vorlo::yardquote
