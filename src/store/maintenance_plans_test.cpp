/*
 * Checks maintenance plans and their targets against a real store, once for each database of the
 * suite. Plans come from NewPlan, which is valid as it stands, so a test changes just the field it
 * is about. The first test covers the rules enforced on write, marina separation and versioned
 * updates; the second the replacement of targets, with and without a surrounding transaction; the
 * third paging, filters and bad cursors.
 */
#include "store/maintenance_plans.h"

#include <chrono>

#include "base/base64.h"
#include "store/identity_test.h"
#include "store/utility_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::hours;

class MaintenancePlansStoreTest : public UtilityStoreTest {
 protected:
  // Returns a valid plan that is not yet stored, due every 6 months. Marina, version and checklist
  // are left unset because InsertMaintenancePlan fills them in.
  MaintenancePlan NewPlan(std::string_view name) {
    MaintenancePlan p;
    p.id = NewID();
    p.name = std::string(name);
    p.intervention = "chain_check";
    p.period_kind = "months";
    p.period_every = 6;
    p.created_at = p.updated_at = now_;
    return p;
  }
  // Returns the plan as the insert left it, with its marina and version 1 set.
  MaintenancePlan AddPlan(std::string_view name) {
    MaintenancePlan p = NewPlan(name);
    InsertMaintenancePlan(ctx_, db(), marina_, p);
    return p;
  }
};

TEST_P(MaintenancePlansStoreTest, TheDatabaseRefusesUnsoundPlans) {
  MaintenancePlan ok = AddPlan("Catenarie");
  MaintenancePlan stored = GetMaintenancePlan(ctx_, db(), marina_, ok.id);
  EXPECT_EQ(stored.checklist.Compact().bytes(), "[]");
  EXPECT_EQ(stored.version, 1);
  EXPECT_EQ(stored.marina_id, marina_.ID());
  // A plan counted in cycles needs an existing meter, so a real one is created first. This is the
  // valid counterpart of the "cycles without meter" and "unknown meter" cases below.
  UtilityMeter hours_meter = AddMeter("H-1", "hours", "h");
  MaintenancePlan cycles = NewPlan("Ore motore");
  cycles.period_kind = "cycles";
  cycles.period_meter_id = hours_meter.id;
  cycles.period_starts_on = UtilDay(3, 1);
  InsertMaintenancePlan(ctx_, db(), marina_, cycles);
  EXPECT_EQ(GetMaintenancePlan(ctx_, db(), marina_, cycles.id).period_starts_on, UtilDay(3, 1));

  struct Case {
    const char* name;
    // Breaks one rule of an otherwise valid plan.
    std::function<void(MaintenancePlan&)> edit;
  };
  const Case bad[] = {
      {"cycles without meter", [](MaintenancePlan& p) { p.period_kind = "cycles"; }},
      {"months without every", [](MaintenancePlan& p) { p.period_every.reset(); }},
      {"fixed date without day", [](MaintenancePlan& p) { p.period_kind = "fixed_date"; }},
      {"custom without label", [](MaintenancePlan& p) { p.intervention = "custom"; }},
      {"lead days 181", [](MaintenancePlan& p) { p.lead_days = 181; }},
      {"no nights", [](MaintenancePlan& p) { p.nights = 0; }},
      {"61 nights", [](MaintenancePlan& p) { p.nights = 61; }},
      {"unknown meter", [](MaintenancePlan& p) { p.period_meter_id = NewID(); }},
  };
  for (const Case& tc : bad) {
    // A new plan for each case keeps the previous edit from causing the failure.
    MaintenancePlan p = NewPlan("Bad");
    tc.edit(p);
    EXPECT_THROW(InsertMaintenancePlan(ctx_, db(), marina_, p), Error) << tc.name;
  }
  // Only `ok` and `cycles` are stored; none of the refused plans left a row.
  EXPECT_EQ(TableRows("maintenance_plans"), 2);
  // A plan of another marina looks exactly like one that does not exist, and so does an id that is
  // not well formed.
  ExpectErr([&] { GetMaintenancePlan(ctx_, db(), other_, ok.id); }, kErrNotFound);
  ExpectErr([&] { GetMaintenancePlan(ctx_, db(), marina_, "p"); }, kErrNotFound);

  ok.name = "Catenarie e grilli";
  ok.checklist = JSON(R"([{"key":"a","label":"Grilli"}])");
  ok.active = false;
  UpdateMaintenancePlan(ctx_, db(), marina_, ok, 1, now_ + hours(1));
  EXPECT_EQ(ok.version, 2);
  stored = GetMaintenancePlan(ctx_, db(), marina_, ok.id);
  EXPECT_EQ(stored.name, "Catenarie e grilli");
  EXPECT_FALSE(stored.active);
  EXPECT_EQ(stored.created_at, now_);
  // The row is at version 2 by now, so expecting 1 is stale. The read after it confirms that the
  // refused update did not raise the version.
  ExpectErr([&] { UpdateMaintenancePlan(ctx_, db(), marina_, ok, 1, now_); }, kErrVersionMismatch);
  EXPECT_EQ(GetMaintenancePlan(ctx_, db(), marina_, ok.id).version, 2);
  MaintenancePlan gone = NewPlan("Gone");
  // This plan was never inserted, so the same failed update must be reported as not found instead
  // of as a version mismatch.
  ExpectErr([&] { UpdateMaintenancePlan(ctx_, db(), marina_, gone, 1, now_); }, kErrNotFound);
  std::vector<MaintenancePlan> active = ActiveMaintenancePlans(ctx_, db(), marina_);
  // `ok` was switched off by the update above, which leaves `cycles`.
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].id, cycles.id);
}

TEST_P(MaintenancePlansStoreTest, TargetsAreReplacedWhole) {
  MaintenancePlan p = AddPlan("Pontili");
  std::vector<MaintenancePlanTarget> targets = {{.element_type = "berth", .element_id = berth_},
                                                {.element_type = "berth", .element_id = berth2_}};
  ReplaceMaintenancePlanTargets(ctx_, db(), marina_, p.id, targets);
  EXPECT_EQ(targets[0].plan_id, p.id);
  EXPECT_EQ(targets[0].marina_id, marina_.ID());
  EXPECT_EQ(MaintenancePlanTargets(ctx_, db(), marina_, {p.id}).size(), 2u);

  // The same element twice makes the insert fail after the old targets were already deleted. The
  // rollback has to bring both berths back, which the count of 2 proves.
  std::vector<MaintenancePlanTarget> twice = {{.element_type = "pedestal", .element_id = berth_},
                                              {.element_type = "pedestal", .element_id = berth_}};
  EXPECT_THROW(db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    ReplaceMaintenancePlanTargets(c, tx, marina_, p.id, twice);
  }), Error);
  EXPECT_EQ(MaintenancePlanTargets(ctx_, db(), marina_, {p.id}).size(), 2u) << "rolled back";
  std::vector<MaintenancePlanTarget> sensor = {{.element_type = "sensor", .element_id = berth_}};
  EXPECT_THROW(ReplaceMaintenancePlanTargets(ctx_, db(), marina_, p.id, sensor), Error)
      << "plans never target sensors";

  std::vector<MaintenancePlanTarget> none;
  // An empty list is a valid replacement and removes the remaining targets.
  ReplaceMaintenancePlanTargets(ctx_, db(), marina_, p.id, none);
  EXPECT_TRUE(MaintenancePlanTargets(ctx_, db(), marina_, {p.id}).empty());
  EXPECT_TRUE(MaintenancePlanTargets(ctx_, db(), marina_, {}).empty());
  EXPECT_TRUE(MaintenancePlanTargets(ctx_, db(), other_, {p.id}).empty());
}

TEST_P(MaintenancePlansStoreTest, ListPagesOldestFirst) {
  std::vector<std::string> ids;
  // One more than the default page of 50, so the second page holds exactly one plan.
  for (int i = 0; i < 51; ++i) ids.push_back(AddPlan("Piano " + std::to_string(i)).id);
  // Two berth targets on a single plan, so that a filter which joined the targets would return it
  // twice.
  std::vector<MaintenancePlanTarget> t = {{.element_type = "berth", .element_id = berth_},
                                          {.element_type = "berth", .element_id = berth2_}};
  ReplaceMaintenancePlanTargets(ctx_, db(), marina_, ids[3], t);

  // A limit of 0 selects the default page size.
  Page<MaintenancePlan> first = ListMaintenancePlans(ctx_, db(), marina_, 0, {}, {}, {});
  ASSERT_EQ(first.items.size(), 50u);
  EXPECT_EQ(first.items.front().id, ids.front());
  Page<MaintenancePlan> second =
      ListMaintenancePlans(ctx_, db(), marina_, 0, {}, {}, first.next_cursor);
  ASSERT_EQ(second.items.size(), 1u);
  EXPECT_EQ(second.items[0].id, ids.back());
  EXPECT_TRUE(second.next_cursor.empty());
  // With a limit of 1000 all 51 plans fit on one page.
  EXPECT_EQ(ListMaintenancePlans(ctx_, db(), marina_, 1000, {}, {}, {}).items.size(), 51u);
  Page<MaintenancePlan> berths = ListMaintenancePlans(ctx_, db(), marina_, 0, {}, "berth", {});
  ASSERT_EQ(berths.items.size(), 1u) << "once, however many targets match";
  EXPECT_EQ(berths.items[0].id, ids[3]);
  // All plans were created active, so asking for inactive ones finds none; leaving `active` unset,
  // as above, does not filter.
  EXPECT_TRUE(ListMaintenancePlans(ctx_, db(), marina_, 0, false, {}, {}).items.empty());
  // Decodes properly and has 36 characters like a UUID, but they do not form one. It gets past the
  // decoding step, where "abc" is meant to fail.
  std::string not_an_id = Base64Encode("c1:" + std::string(36, 'x'), kBase64RawURL);
  for (const std::string& bad : {std::string("abc"), not_an_id}) {
    ExpectErr([&] { ListMaintenancePlans(ctx_, db(), marina_, 0, {}, {}, bad); },
              kErrInvalidCursor);
  }
}

VORLO_STORE_SUITE(MaintenancePlansStoreTest);

}  // namespace
}  // namespace vorlo::store
