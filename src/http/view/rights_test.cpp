/*
 * Checks the rights views against hand-built models, with no service behind them. Many checks
 * encode a record and compare the whole JSON text, so a member that appears, vanishes or changes
 * fails the test; the others look at single fields of the record or of the parsed JSON. Fee runs
 * and common-charge runs start from store rows and pass through the rights package's own FeeRunOf
 * and CommonRunOf, so they also depend on how stored totals are decoded. Each test builds its own
 * data and can run alone.
 */
#include "http/view/rights.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

using namespace std::chrono;

// Takes the same year-month-day text that the views print, so a date in a model can be compared by
// eye with the expected JSON.
calendar::Date RvDate(std::string_view s) { return calendar::Parse(s); }

// Runs through the exits of RcFitOverride: nothing stored, null, bytes that do not parse, a parsed
// value that is no object, and then two objects. The last one stores an api_key_id that must not
// appear in the output.
TEST(RightsView, FitOverrideDecodesOnlyStoredObjects) {
  struct Case {
    std::string stored;
    std::string want;  // encoded, or empty for none
  };
  const Case cases[] = {
      {"", ""},
      {"null", ""},
      {"{broken", ""},
      {"[1,2]", ""},
      {"{}", R"({"codes":[],"reason":"","user_id":""})"},
      {R"({"user_id":"u1","api_key_id":"k1","reason":"ok","codes":["loa_exceeds"]})",
       R"({"codes":["loa_exceeds"],"reason":"ok","user_id":"u1"})"},
  };
  for (const Case& c : cases) {
    auto got = RcFitOverride(store::JSON(c.stored));
    // An empty `want` means no override at all; this cannot be confused with the override decoded
    // from {}, whose encoding is not empty.
    if (c.want.empty()) {
      EXPECT_FALSE(got.has_value()) << c.stored;
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the optional and must not
      // run when it is empty.
      ASSERT_TRUE(got.has_value()) << c.stored;
      EXPECT_EQ(api::EncodeRecord(*got), c.want) << c.stored;
    }
  }
}

// Sets only the plain members, so the exact text proves two things: lists and flags are present
// with nothing in them, and berth_code, end_reason and active_mandate_id are absent instead of "".
TEST(RightsView, EmptyRightAnswersEmptyListsAndFalseFlags) {
  rights::Right r;
  r.ID = "r1";
  r.BerthID = "b1";
  r.Kind = "membership";
  r.FromOn = RvDate("2025-01-01");
  r.ToOn = RvDate("2030-12-31");
  r.Status = "active";
  // Midnight of 2 January plus eight hours, which must print as 2025-01-02T08:00:00Z.
  r.CreatedAt = Time(sys_days(2025y / 1 / 2) + 8h);
  r.Version = 3;
  EXPECT_EQ(api::EncodeRecord(Right(r)),
            R"({"allocations":[],"berth":{"resource_id":"b1","resource_type":"berth"},)"
            R"("created_at":"2025-01-02T08:00:00Z","from_on":"2025-01-01","holders":[],"id":"r1",)"
            R"("kind":"membership","status":"active","title":{},"to_on":"2030-12-31",)"
            R"("unpaid_fees":false,"version":3,"vessels":[]})");
}

// The counterpart of the empty right: every list is filled, and each list has an element that
// lacks something its neighbour has or carries data that must stay hidden.
TEST(RightsView, RightShowsHoldersVesselsAndOwnerAllocations) {
  rights::Right r;
  r.ID = "r1";
  r.BerthID = "b1";
  r.BerthCode = "A-01";
  r.Kind = "ownership_share";
  r.FromOn = RvDate("2025-01-01");
  r.ToOn = RvDate("2030-12-31");
  // The second value, the number, is empty on purpose; the expected title has only date, deed and
  // notary.
  r.Title = rights::Title{"Rogito", "", "Notaio Bianchi", RvDate("2024-12-01")};
  r.Status = "ended";
  r.EndReason = "sold";
  r.Holders = {{"c1", "Rossi Anna", 600}, {"c2", "", 400}};
  // DraftCm is left at its default here, so this vessel checks that an unset draft is not shown.
  rights::Vessel v1;
  v1.VesselID = "v1";
  v1.Name = "Aurora";
  v1.LOACm = 900;
  v1.BeamCm = 300;
  v1.HullType = "sail";
  v1.Primary = true;
  // Stored without `codes`; the decoded override must still exist, with an empty code list.
  v1.FitOverride = store::JSON(R"({"user_id":"u","reason":"r"})");
  // Starts as a copy of v1, so whatever should differ has to be reset below, including the primary
  // flag and the override.
  rights::Vessel v2 = v1;
  v2.VesselID = "v2";
  v2.DraftCm = 150;
  v2.Primary = false;
  v2.FitOverride = store::JSON("null");
  r.Vessels = {v1, v2};
  store::Allocation a;
  a.id = "a1";
  a.resource_type = "berth";
  a.resource_id = "b1";
  a.map_id = "m1";
  // The position, and the contract line and expiry set further down, are there only to be left
  // out: the exact comparison of the allocation fails if one of them appears.
  a.x_cm = 10;
  a.y_cm = 20;
  a.first_night = RvDate("2025-01-01");
  a.last_night = RvDate("2030-12-31");
  a.kind = "owner";
  a.status = "active";
  a.contract_line_id = "line";
  a.expires_at = Time(sys_days(2025y / 1 / 1));
  a.version = 2;
  r.Allocations = {a};
  r.ActiveMandateID = "md1";
  r.UnpaidFees = true;

  api::Right got = Right(r);
  EXPECT_EQ(got.berth_code, "A-01");
  EXPECT_EQ(api::EncodeRecord(got.title),
            R"({"date":"2024-12-01","deed":"Rogito","notary":"Notaio Bianchi"})");
  // The size is asserted first because indexing a shorter vector is undefined behaviour.
  ASSERT_EQ(got.holders.size(), 2u);
  EXPECT_EQ(api::EncodeRecord(got.holders[0]),
            R"({"customer":{"display_name":"Rossi Anna","id":"c1"},"share_millis":600})");
  // A hidden name leaves the id alone.
  EXPECT_EQ(api::EncodeRecord(got.holders[1]), R"({"customer":{"id":"c2"},"share_millis":400})");
  ASSERT_EQ(got.vessels.size(), 2u);
  EXPECT_FALSE(got.vessels[0].vessel.draft_cm.has_value());
  ASSERT_TRUE(got.vessels[0].fit_override.has_value());
  // The arrow on the optional is allowed only because the line above has asserted that it holds a
  // value.
  EXPECT_TRUE(got.vessels[0].fit_override->codes.empty());
  EXPECT_EQ(got.vessels[1].vessel.draft_cm, 150);
  EXPECT_FALSE(got.vessels[1].fit_override.has_value());
  // The view does not fill `fit`, whatever the vessel's measures are.
  EXPECT_FALSE(got.vessels[1].fit.has_value());
  ASSERT_EQ(got.allocations.size(), 1u);
  EXPECT_EQ(api::EncodeRecord(got.allocations[0]),
            R"({"first_night":"2025-01-01","id":"a1","kind":"owner","last_night":"2030-12-31",)"
            R"("map_id":"m1","released":[],"resource_id":"b1","resource_type":"berth",)"
            R"("status":"active","version":2})");
  EXPECT_EQ(got.active_mandate_id, "md1");
  EXPECT_TRUE(got.unpaid_fees);
  EXPECT_EQ(got.end_reason, "sold");
}

// Covers the wrappers around a right: the page, the chain of a berth and the map layer.
TEST(RightsView, PagesHistoryAndMapLayer) {
  // An empty page must still carry both members, with the cursor as null rather than "" or
  // missing.
  api::RightPage empty = RightPage({}, "");
  EXPECT_EQ(api::EncodeRecord(empty), R"({"items":[],"next_cursor":null})");
  rights::Right r;
  r.ID = "r1";
  r.Kind = "membership";
  r.Status = "transferred";
  r.FromOn = RvDate("2025-01-01");
  r.ToOn = RvDate("2025-06-30");
  r.Holders = {{"c1", "", 1000}};
  EXPECT_EQ(RightPage({r}, "next").next_cursor, "next");

  // The same right is listed twice, once with a transfer id and once without, so the two expected
  // entries differ only in transfer_id.
  rights::History h{"b1", "A-01", {{r, "t1"}, {r, ""}}};
  EXPECT_EQ(api::EncodeRecord(RightHistory(h)),
            R"({"berth":{"resource_id":"b1","resource_type":"berth"},"items":[)"
            R"({"from_on":"2025-01-01","holders":[{"customer":{"id":"c1"},"share_millis":1000}],)"
            R"("kind":"membership","right_id":"r1","status":"transferred","to_on":"2025-06-30",)"
            R"("transfer_id":"t1"},)"
            R"({"from_on":"2025-01-01","holders":[{"customer":{"id":"c1"},"share_millis":1000}],)"
            R"("kind":"membership","right_id":"r1","status":"transferred","to_on":"2025-06-30"}]})");

  // The values are positional: berth, right, mandate, status, unpaid flag. The JSON shows the
  // mandate before the right because its keys are sorted, so r2 and m2 would expose a swap. The
  // first row has neither id and must drop both.
  std::vector<rights::MapRightItem> items = {{"b1", "", "", "marina", false},
                                             {"b2", "r2", "m2", "mandate", true}};
  EXPECT_EQ(api::EncodeRecord(MapRights("map", RvDate("2025-07-01"), items)),
            R"({"date":"2025-07-01","items":[{"berth_id":"b1","status":"marina",)"
            R"("unpaid_fees":false},{"berth_id":"b2","mandate_id":"m2","right_id":"r2",)"
            R"("status":"mandate","unpaid_fees":true}],"map_id":"map"})");
}

// The draft has no price, new right, document, signature request or completion time, and the exact
// text shows that these are absent while a takeover fee of 0 is printed.
TEST(RightsView, TransferShowsBothHolderListsAndIssues) {
  rights::Transfer t;
  t.Row.id = "t1";
  t.Row.right_id = "r1";
  t.Row.effective_on = RvDate("2026-07-01");
  t.Row.takeover_fee_cents = 0;
  t.Row.requirement_policy = "warn";
  t.Row.fees_policy = "reassign";
  t.Row.status = "draft";
  t.Row.created_at = Time(sys_days(2026y / 6 / 1));
  t.Row.version = 1;
  t.BerthID = "b1";
  t.From = {{"c1", "Rossi Anna", 1000}};
  t.To = {{"c2", "", 1000}};
  // The values are code, customer, installment ids and amount. The empty id list and the amount 0
  // must both survive as [] and 0.
  t.RequirementIssues = {{"unsettled_fees", "c1", {}, 0}};
  EXPECT_EQ(api::EncodeRecord(Transfer(t)),
            R"({"berth":{"resource_id":"b1","resource_type":"berth"},)"
            R"("created_at":"2026-06-01T00:00:00Z","effective_on":"2026-07-01",)"
            R"("fees_policy":"reassign","from_holders":[{"customer":{"display_name":"Rossi Anna",)"
            R"("id":"c1"},"share_millis":1000}],"id":"t1","requirement_issues":[{"amount_cents":0,)"
            R"("code":"unsettled_fees","customer_id":"c1","holder_installment_ids":[]}],)"
            R"("requirement_policy":"warn","right_id":"r1","status":"draft",)"
            R"("takeover_fee_cents":0,"to_holders":[{"customer":{"id":"c2"},"share_millis":1000}],)"
            R"("version":1})");
  // Changes the draft after the first check, so that the same model shows a price of 0 and an
  // absent price apart.
  t.Row.declared_price_cents = 0;
  t.Row.new_right_id = "r2";
  api::RightTransfer done = Transfer(t);
  // An empty optional does not compare equal to 0, so this passes only if the price is really
  // present.
  EXPECT_EQ(done.declared_price_cents, 0);
  EXPECT_EQ(done.new_right_id, "r2");
  EXPECT_EQ(api::EncodeRecord(TransferPage({}, "")), R"({"items":[],"next_cursor":null})");
}

// The first half converts a default model, the second one with data. The default model carries the
// status "active" itself; the view adds nothing.
TEST(RightsView, ConcessionAndObligations) {
  rights::Concession none;
  EXPECT_EQ(api::EncodeRecord(Concession(none)),
            R"({"annual_fee_cents":0,"authority":"","deed_kind":"","deed_number":"",)"
            R"("prescriptions":"","status":"active","surfaces":[],"version":0})");
  rights::Concession c;
  c.Authority = "Regione";
  c.ExpiresOn = RvDate("2040-12-31");
  // One surface without a note and one with it. Neither order nor area may change, so 1200 must
  // come out as 1200.
  c.Surfaces = {{"water", 1200, ""}, {"land", 5, "molo"}};
  c.Version = 2;
  api::Concession got = Concession(c);
  EXPECT_EQ(got.expires_on, "2040-12-31");
  EXPECT_FALSE(got.granted_on.has_value());
  EXPECT_EQ(api::EncodeRecord(got.surfaces[0]), R"({"area_cm2":1200,"kind":"water"})");
  EXPECT_EQ(got.surfaces[1].note, "molo");

  // The amount is nullopt and the completion date is the zero date; both must be missing from the
  // JSON.
  rights::Obligation o{"o1", "insurance", "Polizza", RvDate("2025-03-01"), "yearly",
                       std::nullopt, {}, 1};
  EXPECT_EQ(api::EncodeRecord(Obligation(o)),
            R"({"description":"Polizza","due_on":"2025-03-01","id":"o1","kind":"insurance",)"
            R"("recurrence":"yearly","version":1})");
  // Set to 0, not to a larger amount, because 0 is the value that a test for "non-zero" would
  // wrongly hide.
  o.AmountCents = 0;
  o.DoneOn = RvDate("2025-02-20");
  api::ConcessionObligation done = Obligation(o);
  EXPECT_EQ(done.amount_cents, 0);
  EXPECT_EQ(done.done_on, "2025-02-20");
}

// `bare` has no run, right, berth, name or settlement, and its exact text proves that each is left
// out. `full` then adds them.
TEST(RightsView, HolderInstallmentsShowBerthAndNameOnlyWhenKnown) {
  rights::HolderInstallment bare;
  bare.Row.id = "h1";
  bare.Row.source_type = "transfer_fee";
  bare.Row.source_id = "t1";
  bare.Row.customer_id = "c1";
  bare.Row.seq = 1;
  bare.Row.kind = "installment";
  bare.Row.issue_on = RvDate("2025-05-01");
  bare.Row.due_on = RvDate("2025-06-01");
  bare.Row.amount_cents = 1500;
  bare.Row.status = "issued";
  // Set already on the bare installment, so the first comparison also covers a charge id on an
  // unsettled row.
  bare.Row.charge_id = "ch1";
  bare.Row.version = 2;
  EXPECT_EQ(api::EncodeRecord(HolderInstallment(bare)),
            R"({"amount_cents":1500,"charge_id":"ch1","customer":{"id":"c1"},"due_on":"2025-06-01",)"
            R"("id":"h1","issue_on":"2025-05-01","kind":"installment","overdue":false,"seq":1,)"
            R"("source_id":"t1","source_type":"transfer_fee","status":"issued","version":2})");

  // Copied from `bare`, so source, customer and charge id carry over, and the last of these is
  // checked again at the end.
  rights::HolderInstallment full = bare;
  full.Row.run_id = "r1";
  full.Row.right_id = "rt1";
  full.Row.kind = "credit";
  // A negative amount, as a credit has; the model accepts it together with the kind.
  full.Row.amount_cents = -300;
  full.Row.status = "paid";
  full.Row.settlement_method = "cash";
  full.Row.settled_on = RvDate("2025-06-03");
  full.BerthID = "b1";
  full.DisplayName = "Rossi Anna";
  full.Overdue = true;
  api::HolderInstallment got = HolderInstallment(full);
  EXPECT_EQ(got.run_id, "r1");
  EXPECT_EQ(got.right_id, "rt1");
  // Guards the dereference on the next line.
  ASSERT_TRUE(got.berth.has_value());
  EXPECT_EQ(api::EncodeRecord(*got.berth), R"({"resource_id":"b1","resource_type":"berth"})");
  EXPECT_EQ(got.customer.display_name, "Rossi Anna");
  EXPECT_EQ(got.settled_on, "2025-06-03");
  EXPECT_TRUE(got.overdue);
  EXPECT_EQ(got.charge_id, "ch1");

  EXPECT_EQ(api::EncodeRecord(HolderInstallmentPage({}, "")), R"({"items":[],"next_cursor":null})");
  EXPECT_EQ(HolderInstallmentPage({bare}, "cur").next_cursor, "cur");
}

// Checks that zero counts and sums are shown, while an unset activation time, berth code, field,
// ref or refusal list is not.
TEST(RightsView, MillesimalTablesAndEntriesLeaveOutWhatIsEmpty) {
  rights::MillesimalTable t;
  t.Row.id = "t1";
  t.Row.name = "Generale";
  t.Row.code = "G";
  t.Row.status = "draft";
  t.Row.version = 3;
  EXPECT_EQ(api::EncodeRecord(MillesimalTable(t)),
            R"({"code":"G","entries_count":0,"id":"t1","name":"Generale","status":"draft",)"
            R"("sum_millis":0,"version":3})");
  // One hour past the epoch, so the expected text has 01:00:00 and differs from a default Time,
  // which prints as midnight.
  t.Row.activated_at = Time{} + hours(1);
  t.EntriesCount = 2;
  t.SumMillis = 1000;
  // Looks only for the start of the value and leaves the end of the timestamp open; find() returns
  // npos when the text is missing, hence the NE.
  EXPECT_NE(api::EncodeRecord(MillesimalTable(t)).find(R"("activated_at":"1970-01-01T01:00:00)"),
            std::string::npos);

  struct Case {
    rights::MillesimalEntries in;
    std::string want;
  };
  // The second case lists b2 before b1 to show that entries are not sorted; its 400 and 600 match
  // the given sum of 1000. The third holds refusals only: one without field and ref, one with
  // both.
  const Case cases[] = {
      {{"t1", {}, 0, {}}, R"({"entries":[],"sum_millis":0,"table_id":"t1"})"},
      {{"t1", {{"b2", "A10", 400}, {"b1", "", 600}}, 1000, {}},
       R"({"entries":[{"berth_code":"A10","berth_id":"b2","millis":400},)"
       R"({"berth_id":"b1","millis":600}],"sum_millis":1000,"table_id":"t1"})"},
      {{"t1", {}, 0, {{2, "columns", "", ""}, {3, "invalid", "millis", "A1"}}},
       R"({"entries":[],"rejected":[{"code":"columns","row":2},)"
       R"({"code":"invalid","field":"millis","ref":"A1","row":3}],"sum_millis":0,)"
       R"("table_id":"t1"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(api::EncodeRecord(MillesimalEntries(c.in)), c.want);
}

// The run cases vary the stored totals and the stored plan together, as raw JSON, so that decoding
// is covered as well as the view.
TEST(RightsView, FeeRunsAndLinesShowWhatTheSimulationCarries) {
  struct Case {
    std::string totals, plan, want;
  };
  // Plans come in three forms: readable, empty and broken. The last two must both give "plan":{},
  // and the broken one must not stop the totals beside it from being shown.
  const Case cases[] = {
      // Never simulated: no totals; the plan as stored, zero members included.
      {"{}", R"({"deposit_due_days":0,"rounding_unit_cents":0})",
       R"({"created_at":"1970-01-01T00:00:00Z","id":"r","plan":{"deposit_due_days":0,)"
       R"("rounding_unit_cents":0},"status":"draft","table_id":"t","version":1,"year":2026})"},
      // Without a previous year: neither previous member; empty lists stay lists.
      {R"({"total_cents":5,"totals_by_category":[],"excluded":[]})", "",
       R"({"created_at":"1970-01-01T00:00:00Z","id":"r","plan":{},"status":"draft",)"
       R"("table_id":"t","totals":{"excluded":[],"total_cents":5,"totals_by_category":[]},)"
       R"("version":1,"year":2026})"},
      {R"({"total_cents":5,"previous_total_cents":7,"diff_previous_cents":-2,)"
       R"("totals_by_category":[{"category":"A","rights":1,"amount_cents":5}],)"
       R"("excluded":[{"right_id":"x","reason":"no_holders"}]})",
       "{broken",
       R"({"created_at":"1970-01-01T00:00:00Z","id":"r","plan":{},"status":"draft",)"
       R"("table_id":"t","totals":{"diff_previous_cents":-2,"excluded":[{"reason":)"
       R"("no_holders","right_id":"x"}],"previous_total_cents":7,"total_cents":5,)"
       R"("totals_by_category":[{"amount_cents":5,"category":"A","rights":1}]},)"
       R"("version":1,"year":2026})"},
  };
  for (const Case& c : cases) {
    // A fresh row for each case; created_at is not set and therefore prints as the epoch in each
    // expected text.
    store::ManagementFeeRun row;
    row.id = "r";
    row.year = 2026;
    row.table_id = "t";
    row.status = "draft";
    row.totals = store::JSON(c.totals);
    row.plan = store::JSON(c.plan);
    row.version = 1;
    // FeeRunOf decides from the stored totals whether there is a simulation: "{}" gives none, and
    // the view then leaves out `totals`.
    EXPECT_EQ(api::EncodeRecord(FeeRun(rights::FeeRunOf(row))), c.want) << c.totals;
  }

  // An excluded line with no amounts or holders: the zeros, the empty category and the empty list
  // are printed, and previous_cents is absent.
  rights::FeeLine excluded;
  excluded.Row.id = "l";
  excluded.Row.right_id = "r";
  excluded.Row.berth_id = "b";
  excluded.Row.excluded = true;
  excluded.Row.exclusion_reason = "no_rate";
  EXPECT_EQ(api::EncodeRecord(FeeLine(excluded)),
            R"({"amount_cents":0,"base_cents":0,"berth":{"resource_id":"b","resource_type":)"
            R"("berth"},"category":"","days":0,"excluded":true,"exclusion_reason":"no_rate",)"
            R"("holders":[],"id":"l","right_id":"r"})");
  // Reuses the excluded line, so the flag and the reason both have to be reset.
  rights::FeeLine billed = excluded;
  billed.Row.excluded = false;
  billed.Row.exclusion_reason = "";
  // 0 must come through as a value, unlike the unset previous amount of the line above.
  billed.Row.previous_cents = 0;
  // The values are customer, share, amount and name. The second holder has no name and must keep
  // its place in the list.
  billed.HolderShares = {{"c1", 600, 3, "Rossi"}, {"c2", 400, 2, ""}};
  api::FeeLine got = FeeLine(billed);
  EXPECT_EQ(got.previous_cents, 0);
  EXPECT_FALSE(got.exclusion_reason);
  ASSERT_EQ(got.holders.size(), 2u);
  EXPECT_EQ(got.holders[0].customer.display_name, "Rossi");
  EXPECT_FALSE(got.holders[1].customer.display_name);
}

// Goes through the common-charge views in the order budget, run, allocation, checking at each one
// how an unset value differs from zero.
TEST(RightsView, BudgetsRunsAndAllocations) {
  rights::Budget b;
  b.Row.id = "b";
  b.Row.year = 2026;
  b.Row.status = "approved";
  b.BudgetCents = 300;
  b.ItemsCount = 2;
  b.Row.version = 2;
  EXPECT_EQ(api::EncodeRecord(Budget(b)),
            R"({"budget_cents":300,"id":"b","items_count":2,"name":"","status":"approved",)"
            R"("version":2,"year":2026})");
  // Before this line the actual figure was unset and missing from the JSON; once set to 0 it has
  // to be shown.
  b.ActualCents = 0;
  EXPECT_EQ(Budget(b).actual_cents, 0);

  store::CommonChargeRun run;
  run.id = "r";
  run.budget_id = "b";
  run.kind = "balance";
  run.seq = 1;
  run.reference_on = RvDate("2026-12-31");
  run.status = "draft";
  run.version = 1;
  // The row has no stored totals, so this fixes what an unsimulated run shows: zeros and an empty
  // list, and no share_bp.
  EXPECT_EQ(api::EncodeRecord(CommonRun(rights::CommonRunOf(run))),
            R"({"budget_id":"b","holders":0,"id":"r","kind":"balance","reference_on":)"
            R"("2026-12-31","seq":1,"status":"draft","total_cents":0,"totals_by_item":[],)"
            R"("version":1})");
  run.kind = "advance";
  run.share_bp = 0;
  // Written with the rights package's own encoder, so the test does not repeat the storage format.
  // It holds one item with 7 allocated out of 7 and nothing for the marina, a total of 7, and one
  // holder.
  run.totals = store::JSON(rights::EncodeRunTotals({{{"i", "", 7, 7, 0}}, 7, 1}));
  api::CommonChargeRun adv = CommonRun(rights::CommonRunOf(run));
  EXPECT_EQ(adv.share_bp, 0);
  ASSERT_EQ(adv.totals_by_item.size(), 1u);
  EXPECT_EQ(api::EncodeRecord(adv.totals_by_item[0]),
            R"({"allocated_cents":7,"amount_cents":7,"item_id":"i","marina_share_cents":0,)"
            R"("name":""})");

  // An allocation with no right and no customer: both members must be missing, while the two
  // amounts are shown.
  rights::CommonAllocation marina;
  marina.Row.id = "a";
  marina.Row.item_id = "i";
  marina.Row.berth_id = "b1";
  marina.Row.berth_share_cents = marina.Row.amount_cents = 5;
  EXPECT_EQ(api::EncodeRecord(CommonAllocation(marina)),
            R"({"amount_cents":5,"berth":{"resource_id":"b1","resource_type":"berth"},)"
            R"("berth_share_cents":5,"id":"a","item_id":"i"})");
  rights::CommonAllocation holder = marina;
  holder.Row.right_id = "r";
  holder.Row.customer_id = "c";
  api::CommonAllocation h = CommonAllocation(holder);
  // Asserted before the pointer access below, which needs a value in the optional.
  ASSERT_TRUE(h.customer);
  EXPECT_EQ(h.customer->id, "c");
  EXPECT_FALSE(h.customer->display_name);  // no customers.read
  EXPECT_EQ(h.right_id, "r");
}

// The first half checks one mandate under three statuses, the second a statement with two lines,
// one with a contract and one without.
TEST(RightsView, MandatesShowTheKeptNightsOnceClosedAndLinesTheirContract) {
  rights::Mandate m;
  m.Row.id = "m1";
  m.Row.right_id = "r1";
  m.Row.from_on = RvDate("2025-07-01");
  m.Row.to_on = RvDate("2025-07-31");
  // The repeated channel is deliberate: the view must return both, as it neither sorts nor removes
  // duplicates.
  m.Row.channels = store::Strings(std::vector<std::string>{"transit", "transit"});
  m.Row.settlement = "credit";
  m.Row.status = "active";
  m.BerthID = "b1";
  struct Case {
    std::string status;
    calendar::Date ended_on;
    bool kept;
  };
  // Kept nights depend on the status and ended_on depends on the date, so the two are checked
  // separately. The count is never set, which shows that 0 is still printed for a closed mandate.
  for (const Case& c : {Case{"active", {}, false}, Case{"ended", RvDate("2025-07-20"), true},
                        Case{"cancelled", RvDate("2025-07-01"), true}}) {
    m.Row.status = c.status;
    m.Row.ended_on = c.ended_on;
    // Parsed instead of compared as text, because only a few members matter here and `contains`
    // tells an absent one from a null one.
    auto j = nlohmann::json::parse(api::EncodeRecord(Mandate(m)));
    EXPECT_EQ(j.contains("sold_nights_kept"), c.kept) << c.status;
    EXPECT_EQ(j.contains("ended_on"), !c.ended_on.IsZero()) << c.status;
    EXPECT_EQ(j["channels"], nlohmann::json({"transit", "transit"}));
    EXPECT_EQ(j["berth"]["resource_id"], "b1");
    EXPECT_EQ(j["revenue_cents"], 0);
  }

  rights::Statement s;
  // After the loop m still has the last case's values, so the statement embeds a cancelled
  // mandate.
  s.Mandate = m;
  s.From = RvDate("2025-07-01");
  s.To = RvDate("2025-07-31");
  rights::StatementLine with;
  with.AllocationID = "a1";
  with.ContractID = "c1";
  with.ContractKind = "transit";
  with.ContractStatus = "confirmed";
  with.ContractCode = "TRN-2025-0007";
  // 2, 3 and 4 July are three nights, since the last night counts; the view copies Nights and does
  // not derive it.
  with.FirstNight = RvDate("2025-07-02");
  with.LastNight = RvDate("2025-07-04");
  with.Nights = 3;
  // Only the allocation id is set, so the contract and the dates of this line must be left out.
  rights::StatementLine without;
  without.AllocationID = "a2";
  s.Lines = {with, without};
  s.GuaranteedTopUpCents = 500;
  auto j = nlohmann::json::parse(api::EncodeRecord(MandateStatement(s)));
  EXPECT_EQ(j["lines"][0]["contract"]["code"], "TRN-2025-0007");
  // The contract has no term in the model, and the member has to be missing even though the rest
  // of the contract is shown.
  EXPECT_FALSE(j["lines"][0]["contract"].contains("term"));
  EXPECT_FALSE(j["lines"][1].contains("contract"));
  EXPECT_FALSE(j["lines"][1].contains("first_night"));
  EXPECT_EQ(j["guaranteed_top_up_cents"], 500);
  EXPECT_EQ(j["from"], "2025-07-01");
  // operator[] on a temporary, non-const json object would insert a null for a missing key, so
  // this line alone checks for "null or absent".
  EXPECT_TRUE(nlohmann::json::parse(api::EncodeRecord(MandatePage({}, "")))["next_cursor"].is_null());
}

}  // namespace
}  // namespace vorlo::http::view
