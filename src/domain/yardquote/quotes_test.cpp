/*
 * Runs the yard quote service against a seeded database and checks a quote's life: pricing,
 * editing, recomputing, sending, acceptance, decline and expiry. The base fixture's catalogue and
 * `Input()` give one standard quote of 667.00 net and 813.74 gross, and the tests vary it, so a
 * change to a seeded price moves expected figures throughout. Refusals are compared as the strings
 * `Outcome` returns, often followed by counts of quotes, audit entries and outbox events that show
 * nothing was left behind. Time moves only through `clock_`, and a recording order creator stands
 * in for the work-order side.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "domain/docs/fields.h"
#include "domain/magiclink/magiclink.h"
#include "domain/yardquote/build.h"
#include "domain/yardquote/catalog.h"
#include "domain/yardquote/docsource.h"
#include "domain/yardquote/fixture_test.h"
#include "domain/yardquote/quotes.h"
#include "domain/yardquote/service.h"
#include "domain/yardquote/validator.h"
#include "domain/yardquote/variables.h"
#include "store/catalog.h"
#include "store/numbering.h"
#include "store/yard_catalog.h"
#include "store/yard_formulas.h"

namespace vorlo::yardquote {
namespace {

using money::Cents;
using qty::Milli;
using calendar::Date;

// A small catalogue: a lift item priced by hand, a package with a labour, a paint and a lift
// line (the last one priced by formula), one work type and one qualification.
class YardQuoteTest : public testing::YardServiceTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, since the seeding below works through its database, marina,
    // service and clock.
    YardServiceTest::SetUp();
    using namespace std::chrono;
    // Pins today to 14 March 2026, 09:00. A quote without `quoted_on` is dated and numbered from
    // this, and the literal dates in the tests are chosen around it, so moving it changes which
    // quotes count as expired.
    clock_.Set(Time(sys_days(2026y / 3 / 14) + 9h));
    customer_ = store::NewID();
    vessel_ = store::NewID();
    labour_ = store::NewID();
    paint_ = store::NewID();
    lift_ = store::NewID();
    haul_ = store::NewID();
    package_ = store::NewID();
    const std::string rc = store::NewID();
    // Rows are inserted in order of reference: the revenue class before the items that carry its
    // id, the work type before the package, the package before its version.
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, 'YARD', '{}', ?, ?)",
              {rc, marina_.ID(), now_, now_});
    // The second id is assigned to `other_customer_` inside the braced list, so one loop both
    // creates and remembers it. The vessels below use the same form.
    for (const std::string& c : {customer_, other_customer_ = store::NewID()}) {
      db().Exec(ctx_,
                "INSERT INTO customers (id, marina_id, kind, last_name, locale, created_at, "
                "updated_at) VALUES (?, ?, 'person', 'Rossi', 'it-IT', ?, ?)",
                {c, marina_.ID(), now_, now_});
    }
    // Both vessels have the same name and measures, so a test that must tell them apart has to
    // compare ids.
    for (const std::string& v : {vessel_, other_vessel_ = store::NewID()}) {
      db().Exec(ctx_,
                "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
                "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
                {v, marina_.ID(), now_, now_});
    }
    // The items differ only in id, code and type. All carry the unit "piece", the labour item too,
    // and a rate of 2200 basis points, which is the 22 % behind every gross figure below.
    auto item = [&](const std::string& id, const char* code, const char* type) {
      store::Item i;
      i.id = id;
      i.code = code;
      i.name = store::JSON(R"({"it":"Voce"})");
      i.description = store::JSON("{}");
      i.item_type = type;
      i.unit = "piece";
      i.vat_rate_bp = 2200;
      i.revenue_class_id = rc;
      i.created_at = i.updated_at = now_;
      store::InsertItem(ctx_, db(), marina_, i);
    };
    item(labour_, "LAB", "labour");
    item(paint_, "PAINT", "material");
    item(lift_, "LIFT", "service");
    store::WorkType wt;
    wt.id = haul_;
    wt.code = "HAUL";
    wt.name = store::JSON(R"({"it":"Alaggio"})");
    wt.created_at = wt.updated_at = now_;
    store::InsertWorkType(ctx_, db(), marina_, wt);
    // These formulas price the lift when it is selected on its own. The price is written in whole
    // currency units: "300" comes out as 30000 cents on the line.
    store::YardItemSettings lift;
    lift.item_id = lift_;
    lift.qty_formula = "1";
    lift.price_formula = "300";
    // The first save passes 0 because no settings row exists yet. Tests that change the lift later
    // read the row and pass its own version instead.
    store::SaveYardItemSettings(ctx_, db(), marina_, lift, 0, now_);
    // The package formulas below need `coats`. When a quote gives no value the default of 2000
    // thousandths applies, that is 2 coats, so labour is 2 × 2 = 4 and paint is 2.
    svc_->CreateVariable(ctx_, owner_, marina_.ID(),
                         {"coats", "job", "number", "pcs", "", 1000, 5000, 2000, "", {}, {}});
    store::WorkPackage p;
    p.id = package_;
    p.code = "ANTIFOUL";
    p.name = store::JSON(R"({"it":"Antivegetativa"})");
    p.work_type_id = haul_;
    // Must match the version row inserted below, which holds the package's lines.
    p.current_version = 1;
    p.created_at = p.updated_at = now_;
    store::InsertWorkPackage(ctx_, db(), marina_, p);
    store::WorkPackageVersion v;
    v.id = store::NewID();
    v.package_id = package_;
    v.version = 1;
    // Here `seq` counts within the package. In a quote the lines are numbered again across all
    // selections: after the lift at 1, labour becomes 2 and paint 3.
    v.lines = store::JSON(LinesJSON({{.seq = 1, .item_id = labour_, .qty_formula = "coats * 2",
                                      .price_formula = "45"},
                                     {.seq = 2, .item_id = paint_, .qty_formula = "coats",
                                      .price_formula = "80"}}));
    // Names the job variable that the formulas above use.
    v.job_vars = store::Strings({"coats"});
    v.created_at = now_;
    store::InsertWorkPackageVersion(ctx_, db(), marina_, v);
  }

  // The standard quote. Its lines come out as 1 lift, 2 labour, 3 paint and 4 the manual line, and
  // tests address them by these positions. The conditions are padded with blanks on purpose, to
  // show the trimming, and no date, deposit or job input is set, so the defaults apply.
  QuoteInput Input() {
    return QuoteInput{.customer_id = customer_,
                      .vessel_id = vessel_,
                      .selections = {{.item_id = lift_}, {.package_id = package_}},
                      .manual_lines = {{.item_id = lift_, .qty = Milli(2000),
                                        .unit = Cents(1500), .discount = Cents(300)}},
                      .conditions = "  Pagamento a 30 giorni  "};
  }

  // Creates as the owner and lets errors through, so that callers can wrap it in `Outcome`.
  QuoteView Create(const QuoteInput& in) { return svc_->Create(ctx_, owner_, marina_.ID(), in); }

  std::string customer_, other_customer_, vessel_, other_vessel_, labour_, paint_, lift_, haul_,
      package_;
};

VORLO_DB_SUITE(YardQuoteTest);

// Follows one quote from input to stored rows: number, defaults, totals, line rows, audit entry
// and event, then reads it back through `Get`.
TEST_P(YardQuoteTest, CreateNumbersPricesAndStores) {
  QuoteInput in = Input();
  in.quoted_on = Date::FromCivil(2025, 12, 30);  // numbered in the year it is dated
  QuoteView v = Create(in);
  EXPECT_EQ(v.number, "PC2025-000001");
  EXPECT_EQ(v.row.status, "draft");
  EXPECT_EQ(v.row.kind, "job");
  EXPECT_EQ(v.row.version, 1);
  // Counted from the quote's date and not from today: 30 December 2025 plus 30 days is 29 January
  // 2026.
  EXPECT_EQ(v.row.valid_until, Date::FromCivil(2026, 1, 29));  // 30 days by default
  EXPECT_EQ(v.row.deposit_bp, std::optional<int64_t>(3000));
  EXPECT_EQ(v.row.conditions, "Pagamento a 30 giorni");
  EXPECT_EQ(v.row.created_by_user_id, owner_.user_id);
  // Lift 300 + labour 4 h × 45 + paint 2 × 80 + manual 2 × 15 − 3 = 667 net, 22 % VAT.
  ASSERT_EQ(v.lines.size(), 4u);
  // VAT is 22 % of 667.00 = 146.74, which gives 813.74 gross. The deposit is 30 % of the gross,
  // not of the net: 244.122, rounded to 244.12.
  EXPECT_EQ(v.totals.net, Cents(66700));
  EXPECT_EQ(v.totals.gross, Cents(81374));
  // The stored row must carry the same gross as the computed totals, because the two are held
  // separately.
  EXPECT_EQ(v.row.gross_cents, 81374);
  EXPECT_EQ(v.totals.deposit, Cents(24412));
  EXPECT_FALSE(v.blocking);
  EXPECT_EQ(store::YardQuoteLines(ctx_, db(), marina_, v.row.id).size(), 4u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'yard_quote.create'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'yard_quote.changed'"), 1);

  // A second one this year starts that year's series.
  EXPECT_EQ(Create(Input()).number, "PC2026-000001");
  QuoteView got = svc_->Get(ctx_, owner_, marina_.ID(), v.row.id);
  // `Get` prices the quote again from its snapshot, so equal totals show that the snapshot holds
  // all that pricing needs.
  EXPECT_EQ(got.totals, v.totals);
  EXPECT_EQ(got.number, v.number);
  // A malformed id gets the plain not-found answer and no error of its own.
  EXPECT_EQ(Outcome([&] { svc_->Get(ctx_, owner_, marina_.ID(), "not-an-id"); }),
            std::vector<std::string>{"auth: not found"});
}

// Each case changes the standard input and names the errors expected, in order. A refused creation
// must leave neither a quote row nor a gap in the numbering.
TEST_P(YardQuoteTest, TermChecksRefuseAndWriteNothing) {
  struct Case {
    std::string name;
    std::function<void(QuoteInput&)> change;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"all terms", [](QuoteInput& in) {
         // Breaks every term at once, to show that the checks do not stop at the first error and
         // to fix the order they report in. Having both deposits is one error, and each value
         // being out of range is another, so `deposit_cents` appears twice.
         in.billing_mode = "weekly";
         in.deposit_bp = 10001;
         in.deposit_cents = -1;
         in.quoted_on = Date::FromCivil(2026, 3, 10);
         in.valid_until = Date::FromCivil(2026, 3, 9);
         in.planned_start_on = Date::FromCivil(2026, 4, 2);
         in.planned_delivery_on = Date::FromCivil(2026, 4, 1);
         // One character past the limit for each text: conditions may have 4000, notes 2000.
         in.conditions = std::string(4001, 'c');
         in.notes = std::string(2001, 'n');
       }, {"billing_mode:invalid", "deposit_cents:deposit_one_of", "deposit_bp:invalid",
           "deposit_cents:invalid", "valid_until:before_quoted_on",
           "planned_delivery_on:before_start", "conditions:invalid", "notes:invalid"}},
      {"negative percentage", [](QuoteInput& in) { in.deposit_bp = -1; }, {"deposit_bp:invalid"}},
      {"year before the series", [](QuoteInput& in) { in.quoted_on = Date::FromCivil(1999, 12, 31); },
       {"quoted_on:invalid"}},
      {"validity past the last day", [](QuoteInput& in) {
         // No `valid_until` is given, so it is derived: 30 days after 20 December 9999 falls in
         // the year 10000, past the last date allowed. The error names the derived field.
         in.quoted_on = Date::FromCivil(9999, 12, 20);
       }, {"valid_until:invalid"}},
      {"bounds pass", [](QuoteInput& in) {
         // The limits themselves are allowed: valid for the same day only, delivered on the day
         // the work starts. The conditions are 4002 characters as given but 4000 once trimmed, so
         // the length is measured after trimming.
         in.quoted_on = in.valid_until = Date::FromCivil(2026, 3, 20);
         in.planned_start_on = in.planned_delivery_on = Date::FromCivil(2026, 4, 1);
         in.conditions = " " + std::string(4000, 'c') + " ";
       }, {"<no error>"}},
      {"build error", [](QuoteInput& in) { in.job_inputs["nope"] = {.kind = "number"}; },
       {"unknown_variable job_inputs.nope nope"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuoteInput in = Input();
    c.change(in);
    // Counted again for each case, because the case that passes adds a quote.
    const int64_t before = Count("SELECT COUNT(*) FROM yard_quotes");
    EXPECT_EQ(Outcome([&] { Create(in); }), c.want);
    if (c.want[0] != "<no error>") {
      EXPECT_EQ(Count("SELECT COUNT(*) FROM yard_quotes"), before);
    }
  }
  // The refused creations drew no number: the next one is the second of the year.
  EXPECT_EQ(Create(Input()).number, "PC2026-000002");
}

// All cases run against one quote at version 1. This works only because a refused update leaves
// the version alone, which the check after the loop confirms.
TEST_P(YardQuoteTest, UpdateRefusals) {
  QuoteView v = Create(Input());
  const std::string id = v.row.id;
  struct Case {
    std::string name;
    int64_t version;
    std::function<void(QuotePatch&)> change;
    std::vector<std::string> want;
  };
  const std::string unknown = store::NewID();
  const Case cases[] = {
      {"stale version", 7, [](QuotePatch&) {}, {"yardquote: version mismatch"}},
      {"manual item not in the quote", 1, [&](QuotePatch& p) {
         // A manual line may name only an item the quote already holds. This id is in no
         // selection.
         p.manual_lines = std::vector<ManualLine>{{.item_id = unknown}};
       }, {"manual_lines.item_id:not_in_quote"}},
      {"negative manual figure", 1, [&](QuotePatch& p) {
         p.manual_lines = std::vector<ManualLine>{{.item_id = lift_, .unit = Cents(-1)}};
       }, {"manual_lines:invalid"}},
      {"unknown work type", 1, [&](QuotePatch& p) {
         p.manual_lines = std::vector<ManualLine>{{.item_id = lift_, .work_type_id = unknown}};
       }, {"manual_lines.work_type_id:required"}},
      {"overrides checked together", 1, [&](QuotePatch& p) {
         p.overrides = std::vector<price::Override>{
             {.seq = 9}, {.seq = 1, .qty = Milli(-1000)},
             {.seq = 2, .description = std::string(501, 'd')}};
       }, {"overrides[0].seq:not_found", "overrides[1]:invalid",
           "overrides[2].description:invalid"}},
      {"unknown job input", 1, [&](QuotePatch& p) {
         p.job_inputs = price::Values{{"nope", {.kind = "number", .num = Milli(1000)}}};
       }, {"unknown_variable job_inputs.nope nope"}},
      {"terms", 1, [&](QuotePatch& p) {
         // The quote was dated 14 March by the clock, so 1 March lies before it.
         p.valid_until = Date::FromCivil(2026, 3, 1);
         p.billing_mode = "x";
       }, {"billing_mode:invalid", "valid_until:before_quoted_on"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuotePatch patch;
    c.change(patch);
    EXPECT_EQ(Outcome([&] { svc_->Update(ctx_, owner_, marina_.ID(), id, c.version, patch); }),
              c.want);
  }
  EXPECT_EQ(svc_->Get(ctx_, owner_, marina_.ID(), id).row.version, 1);

  // A sent quote: a stale version is still a version mismatch, the right one a wrong move.
  db().Exec(ctx_, "UPDATE yard_quotes SET status = 'sent' WHERE id = ?", {id});
  // Status was set directly in the database, so the version is still 1. Version 5 shows that the
  // version is compared before the status.
  EXPECT_EQ(Outcome([&] { svc_->Update(ctx_, owner_, marina_.ID(), id, 5, {}); }),
            std::vector<std::string>{"yardquote: version mismatch"});
  EXPECT_EQ(Outcome([&] { svc_->Update(ctx_, owner_, marina_.ID(), id, 1, {}); }),
            std::vector<std::string>{"yardquote: invalid transition"});
}

// An update without `selections` prices from what the quote froze at creation, even if the
// catalogue has moved on. A patch with `selections` reads the catalogue again.
TEST_P(YardQuoteTest, UpdateKeepsFrozenPricesUnlessSelectionsChange) {
  QuoteView v = Create(Input());
  // The lift's price changes in the catalogue after the quote was made.
  store::YardItemSettings lift = store::GetYardItemSettings(ctx_, db(), marina_, lift_);
  lift.price_formula = "500";
  store::SaveYardItemSettings(ctx_, db(), marina_, lift, lift.version, now_);

  QuotePatch patch;
  patch.manual_lines = std::vector<ManualLine>{
      {.item_id = lift_, .qty = Milli(1000), .unit = Cents(1000)}};
  // Both deposits are set in one patch and the fixed amount wins: the row ends with 5000 cents and
  // no percentage. Creation refuses the same pair.
  patch.deposit_bp = {.set = true, .v = 1000};
  patch.deposit_cents = {.set = true, .v = 5000};
  // Three coats replace the default of two. Quantities follow the new input while the prices stay
  // frozen: labour becomes 6 and paint 3.
  patch.job_inputs = price::Values{{"coats", {.kind = "number", .num = Milli(3000)}}};
  EXPECT_EQ(Outcome([&] { svc_->Update(ctx_, owner_, marina_.ID(), v.row.id, 1, patch); }),
            std::vector<std::string>{"<no error>"});
  QuoteView u = svc_->Get(ctx_, owner_, marina_.ID(), v.row.id);
  EXPECT_EQ(u.row.version, 2);
  EXPECT_EQ(u.row.deposit_cents, std::optional<int64_t>(5000));
  EXPECT_FALSE(u.row.deposit_bp.has_value());
  EXPECT_EQ(u.totals.deposit, Cents(5000));
  ASSERT_EQ(u.lines.size(), 4u);
  EXPECT_EQ(u.lines[0].line.unit, Cents(30000));  // frozen
  // The replaced manual line still comes after the three selected lines, so it is numbered 4.
  EXPECT_EQ(u.lines[3].line.spec.seq, 4);
  EXPECT_EQ(u.lines[3].line.spec.work_type_id, haul_);  // the first line's work type
  // Lift 300 + labour 6 h × 45 + paint 3 × 80 + manual 10 = 820.
  EXPECT_EQ(u.totals.net, Cents(82000));

  QuotePatch again;
  again.selections = std::vector<price::Selection>{{.item_id = lift_}};
  // A present but empty list removes all manual lines, whereas an absent one would keep them. That
  // leaves the lift as the single line.
  again.manual_lines = std::vector<ManualLine>{};
  again.job_inputs = price::Values{};  // the lift asks for nothing
  QuoteView s = svc_->Update(ctx_, owner_, marina_.ID(), v.row.id, 2, again);
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0].line.unit, Cents(50000));  // read afresh
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'yard_quote.update'"), 2);
  // The stored rows are replaced as a whole: the four old ones are gone and one remains.
  EXPECT_EQ(store::YardQuoteLines(ctx_, db(), marina_, v.row.id).size(), 1u);
}

// Recomputing prices an existing quote again from today's catalogue and, when its validity has run
// out, gives it new dates. Overrides and manual lines survive.
TEST_P(YardQuoteTest, RecomputeMovesPastDatesAndCarriesOverrides) {
  QuoteInput in = Input();
  in.quoted_on = Date::FromCivil(2026, 3, 1);
  in.valid_until = Date::FromCivil(2026, 3, 31);
  in.overrides = {{.seq = 3, .unit = Cents(9000)}};  // the paint line
  QuoteView v = Create(in);
  using namespace std::chrono;
  // Ten days past the quote's validity, so both dates have to move.
  clock_.Set(Time(sys_days(2026y / 4 / 10) + 9h));
  store::YardItemSettings lift = store::GetYardItemSettings(ctx_, db(), marina_, lift_);
  lift.price_formula = "500";
  store::SaveYardItemSettings(ctx_, db(), marina_, lift, lift.version, now_);

  QuoteView r = svc_->Recompute(ctx_, owner_, marina_.ID(), v.row.id, 1);
  EXPECT_EQ(r.row.quoted_on, Date::FromCivil(2026, 4, 10));
  // 30 days after the new quote date. The old dates, 1 to 31 March, were also 30 days apart.
  EXPECT_EQ(r.row.valid_until, Date::FromCivil(2026, 5, 10));
  EXPECT_EQ(r.row.version, 2);
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[0].line.unit, Cents(50000));
  EXPECT_EQ(r.lines[2].line.unit, Cents(9000));
  EXPECT_EQ(r.lines[3].line.discount, Cents(300));
  // The recompute raised the version to 2, so repeating it with 1 is refused. The audit count
  // below stays at one.
  EXPECT_EQ(Outcome([&] { svc_->Recompute(ctx_, owner_, marina_.ID(), v.row.id, 1); }),
            std::vector<std::string>{"yardquote: version mismatch"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'yard_quote.recompute'"), 1);
}

TEST_P(YardQuoteTest, PreviewWritesNothing) {
  // Compared with its starting value and not with zero, so entries written while seeding do not
  // matter.
  const int64_t audits = Count("SELECT COUNT(*) FROM audit_log");
  Preview p = svc_->Preview(ctx_, owner_, marina_.ID(), Input());
  EXPECT_EQ(p.lines.size(), 4u);
  EXPECT_EQ(p.totals.deposit, Cents(24412));  // the settings' 30 %
  ASSERT_FALSE(p.variables.empty());
  EXPECT_EQ(p.variables[0].name, "coats");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM yard_quotes"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), audits);
}

// A variation belongs to an existing work order, so the order decides customer and vessel,
// whatever the input says. `Input()` names the other pair here, to make the difference visible.
TEST_P(YardQuoteTest, VariationTakesTheOrdersCustomerAndVessel) {
  const VariationOrder order{.work_order_id = store::NewID(), .number = "C0001-000001",
                             .customer_id = other_customer_, .vessel_id = other_vessel_};
  // The order is inserted as a row of its own, so the quote's `work_order_id` points to one that
  // exists.
  db().Exec(ctx_,
            "INSERT INTO work_orders (id, marina_id, number, year, customer_id, vessel_id, "
            "status, billing_mode, created_at, updated_at) VALUES (?, ?, 1, 2026, ?, ?, "
            "'planned', 'actual', ?, ?)",
            {order.work_order_id, marina_.ID(), other_customer_, other_vessel_, now_, now_});
  // The method works inside the caller's transaction and does not open one, so the quote commits
  // or rolls back with the caller's other work.
  QuoteView v = db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    return svc_->CreateVariationTx(cx, tx, marina_, owner_, order, Input());
  });
  EXPECT_EQ(v.row.kind, "variation");
  EXPECT_EQ(v.row.work_order_id, order.work_order_id);
  EXPECT_EQ(v.row.customer_id, other_customer_);
  EXPECT_EQ(v.row.vessel_id, other_vessel_);
  QuotePage page = svc_->List(ctx_, owner_, marina_.ID(), "", 0,
                              QuoteFilter{.work_order_id = order.work_order_id});
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].totals, v.totals);
  // A filter value that matches nothing gives an empty page and no error.
  EXPECT_TRUE(svc_->List(ctx_, owner_, marina_.ID(), "", 0, QuoteFilter{.customer_id = "x"})
                  .items.empty());

  // The same user with a viewer grant only. `CreateVariationTx` checks the permission itself and
  // does not rely on the caller having done so.
  auth::Principal reader{.kind = "user", .user_id = owner_.user_id,
                         .grants = {{org_id_, marina_.ID(), auth::Role::kViewer}}};
  EXPECT_EQ(Outcome([&] {
              db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
                svc_->CreateVariationTx(cx, tx, marina_, reader, order, Input());
              });
            }),
            std::vector<std::string>{"auth: forbidden"});
}

}  // namespace
}  // namespace vorlo::yardquote

namespace vorlo::yardquote {
namespace {

// An order creator that records what it was given and fails when told to.
class FakeOrders final : public OrderCreator {
 public:
  OrderRef ApplyVariationTx(const Context&, store::Tx&, const store::MarinaScope&,
                            const audit::Actor&, const AcceptedQuote& q) override {
    return Take("variation", q);
  }
  OrderRef CreateFromQuoteTx(const Context&, store::Tx&, const store::MarinaScope&,
                             const audit::Actor&, const AcceptedQuote& q) override {
    return Take("job", q);
  }
  bool fail = false;
  std::vector<std::string> calls;
  std::string order_id = store::NewID();

 private:
  // Records the call before it fails, so a refused attempt shows in `calls` too. The entry
  // includes the quote's status, which shows that the quote is already marked accepted when the
  // creator gets it.
  OrderRef Take(const std::string& what, const AcceptedQuote& q) {
    calls.push_back(what + " " + q.quote.status + " " + q.via + " " +
                    std::to_string(q.lines.size()));
    if (fail) throw Error("workorder: refused");
    return OrderRef{.work_order_id = order_id, .number = "C0001-000001"};
  }
};

// The same seeding under a suite name of its own, since parameterised tests are registered by
// suite.
class YardQuoteLifeTest : public YardQuoteTest {};

VORLO_DB_SUITE(YardQuoteLifeTest);

// Accepting changes the quote and creates the order in one transaction: if the creator throws, the
// quote stays as it was and can be accepted later.
TEST_P(YardQuoteLifeTest, AcceptHandsTheQuoteToTheOrderCreator) {
  QuoteView v = Create(Input());
  const std::string id = v.row.id;
  // Without an order creator the acceptance is not available yet and changes nothing.
  try {
    svc_->Accept(ctx_, owner_, marina_.ID(), id, 1);
    ADD_FAILURE() << "accepted without an order creator";
  } catch (const Error& e) {
    // The error answers to both the specific and the general sentinel, so a caller may test for
    // either.
    EXPECT_TRUE(errors::Is(e, kErrWorkOrdersUnavailable));
    EXPECT_TRUE(errors::Is(e, kErrNotImplemented));
  }
  FakeOrders orders;
  svc_->SetOrderCreator(&orders);
  orders.fail = true;
  EXPECT_EQ(Outcome([&] { svc_->Accept(ctx_, owner_, marina_.ID(), id, 1); }),
            std::vector<std::string>{"workorder: refused"});
  // The refusal rolled back the status, the audit entry and the event.
  EXPECT_EQ(svc_->Get(ctx_, owner_, marina_.ID(), id).row.status, "draft");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'yard_quote.accept'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'yard_quote.accepted'"), 0);

  orders.fail = false;
  EXPECT_EQ(Outcome([&] { svc_->Accept(ctx_, owner_, marina_.ID(), id, 3); }),
            std::vector<std::string>{"yardquote: version mismatch"});
  // Version 0 skips the version check. The call before, with 3, was compared and refused.
  AcceptResult r = svc_->Accept(ctx_, owner_, marina_.ID(), id, 0);
  EXPECT_EQ(r.order.work_order_id, orders.order_id);
  EXPECT_EQ(r.quote.row.status, "accepted");
  EXPECT_EQ(r.quote.row.accepted_via, "panel");
  EXPECT_TRUE(r.quote.row.work_order_id.empty());
  // Two entries: the attempt that was refused and the one that succeeded. The version mismatch
  // between them never reached the creator.
  EXPECT_EQ(orders.calls, (std::vector<std::string>{"job accepted panel 4", "job accepted panel 4"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'yard_quote.accept'"), 1);
  EXPECT_EQ(Outcome([&] { svc_->Accept(ctx_, owner_, marina_.ID(), id, 0); }),
            std::vector<std::string>{"yardquote: invalid transition"});
}

TEST_P(YardQuoteLifeTest, AcceptRefusesExpiredAndBlockedQuotes) {
  FakeOrders orders;
  svc_->SetOrderCreator(&orders);
  QuoteInput in = Input();
  // A quote may be created already out of date. Only accepting or sending it is refused.
  in.quoted_on = in.valid_until = Date::FromCivil(2026, 3, 13);  // yesterday
  const std::string expired = Create(in).row.id;
  EXPECT_EQ(Outcome([&] { svc_->Accept(ctx_, owner_, marina_.ID(), expired, 0); }),
            std::vector<std::string>{"yardquote: quote expired"});
  // A line without price blocks.
  in = Input();
  // Only the lift is kept, with no manual line, so the quote has one line and exactly one issue to
  // expect.
  in.selections = {{.item_id = lift_}};
  in.manual_lines.clear();
  store::YardItemSettings lift = store::GetYardItemSettings(ctx_, db(), marina_, lift_);
  // An empty price formula leaves the line unpriced. The quote can still be created, but not
  // accepted.
  lift.price_formula = "";
  store::SaveYardItemSettings(ctx_, db(), marina_, lift, lift.version, now_);
  const std::string blocked = Create(in).row.id;
  try {
    svc_->Accept(ctx_, owner_, marina_.ID(), blocked, 0);
    ADD_FAILURE() << "accepted a quote without price";
  } catch (const Error& e) {
    const BlockingError* b = errors::As<BlockingError>(e);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->issues.size(), 1u);
    EXPECT_EQ(b->issues[0].code, "no_price");
  }
  // Both refusals came before the order creator was called.
  EXPECT_TRUE(orders.calls.empty());
  // Declining checks neither: the expired quote is declined, its reason trimmed.
  EXPECT_EQ(Outcome([&] {
              svc_->Decline(ctx_, owner_, marina_.ID(), expired, 0, std::string(501, 'r'));
            }),
            std::vector<std::string>{"reason:invalid"});
  // The reason is 503 characters as given and 500 once trimmed, so it passes. Version 1 still fits
  // because the refused decline before it changed nothing.
  QuoteView d = svc_->Decline(ctx_, owner_, marina_.ID(), expired, 1,
                              "  " + std::string(500, 'r') + " ");
  EXPECT_EQ(d.row.status, "declined");
  EXPECT_EQ(d.row.decline_reason, std::string(500, 'r'));
  EXPECT_EQ(Outcome([&] { svc_->Decline(ctx_, owner_, marina_.ID(), expired, 0, ""); }),
            std::vector<std::string>{"yardquote: invalid transition"});
}

// The expiry job must get past quotes it cannot expire. If it kept going back to the earliest
// ones, 200 failing rows would hide the one behind them forever.
TEST_P(YardQuoteLifeTest, ExpiryGoesPastQuotesThatKeepFailing) {
  QuoteView v = Create(Input());
  // 200 overdue quotes whose expiry always fails, then one that expires.
  store::YardQuote row = store::GetYardQuote(ctx_, db(), marina_, false, v.row.id);
  row.expires_at = now_;
  for (int i = 0; i < 201; ++i) {
    store::YardQuote q = row;
    q.id = store::NewID();
    // Starts well above the number already drawn by `Create`, so the copies do not collide with
    // it.
    q.number = 100 + i;
    q.notes = i < 200 ? "stuck" : "";
    if (i == 200) q.expires_at = now_ + std::chrono::seconds(1);  // sorts after the stuck ones
    q.version = 0;
    store::InsertYardQuote(ctx_, db(), marina_, q);
  }
  // The trigger makes just the marked rows fail, and only on the change to expired. Postgres needs
  // a separate function for this, while the other dialect takes the body inline.
  if (db().IsPostgres()) {
    db().Exec(ctx_,
              "CREATE FUNCTION stuck_quote() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
              "IF NEW.status = 'expired' AND OLD.notes = 'stuck' THEN "
              "RAISE EXCEPTION 'stuck'; END IF; RETURN NEW; END $$",
              {});
    db().Exec(ctx_,
              "CREATE TRIGGER stuck BEFORE UPDATE ON yard_quotes FOR EACH ROW "
              "EXECUTE FUNCTION stuck_quote()",
              {});
  } else {
    db().Exec(ctx_,
              "CREATE TRIGGER stuck BEFORE UPDATE ON yard_quotes FOR EACH ROW "
              "WHEN NEW.status = 'expired' AND OLD.notes = 'stuck' "
              "BEGIN SELECT RAISE(ABORT, 'stuck'); END",
              {});
  }
  svc_->RunExpire(ctx_);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM yard_quotes WHERE status = 'expired'"), 1);
  // Empty notes mark the last row, so this shows that the right quote expired and not just one of
  // them. The single audit entry and event below show that failed attempts left neither.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM yard_quotes WHERE status = 'expired' AND notes = ''"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'yard_quote.expire'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'yard_quote.expired'"), 1);
  // The quote still valid is left alone.
  EXPECT_EQ(svc_->Get(ctx_, owner_, marina_.ID(), v.row.id).row.status, "draft");
}

}  // namespace
}  // namespace vorlo::yardquote

namespace vorlo::yardquote {
namespace {

// English applies when the locale starts with "en" in any case; anything else, even empty or "e",
// gives Italian. A unit without a label is shown as it is. Quantities are thousandths with
// trailing zeros dropped: 1500 becomes "1,5" or "1.5", and 2000 becomes "2".
TEST(YardQuoteTexts, UnitsAndQuantities) {
  struct Case {
    std::string unit;
    int64_t milli;
    std::string locale;
    std::string want_unit, want_qty;
  };
  const Case cases[] = {
      {"hour", 1500, "it-IT", "ore", "1,5"},  {"hour", 1500, "EN-gb", "h", "1.5"},
      {"piece", 2000, "", "pz", "2"},         {"lump", -250, "it", "a corpo", "-0,25"},
      {"kwh", 12345, "en", "kwh", "12.345"},  {"kwh", 1000, "it", "kwh", "1"},
      {"season", 1000, "e", "stagioni", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit + " " + c.locale);
    EXPECT_EQ(UnitLabel(c.unit, c.locale), c.want_unit);
    EXPECT_EQ(FormatQty(Milli(c.milli), c.locale), c.want_qty);
  }
  EXPECT_EQ(DisplayNumber(2026, 42), "PC2026-000042");
}

class YardQuoteSendTest : public YardQuoteTest {};

VORLO_DB_SUITE(YardQuoteSendTest);

// Covers sending without document, link or e-mail services: the quote is marked sent and the
// matching result fields stay empty.
TEST_P(YardQuoteSendTest, SendChecksAddressDeadlineAndVersion) {
  QuoteView v = Create(Input());
  const std::string id = v.row.id;
  // The customer has no address: only a manual send goes through.
  EXPECT_EQ(Outcome([&] { svc_->Send(ctx_, owner_, marina_.ID(), id, 0, false, ""); }),
            std::vector<std::string>{"yardquote: customer email missing"});
  EXPECT_EQ(Outcome([&] { svc_->Send(ctx_, owner_, marina_.ID(), id, 4, true, ""); }),
            std::vector<std::string>{"yardquote: version mismatch"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'yard_quote.send'"), 0);
  // The `true` marks a sending by hand, which needs no customer address.
  SendResult s = svc_->Send(ctx_, owner_, marina_.ID(), id, 1, true, "");
  EXPECT_EQ(s.quote.row.status, "sent");
  EXPECT_EQ(s.quote.row.sent_at, store::UTC(clock_.Now()));
  EXPECT_TRUE(s.link_url.empty());
  EXPECT_TRUE(s.message_id.empty());
  // A second send keeps the first sending time.
  const Time first = s.quote.row.sent_at;
  clock_.Advance(std::chrono::hours(1));
  // The first address is blank and must be skipped, so the second one is used.
  db().Exec(ctx_,
            "UPDATE customers SET emails = '[{\"label\":\"\",\"value\":\" \"},"
            "{\"label\":\"casa\",\"value\":\"rossi@example.org\"}]' WHERE id = ?",
            {customer_});
  EXPECT_EQ(svc_->CustomerEmail(ctx_, db(), marina_, customer_).email, "rossi@example.org");
  SendResult again = svc_->Send(ctx_, owner_, marina_.ID(), id, 0, false, "en");
  EXPECT_EQ(again.quote.row.sent_at, first);
  // Created at 1, and each send adds one, the repeated send included. Each send also writes its
  // own event.
  EXPECT_EQ(again.quote.row.version, 3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'yard_quote.sent'"), 2);

  // Past its deadline a quote is not sent, though the job has not marked it yet.
  QuoteInput late = Input();
  late.quoted_on = late.valid_until = Date::FromCivil(2026, 3, 1);
  const std::string expired = Create(late).row.id;
  EXPECT_EQ(Outcome([&] { svc_->Send(ctx_, owner_, marina_.ID(), expired, 0, true, ""); }),
            std::vector<std::string>{"yardquote: quote expired"});
  // The printed view: the quote's figures in the document's language.
  const std::string doc = docs::SnapshotJSON(
      svc_->QuoteDocView(ctx_, db(), marina_, store::GetYardQuote(ctx_, db(), marina_, false, id),
                         "it"));
  EXPECT_NE(doc.find(R"("number":"PC2026-000001")"), std::string::npos) << doc;
  // The labour line: 2 coats × 2 = 4, shown in "pz" because the seeded labour item is counted in
  // pieces.
  EXPECT_NE(doc.find(R"("unit":"pz","qty":"4")"), std::string::npos) << doc;
  EXPECT_NE(doc.find(R"("gross_cents":81374)"), std::string::npos) << doc;
  // Fields without a value stay in the snapshot as empty text and are not left out.
  EXPECT_NE(doc.find(R"("work_order_number":"")"), std::string::npos) << doc;
  EXPECT_NE(doc.find(R"("link":"")"), std::string::npos) << doc;
  // Without a document service there is no PDF.
  EXPECT_EQ(Outcome([&] { svc_->PDF(ctx_, owner_, marina_.ID(), id); }),
            std::vector<std::string>{"docs: document not ready"});
}

}  // namespace
}  // namespace vorlo::yardquote

namespace vorlo::yardquote {
namespace {

class YardQuoteLinkTest : public YardQuoteTest {
 protected:
  void SetUp() override {
    YardQuoteTest::SetUp();
    links_ = std::make_unique<magiclink::Service>(
        magiclink::Deps{.db = &db(), .clock = &clock_, .base_url = "https://porto.example/"});
    // Replaces the base service with one that has links but still no documents. The catalogue
    // seeded before stays valid, since it lives in the database.
    svc_ = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_,
                           .links = links_.get()});
  }

  // Sends the quote by hand and returns its link's token.
  std::string SendLink(const std::string& id) {
    SendResult s = svc_->Send(ctx_, owner_, marina_.ID(), id, 0, true, "");
    const std::string prefix = "https://porto.example/b/porto-uno/m/quote/";
    EXPECT_TRUE(s.link_url.starts_with(prefix)) << s.link_url;
    return s.link_url.substr(prefix.size());
  }

  std::unique_ptr<magiclink::Service> links_;
};

VORLO_DB_SUITE(YardQuoteLinkTest);

TEST_P(YardQuoteLinkTest, TheCustomerSeesAndAcceptsThroughTheLink) {
  FakeOrders orders;
  svc_->SetOrderCreator(&orders);
  const std::string id = Create(Input()).row.id;
  const std::string token = SendLink(id);
  EXPECT_TRUE(svc_->IsYardQuoteLink(ctx_, "porto-uno", token));
  // A token holds only for the marina it was issued in, and one character less makes it unknown.
  EXPECT_FALSE(svc_->IsYardQuoteLink(ctx_, "porto-due", token));
  EXPECT_FALSE(svc_->IsYardQuoteLink(ctx_, "porto-uno", token.substr(1)));

  magiclink::Link link;
  PublicQuote pq = svc_->PublicLinkQuote(ctx_, "porto-uno", token, &link);
  // The optional out parameter tells which quote the link is for, as the public view carries no
  // identifiers. Other calls pass null.
  EXPECT_EQ(link.subject_id, id);
  EXPECT_EQ(pq.number, "PC2026-000001");
  EXPECT_EQ(pq.status, "sent");
  EXPECT_EQ(pq.vessel_name, "Aria");
  EXPECT_EQ(pq.gross, Cents(81374));
  EXPECT_EQ(pq.lines.size(), 4u);
  EXPECT_EQ(pq.conditions, "Pagamento a 30 giorni");
  EXPECT_TRUE(pq.can_accept);
  EXPECT_EQ(Outcome([&] { svc_->PublicDocument(ctx_, "porto-uno", token); }),
            std::vector<std::string>{"docs: document not ready"});

  // The conditions must be accepted; the refusal changes nothing.
  EXPECT_EQ(Outcome([&] { svc_->AcceptPublic(ctx_, "porto-uno", token, false); }),
            std::vector<std::string>{"accept_conditions:required"});
  // The refused acceptance must not use up the link, so the customer can try again with the same
  // one.
  EXPECT_TRUE(svc_->IsYardQuoteLink(ctx_, "porto-uno", token));
  PublicAcceptance a = svc_->AcceptPublic(ctx_, "porto-uno", token, true);
  EXPECT_EQ(a.quote_number, "PC2026-000001");
  EXPECT_EQ(a.work_order_number, "C0001-000001");
  // One entry: the attempt without accepted conditions never reached the creator. "link" in place
  // of "panel" records how the quote was accepted.
  EXPECT_EQ(orders.calls, std::vector<std::string>{"job accepted link 4"});
  EXPECT_EQ(svc_->Get(ctx_, owner_, marina_.ID(), id).row.accepted_via, "link");
  // The acceptance revoked the link.
  EXPECT_EQ(Outcome([&] { svc_->PublicLinkQuote(ctx_, "porto-uno", token, nullptr); }),
            std::vector<std::string>{"magiclink: invalid link"});
}

TEST_P(YardQuoteLinkTest, ExpiredDeclinedAndForeignLinks) {
  QuoteInput in = Input();
  in.conditions.clear();
  const std::string id = Create(in).row.id;
  const std::string token = SendLink(id);
  // The link lives as long as the quote is valid: past the deadline it no longer opens.
  using namespace std::chrono;
  EXPECT_TRUE(svc_->PublicLinkQuote(ctx_, "porto-uno", token, nullptr).can_accept);
  // Dated 14 March, the quote is valid through 13 April, so 01:00 on the 14th is just past the
  // deadline.
  clock_.Set(Time(sys_days(2026y / 4 / 14) + 1h));
  EXPECT_EQ(Outcome([&] { svc_->AcceptPublic(ctx_, "porto-uno", token, false); }),
            std::vector<std::string>{"magiclink: invalid link"});
  // A declined quote's link no longer opens.
  clock_.Set(Time(sys_days(2026y / 3 / 20) + 1h));
  const std::string other = Create(Input()).row.id;
  const std::string other_token = SendLink(other);
  svc_->Decline(ctx_, owner_, marina_.ID(), other, 0, "");
  EXPECT_EQ(Outcome([&] { svc_->PublicLinkQuote(ctx_, "porto-uno", other_token, nullptr); }),
            std::vector<std::string>{"magiclink: invalid link"});
  // An unknown token gives the same error as an expired or revoked one, so the answer does not
  // tell which it was.
  EXPECT_EQ(Outcome([&] { svc_->AcceptPublic(ctx_, "porto-uno", std::string(51, 'a'), true); }),
            std::vector<std::string>{"magiclink: invalid link"});
}

}  // namespace
}  // namespace vorlo::yardquote
