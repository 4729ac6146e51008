/*
 * Runs the fleet store functions against the fixture's database and checks what they store, return
 * and refuse. Rows of units, skippers, formulas and extras go in through the insert functions or
 * the fixture's factories, then come back through single, by-id, paged and list reads. Most tests
 * pair marina_ with other_, so that a row of one marina must stay out of reach of the other.
 * Versions carry over from step to step within a test, so the expected numbers depend on the order
 * of the calls. Where the number of statements matters, a CountingRunner wraps db() and only the
 * calls given that wrapper are counted.
 */
#include "store/rental_fleet.h"

#include <algorithm>

#include "store/db/errors.h"
#include "store/identity_test.h"
#include "store/rental_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

// Adds no members to the rental fixture; the separate name gives these tests a suite of their own.
class RentalFleetStoreTest : public RentalStoreTest {};
VORLO_STORE_SUITE(RentalFleetStoreTest);

TEST_P(RentalFleetStoreTest, UnitInsertReadAndVersionedUpdate) {
  RentalUnit u = NewRentalUnit(marina_, "R1");
  u.home_berth_id = "";
  // A wrong version on purpose: the insert must overwrite it with 1 in the caller's struct as well
  // as in the row.
  u.version = 7;
  InsertRentalUnit(ctx_, db(), marina_, u);
  EXPECT_EQ(u.version, 1);
  // Comparing the whole struct covers every field at once, including the empty berth id, which is
  // stored as NULL and must come back empty.
  EXPECT_EQ(GetRentalUnit(ctx_, db(), marina_, u.id), u);
  ExpectErr([&] { GetRentalUnit(ctx_, db(), other_, u.id); }, kErrNotFound, "other marina");

  // Written with plain SQL because the update function never touches engine hours. The row is now
  // at version 4 while `u` in memory still says 1, so the expected version has to be passed
  // explicitly below.
  db().Exec(ctx_, "UPDATE rental_units SET engine_hours_milli = 1500, version = 4");
  RentalUnit changed = u;
  changed.code = "R1B";
  changed.status = "maintenance";
  // The vessel and the engine hours (99 against the stored 1500) are changed in the struct only to
  // show that the update ignores them.
  changed.vessel_id = AddRentalVessel(marina_, "Other");
  changed.engine_hours_milli = 99;
  // The row is at 4, so 3 is stale; the read that follows proves that nothing was written.
  ExpectErr([&] { UpdateRentalUnit(ctx_, db(), marina_, changed, 3, now_); }, kErrVersionMismatch);
  EXPECT_EQ(GetRentalUnit(ctx_, db(), marina_, u.id).code, "R1");
  Time later = now_ + std::chrono::minutes(3);
  UpdateRentalUnit(ctx_, db(), marina_, changed, 4, later);
  // Expected 4 gives 5, both in the caller's struct and in the stored row.
  EXPECT_EQ(changed.version, 5);
  RentalUnit stored = GetRentalUnit(ctx_, db(), marina_, u.id);
  EXPECT_EQ(stored.version, 5);
  EXPECT_EQ(stored.code, "R1B");
  EXPECT_EQ(stored.status, "maintenance");
  EXPECT_EQ(stored.vessel_id, u.vessel_id) << "the vessel never changes";
  EXPECT_EQ(stored.engine_hours_milli, 1500) << "engine hours only change at check-in";
  EXPECT_EQ(stored.created_at, u.created_at);
  EXPECT_EQ(stored.updated_at, later);
  // 5 is the current version, so only the marina is wrong: the answer has to be not found, not a
  // version mismatch.
  ExpectErr([&] { UpdateRentalUnit(ctx_, db(), other_, changed, 5, now_); }, kErrNotFound);
}

// Each case takes a row that would be accepted and breaks one rule, so a refusal can be put down
// to that rule.
TEST_P(RentalFleetStoreTest, ChecksAndUniqueKeysRefuseBadFleetRows) {
  RentalUnit first = AddRentalUnit(marina_, "R1");
  struct UnitCase {
    const char* what;
    // Receives the new unit and the one already stored, so that the duplicate cases can copy a
    // taken code or vessel from it.
    void (*change)(RentalUnit&, const RentalUnit&);
  };
  const UnitCase units[] = {
      {"petrol without tank", [](RentalUnit& u, const RentalUnit&) { u.tank_milli = 0; }},
      {"third party without owner",
       [](RentalUnit& u, const RentalUnit&) { u.ownership = "third_party"; }},
      {"code taken", [](RentalUnit& u, const RentalUnit& f) { u.code = f.code; }},
      {"vessel taken", [](RentalUnit& u, const RentalUnit& f) { u.vessel_id = f.vessel_id; }},
      {"17-character code", [](RentalUnit& u, const RentalUnit&) { u.code = "ABCDEFGHIJKLMNOPQ"; }},
  };
  for (const UnitCase& c : units) {
    // Built afresh for each case so that changes don't add up. The code R2 can be reused because
    // none of these inserts may succeed; the count at the end of the test would show one that did.
    RentalUnit u = NewRentalUnit(marina_, "R2");
    c.change(u, first);
    EXPECT_THROW(InsertRentalUnit(ctx_, db(), marina_, u), Error) << c.what;
  }
  RentalUnit owned = NewRentalUnit(marina_, "R3");
  owned.owner_customer_id = AddCustomer(marina_);
  EXPECT_THROW(InsertRentalUnit(ctx_, db(), marina_, owned), Error) << "marina with an owner";
  // The counterpart of the petrol case above: a zero tank is accepted when the unit is electric.
  RentalUnit electric = NewRentalUnit(marina_, "R4");
  electric.fuel_type = "electric";
  electric.tank_milli = 0;
  InsertRentalUnit(ctx_, db(), marina_, electric);
  // The item exists, but in the other marina, so the reference has to be checked together with the
  // marina and not by id alone.
  RentalUnit foreign = NewRentalUnit(marina_, "R5");
  foreign.item_id = AddRentalItem(other_, "UX");
  EXPECT_THROW(InsertRentalUnit(ctx_, db(), marina_, foreign), Error) << "item of other marina";

  struct FormulaCase {
    const char* what;
    std::string_view kind;
    void (*change)(RentalFormula&);
  };
  // The kind is part of each case because the rules depend on it: a band is required for half_day,
  // for example, and refused for day.
  const FormulaCase formulas[] = {
      {"half day without band", "half_day", [](RentalFormula& f) { f.band_code.clear(); }},
      {"day with band", "day", [](RentalFormula& f) { f.band_code = "morning"; }},
      {"week of 6 days", "week", [](RentalFormula& f) { f.min_days = 6; }},
      {"metered without item", "day", [](RentalFormula& f) { f.fuel = "metered"; }},
      {"max below min slots", "hourly", [](RentalFormula& f) { f.max_slots = 1; }},
      {"late step 20", "day", [](RentalFormula& f) { f.late_step_minutes = 20; }},
  };
  for (const FormulaCase& c : formulas) {
    RentalFormula f = NewRentalFormula("F1", c.kind);
    c.change(f);
    EXPECT_THROW(InsertRentalFormula(ctx_, db(), marina_, f), Error) << c.what;
  }
  AddRentalFormula(marina_, "F1");
  // Caught by hand instead of with EXPECT_THROW because the error itself is examined: callers must
  // be able to recognise a taken code through IsUniqueViolation.
  try {
    AddRentalFormula(marina_, "F1");
    ADD_FAILURE() << "a taken formula code is refused";
  } catch (const Error& e) {
    EXPECT_TRUE(IsUniqueViolation(e)) << e.what();
  }

  RentalExtra extra = AddRentalExtra(marina_, "LIFE");
  RentalExtra again = extra;
  // A new id leaves the item as the only key that collides; with the old one the primary key would
  // be enough to refuse the row.
  again.id = NewID();
  EXPECT_THROW(InsertRentalExtra(ctx_, db(), marina_, again), Error) << "item taken";
  RentalSkipper s1 = NewRentalSkipper("Gino");
  s1.user_id = user_id_;
  InsertRentalSkipper(ctx_, db(), marina_, s1);
  RentalSkipper s2 = NewRentalSkipper("Pino");
  s2.user_id = user_id_;
  EXPECT_THROW(InsertRentalSkipper(ctx_, db(), marina_, s2), Error) << "user taken";
  // R1 and the electric R4 are the only units stored, so no refused insert left a row behind.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM rental_units")->Int(0), 2);
}

TEST_P(RentalFleetStoreTest, UnitPagesAndPlainLists) {
  std::vector<std::string> ids;
  // 51 units are one more than the default page of 50, which forces a second page.
  for (int i = 0; i < 51; ++i) {
    RentalUnit u = NewRentalUnit(marina_, "U" + std::to_string(100 + i));
    // Sort runs from 51 down to 1 while the ids follow creation, so the two orders are exact
    // opposites and a list using the wrong one is noticed.
    u.sort = 51 - i;
    if (i == 7) u.status = "retired";
    InsertRentalUnit(ctx_, db(), marina_, u);
    ids.push_back(u.id);
  }
  AddRentalUnit(other_, "X1");
  Page<RentalUnit> first = ListRentalUnits(ctx_, db(), marina_, 0, "", "", "");
  ASSERT_EQ(first.items.size(), 50u) << "limit 0 is 50";
  EXPECT_EQ(first.items.front().id, ids.front()) << "creation order";
  ASSERT_FALSE(first.next_cursor.empty());
  // The cursor resumes after the 50th unit: 51 - 50 leaves one, and the empty next cursor marks
  // the end.
  Page<RentalUnit> second = ListRentalUnits(ctx_, db(), marina_, 50, "", "", first.next_cursor);
  ASSERT_EQ(second.items.size(), 1u);
  EXPECT_EQ(second.items[0].id, ids.back());
  EXPECT_TRUE(second.next_cursor.empty());
  // 500 is clamped to 200, still enough for all 51; X1 of the other marina is not among them.
  EXPECT_EQ(ListRentalUnits(ctx_, db(), marina_, 500, "", "", "").items.size(), 51u);
  Page<RentalUnit> retired = ListRentalUnits(ctx_, db(), marina_, 10, "retired", "", "");
  ASSERT_EQ(retired.items.size(), 1u);
  EXPECT_EQ(retired.items[0].id, ids[7]);
  EXPECT_TRUE(ListRentalUnits(ctx_, db(), marina_, 10, "", "sail", "").items.empty());
  // A malformed cursor must be refused before the database is asked, hence the count of 0.
  CountingRunner counting(db());
  ExpectErr([&] { ListRentalUnits(ctx_, counting, marina_, 10, "", "", "bogus"); },
            kErrInvalidCursor);
  EXPECT_EQ(counting.statements, 0);

  std::vector<RentalUnit> all = AllRentalUnits(ctx_, db(), marina_);
  ASSERT_EQ(all.size(), 51u) << "retired ones too";
  EXPECT_EQ(all.front().id, ids.back()) << "by sort";
  // With false the retired unit is left out, 51 - 1 = 50; with true and no category all 51 come
  // back.
  std::vector<RentalUnit> planner = ListRentalUnitsForPlanner(ctx_, db(), marina_, false, "rib");
  EXPECT_EQ(planner.size(), 50u);
  EXPECT_EQ(ListRentalUnitsForPlanner(ctx_, db(), marina_, true, "").size(), 51u);
}

// Follows the skipper's version through the whole test: 1 after the insert, 2 after the touch, 3
// after the final update.
TEST_P(RentalFleetStoreTest, SkipperHoursUnderTheSkippersVersion) {
  RentalSkipper s = AddRentalSkipper(marina_, "Gino");
  RentalSkipper quiet = NewRentalSkipper("Aldo");
  quiet.active = false;
  quiet.licence_expires_on = RentalDay(12, 31);
  InsertRentalSkipper(ctx_, db(), marina_, quiet);
  EXPECT_EQ(GetRentalSkipper(ctx_, db(), marina_, quiet.id), quiet);

  // Two windows on weekday 1 and one on weekday 6. The skipper ids are empty and the last row
  // names the wrong marina, because the replacement must fill in both from its own arguments.
  std::vector<RentalSkipperHours> hours = {
      {"", 1, 16, 24, ""}, {"", 1, 28, 38, ""}, {"", 6, 16, 38, other_.ID()}};
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    // The touch comes first: it checks the version and raises it from 1 to 2, and if it throws,
    // the replacement is never reached.
    TouchRentalSkipper(c, tx, marina_, 1, s.id, now_);
    ReplaceRentalSkipperHours(c, tx, marina_, s.id, hours);
  });
  std::vector<RentalSkipperHours> stored = ListRentalSkipperHours(ctx_, db(), marina_, s.id);
  ASSERT_EQ(stored.size(), 3u);
  // The list is ordered by weekday, then start, so index 2 is the weekday 6 window.
  EXPECT_EQ(stored[2], (RentalSkipperHours{s.id, 6, 16, 38, marina_.ID()}))
      << "marina and skipper are the call's";
  EXPECT_EQ(GetRentalSkipper(ctx_, db(), marina_, s.id).version, 2);

  // A stale version leaves the hours as they were.
  EXPECT_THROW(db().RunInTx(ctx_,
                            [&](const Context& c, Tx& tx) {
                              // The skipper is at 2 by now, so expecting 1 throws before the
                              // replacement, whose empty list would have removed all three
                              // windows.
                              TouchRentalSkipper(c, tx, marina_, 1, s.id, now_);
                              ReplaceRentalSkipperHours(c, tx, marina_, s.id, {});
                            }),
               Error);
  EXPECT_EQ(ListRentalSkipperHours(ctx_, db(), marina_, s.id).size(), 3u);
  ExpectErr([&] { TouchRentalSkipper(ctx_, db(), other_, 2, s.id, now_); }, kErrNotFound);

  // quiet is a real skipper without windows and "bad" is a malformed id; neither gets an entry,
  // nor does the bad id make the call fail.
  auto by_skipper = RentalSkipperHoursOf(ctx_, db(), marina_, {s.id, quiet.id, "bad"});
  ASSERT_EQ(by_skipper.size(), 1u) << "skippers without hours have no entry";
  EXPECT_EQ(by_skipper[s.id], stored);
  // Both windows start at slot 16 of weekday 2, which the key refuses although their ends differ.
  // This runs outside a transaction, so nothing is asserted about the windows left afterwards; the
  // next call clears them.
  EXPECT_THROW(ReplaceRentalSkipperHours(ctx_, db(), marina_, s.id,
                                         {{"", 2, 16, 20, ""}, {"", 2, 16, 30, ""}}),
               Error)
      << "one window per weekday and start";
  ReplaceRentalSkipperHours(ctx_, db(), marina_, s.id, {});
  EXPECT_TRUE(ListRentalSkipperHours(ctx_, db(), marina_, s.id).empty());

  Page<RentalSkipper> active = ListRentalSkippers(ctx_, db(), marina_, true, "", 0);
  ASSERT_EQ(active.items.size(), 1u);
  EXPECT_EQ(active.items[0].id, s.id);
  // With no active filter both skippers match, so a limit of 1 leaves a further page.
  EXPECT_EQ(ListRentalSkippers(ctx_, db(), marina_, std::nullopt, "", 1).next_cursor.empty(),
            false);
  std::vector<RentalSkipper> planner = ListRentalSkippersForPlanner(ctx_, db(), marina_);
  ASSERT_EQ(planner.size(), 1u);

  RentalSkipper renamed = GetRentalSkipper(ctx_, db(), marina_, s.id);
  renamed.contact_enc = "sealed";
  renamed.user_id = user_id_;
  // Replacing hours does not raise the version by itself, so the skipper is still at 2. The update
  // moves it to 3, in `renamed` too, which makes the same call stale the second time.
  UpdateRentalSkipper(ctx_, db(), marina_, renamed, 2, now_);
  EXPECT_EQ(GetRentalSkipper(ctx_, db(), marina_, s.id), renamed);
  ExpectErr([&] { UpdateRentalSkipper(ctx_, db(), marina_, renamed, 2, now_); },
            kErrVersionMismatch);
}

TEST_P(RentalFleetStoreTest, FormulasAndExtrasKeepTheirKindAndItem) {
  RentalFormula f = NewRentalFormula("HALF", "half_day");
  f.sort = 2;
  InsertRentalFormula(ctx_, db(), marina_, f);
  RentalFormula week = NewRentalFormula("WEEK", "week");
  // WEEK is inserted second but sorts first, so the list below can't pass by returning insertion
  // order; being inactive, it must also be missing from the booking list.
  week.sort = 1;
  week.active = false;
  InsertRentalFormula(ctx_, db(), marina_, week);
  EXPECT_EQ(GetRentalFormula(ctx_, db(), marina_, f.id), f);

  RentalFormula changed = f;
  // The new kind must be ignored while the band and the maximum slots are stored; the band stays
  // valid because the row remains half_day.
  changed.kind = "week";
  changed.band_code = "afternoon";
  changed.max_slots = 10;
  UpdateRentalFormula(ctx_, db(), marina_, changed, 1, now_);
  RentalFormula stored = GetRentalFormula(ctx_, db(), marina_, f.id);
  EXPECT_EQ(stored.kind, "half_day");
  EXPECT_EQ(stored.band_code, "afternoon");
  EXPECT_EQ(stored.max_slots, 10);
  EXPECT_EQ(stored.version, 2);

  std::vector<RentalFormula> all = ListRentalFormulas(ctx_, db(), marina_, std::nullopt);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].code, "WEEK");
  std::vector<RentalFormula> bookable = ListRentalFormulasForBooking(ctx_, db(), marina_);
  ASSERT_EQ(bookable.size(), 1u);
  EXPECT_EQ(bookable[0].code, "HALF");

  // No extra exists yet, so the read of the extras is the only statement and the one for their
  // items is skipped.
  CountingRunner counting(db());
  EXPECT_TRUE(ListRentalExtras(ctx_, counting, marina_, std::nullopt).empty());
  EXPECT_EQ(counting.statements, 1) << "no item read without extras";

  RentalExtra e = AddRentalExtra(marina_, "LIFE");
  RentalExtra moved = e;
  // The other item is a real one of the same marina, so the item stays put because the update
  // leaves it out, not because a check refuses it.
  moved.item_id = AddRentalItem(marina_, "OTHER");
  moved.max_qty_milli = 4000;
  UpdateRentalExtra(ctx_, db(), marina_, moved, 1, now_);
  RentalExtraRow row = RentalExtraByID(ctx_, db(), marina_, e.id);
  EXPECT_EQ(row.item_id, e.item_id) << "the item never changes";
  EXPECT_EQ(row.max_qty_milli, 4000);
  EXPECT_EQ(row.item_code, "LIFE");
  EXPECT_EQ(row.item_name.bytes().find("Noleggio") != std::string::npos, true);
  ExpectErr([&] { RentalExtraByID(ctx_, db(), other_, e.id); }, kErrNotFound);
  // The update above brought the extra to version 2; expecting 2 gets past the version check, so
  // the quantity is what gets refused.
  EXPECT_THROW(
      {
        RentalExtra bad = e;
        bad.default_qty_milli = 20000;
        UpdateRentalExtra(ctx_, db(), marina_, bad, 2, now_);
      },
      Error)
      << "default above the maximum";
  EXPECT_EQ(ListRentalExtras(ctx_, db(), marina_, true).size(), 1u);
  EXPECT_TRUE(ListRentalExtras(ctx_, db(), marina_, false).empty());
}

TEST_P(RentalFleetStoreTest, ExtrasByIDsInOneStatement) {
  RentalExtra life = AddRentalExtra(marina_, "LIFE");
  RentalExtra cool = AddRentalExtra(marina_, "COOL");
  // Same code as the first extra but in the other marina: its id is well formed and exists, yet
  // must not be returned.
  RentalExtra elsewhere = AddRentalExtra(other_, "LIFE");
  auto ids = [](std::vector<RentalExtra> extras) {
    std::vector<std::string> out;
    for (const RentalExtra& e : extras) out.push_back(e.id);
    return out;
  };
  std::vector<std::string> want = ids({life, cool});
  // Sorted here because the function returns rows by id, whatever order they were asked for or
  // created in.
  std::sort(want.begin(), want.end());

  CountingRunner counting(db());
  // Of five ids, two match; one is malformed, one belongs to the other marina and one is unknown.
  std::vector<RentalExtra> got = RentalExtrasByIDs(
      ctx_, counting, marina_, {cool.id, "not-an-id", elsewhere.id, life.id, NewID()});
  EXPECT_EQ(counting.statements, 1);
  EXPECT_EQ(ids(got), want) << "by id, the other marina's and unknown ids left out";
  ASSERT_EQ(got.size(), 2u);
  // Which position the extra takes depends on the generated ids, so it is picked by id before the
  // full row is compared with the single read.
  EXPECT_EQ(got[0].id == life.id ? got[0] : got[1], GetRentalExtra(ctx_, db(), marina_, life.id));

  EXPECT_TRUE(RentalExtrasByIDs(ctx_, counting, marina_, {}).empty());
  EXPECT_TRUE(RentalExtrasByIDs(ctx_, counting, marina_, {"not-an-id"}).empty());
  EXPECT_EQ(counting.statements, 1) << "no statement without a well-formed id";
}

TEST_P(RentalFleetStoreTest, UnitsAndFormulasByIDsInOneStatementEach) {
  RentalUnit a = AddRentalUnit(marina_, "A");
  RentalUnit b = AddRentalUnit(marina_, "B");
  RentalUnit foreign = AddRentalUnit(other_, "A");
  RentalFormula day = AddRentalFormula(marina_, "DAY");
  RentalFormula week = AddRentalFormula(marina_, "WEEK");
  RentalFormula foreign_day = AddRentalFormula(other_, "DAY");
  // a.id is asked for twice and must still yield one row.
  const std::vector<std::string> asked_units = {b.id,    "not-an-id", foreign.id,
                                                a.id,    NewID(),     a.id};
  const std::vector<std::string> asked_formulas = {week.id, foreign_day.id, day.id, NewID()};

  // One counter serves both calls, so 2 means one statement each; the single reads used for
  // comparison go through db() and aren't counted.
  CountingRunner counting(db());
  std::vector<RentalUnit> units = RentalUnitsByIDs(ctx_, counting, marina_, asked_units);
  std::vector<RentalFormula> formulas =
      RentalFormulasByIDs(ctx_, counting, marina_, asked_formulas);
  EXPECT_EQ(counting.statements, 2);
  // By id, the other marina's and unknown ids left out, each row as the single read gives it.
  std::vector<RentalUnit> want_units = {GetRentalUnit(ctx_, db(), marina_, a.id),
                                        GetRentalUnit(ctx_, db(), marina_, b.id)};
  if (b.id < a.id) std::swap(want_units[0], want_units[1]);
  EXPECT_EQ(units, want_units);
  std::vector<RentalFormula> want_formulas = {GetRentalFormula(ctx_, db(), marina_, day.id),
                                              GetRentalFormula(ctx_, db(), marina_, week.id)};
  if (week.id < day.id) std::swap(want_formulas[0], want_formulas[1]);
  EXPECT_EQ(formulas, want_formulas);

  EXPECT_TRUE(RentalUnitsByIDs(ctx_, counting, marina_, {"not-an-id"}).empty());
  EXPECT_TRUE(RentalFormulasByIDs(ctx_, counting, marina_, {}).empty());
  EXPECT_EQ(counting.statements, 2) << "no statement without a well-formed id";
}

TEST_P(RentalFleetStoreTest, UnitReferencesAndEnginePower) {
  RentalUnit a = NewRentalUnit(marina_, "A");
  a.vessel_id = AddRentalVessel(marina_, "Aria", R"([{"make":"Yamaha","power_kw":55}])");
  std::string map = NewID(), berth = NewID();
  // The map goes in before the berth, which refers to it by id.
  db().Exec(ctx_,
            "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
            "updated_at) VALUES (?, ?, 'water', '\"M\"', 10000, 10000, ?, ?)",
            {map, marina_.ID(), now_, now_});
  db().Exec(ctx_,
            "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
            "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
            "active, created_at, updated_at) "
            "VALUES (?, ?, ?, 'P12', 0, 0, 0, 400, 1300, 1200, 390, 'finger', ?, ?, ?)",
            {berth, marina_.ID(), map, true, now_, now_});
  a.home_berth_id = berth;
  InsertRentalUnit(ctx_, db(), marina_, a);
  RentalUnit b = AddRentalUnit(marina_, "B");

  CountingRunner counting(db());
  RentalUnitRefs none = LoadRentalUnitRefs(ctx_, counting, marina_, {});
  EXPECT_TRUE(none.vessel_names.empty());
  EXPECT_EQ(counting.statements, 0);
  RentalUnitRefs refs = LoadRentalUnitRefs(ctx_, counting, marina_, {a, b});
  // Two in total for two units, so the cost doesn't grow with the length of the page.
  EXPECT_EQ(counting.statements, 2);
  EXPECT_EQ(refs.vessel_names[a.vessel_id], "Aria");
  EXPECT_EQ(refs.vessel_names.size(), 2u);
  EXPECT_EQ(refs.berth_codes[berth], "P12");
  // 55 kW in thousandths is 55 * 1000 = 55000.
  EXPECT_EQ(EngineKWMilli(refs.vessel_engines[a.vessel_id]), 55000);
  EXPECT_EQ(RentalVesselEnginesJSON(ctx_, db(), marina_, a.vessel_id),
            refs.vessel_engines[a.vessel_id]);
  ExpectErr([&] { RentalVesselEnginesJSON(ctx_, db(), other_, a.vessel_id); }, kErrNotFound);

  // Powers add up, (55 + 40) * 1000 = 95000, and an engine whose power is missing or null is
  // skipped without losing the others. Negative, quoted and fractional values count as nothing,
  // 55.5 not being rounded, and text that is not a JSON array gives 0 instead of an error.
  const std::pair<const char*, int64_t> engines[] = {
      {R"([{"power_kw":55},{"power_kw":40}])", 95000},
      {R"([{"power_kw":55},{"make":"x"}])", 55000},
      {R"([{"power_kw":55},{"power_kw":null}])", 55000},
      {R"([{"power_kw":-5}])", 0},
      {"", 0},
      {R"({"power_kw":55})", 0},
      {R"([{"power_kw":"55"}])", 0},
      {R"([{"power_kw":55.5}])", 0},
      {"not json", 0},
  };
  for (const auto& [text, want] : engines) EXPECT_EQ(EngineKWMilli(JSON(text)), want) << text;
}

TEST_P(RentalFleetStoreTest, RevenueClassOfAnItem) {
  std::string item = AddRentalItem(marina_, "BOAT", "rental");
  EXPECT_EQ(ItemRevenueClassCode(ctx_, db(), marina_, item), "rental");
  ExpectErr([&] { ItemRevenueClassCode(ctx_, db(), other_, item); }, kErrNotFound);
  CountingRunner counting(db());
  // Dropping the first character makes the id malformed, which is refused without a statement; the
  // well-formed id asked of the other marina above ends in the same error.
  ExpectErr([&] { ItemRevenueClassCode(ctx_, counting, marina_, item.substr(1)); }, kErrNotFound);
  EXPECT_EQ(counting.statements, 0);
}

}  // namespace
}  // namespace vorlo::store
