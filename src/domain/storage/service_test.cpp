// Storage contracts and the area views on both engines.
#include <gtest/gtest.h>

#include <thread>

#include "domain/auth/errors.h"
#include "domain/occupancy/errors.h"
#include "domain/storage/storage_fixture_test.h"
#include "store/db/runner.h"

namespace vorlo::storage {
namespace {

using testing::StDay;

// A 20 × 12 yard floor with a gate of three cells on its left border (rows 5 to 7).
constexpr std::string_view kLeftGate = "[100, 120, 140]";

// Runs the storage service over the fixture's yard, vessel and owner, once for each database
// engine. The tests build a surface, create stays through the public calls and then compare
// placements, area summaries, refusals and table counts, so an expected position depends on the
// stays created before it.
class StorageServiceTest : public testing::StorageFixture {
 protected:
  // Gives back a refusal as strings so that one comparison covers both shapes: a validation fault
  // reads "field/code", one string for each fault in order, and another error gives its message
  // alone.
  template <class F>
  std::vector<std::string> Refused(F&& fn) {
    return Refusal(std::forward<F>(fn));
  }
};

TEST_P(StorageServiceTest, NewBoatsGoDeepestFirstAndCanLeave) {
  // With cells of 100 cm the floor measures 2000 × 1200 cm, and a boat of 900 × 300 cm takes 9 × 3
  // = 27 cells.
  std::string area = AddSurface(yard_, "A", 20, 12, std::string(kLeftGate));
  std::string second = AddBoat("Brezza", 900, 300);
  ContractView a =
      storage_->CreateContract(ctx_, owner_, marina_.ID(), Stay(vessel_, area, StDay(7, 1), StDay(9, 1)));
  ContractView b = storage_->CreateContract(ctx_, owner_, marina_.ID(),
                                            Stay(second, area, StDay(7, 1), StDay(8, 1)));
  // Stops the test here when a placement is missing, because the lines below dereference both.
  ASSERT_TRUE(a.placement && b.placement);
  // The first boat takes the corner farthest from the gate, turned along the far wall.
  EXPECT_EQ(*a.placement->x_cm, 1700);
  EXPECT_EQ(*a.placement->y_cm, 0);
  // Rotation is in tenths of a degree, so 900 is a quarter turn. The boat is then 300 cm wide
  // along x, and 1700 + 300 = 2000 puts it flush against the wall opposite the gate.
  EXPECT_EQ(a.placement->rotation_dd, 900);
  EXPECT_EQ(a.placement->resource_id, area);
  ASSERT_TRUE(a.fit.has_value());
  EXPECT_TRUE(a.fit->ok);
  EXPECT_EQ(a.details.version, 1);
  // With no launch day set, the exit falls on the contract's end; the patch further down moves it.
  EXPECT_EQ(a.exit_on, StDay(9, 1));
  EXPECT_EQ(a.arrival_on, StDay(7, 1));

  PlanView plan = storage_->Plan(ctx_, owner_, marina_.ID(), area, StDay(7, 1), StDay(9, 1));
  EXPECT_EQ(plan.summary.boats_today, 2);
  EXPECT_TRUE(plan.summary.gates_valid);
  EXPECT_EQ(plan.summary.occupied_cells_today, 2 * 27);
  int exits = 0;
  // The access list mixes arrivals and exits. Every entry must be accessible, but only the exits
  // are counted, one for each boat.
  for (const Access& x : plan.access) {
    EXPECT_TRUE(x.accessible) << x.id << " " << x.event << " " << x.on.String();
    exits += x.event == "exit" ? 1 : 0;
  }
  EXPECT_EQ(exits, 2);

  // Each boat can leave on its own exit day.
  AccessView day = storage_->Accessibility(ctx_, owner_, marina_.ID(), area, StDay(8, 1));
  // Only the second boat ends on this day, so the first, which stays until September, must not
  // appear in the order.
  ASSERT_EQ(day.extraction_order, std::vector<std::string>{b.placement->id});
  EXPECT_EQ(day.entries.front().order, 1);
  EXPECT_EQ(day.entries.front().vessel_id, second);

  // A given placement goes to the ledger as it is.
  ContractInput given = Stay(AddBoat("Cielo", 500, 200), area, StDay(7, 1), StDay(8, 1));
  given.placement = geo::Placement{0, 0, 0};
  ContractView c = storage_->CreateContract(ctx_, owner_, marina_.ID(), given);
  EXPECT_EQ(*c.placement->x_cm, 0);
  EXPECT_EQ(*c.placement->y_cm, 0);

  // The details change under their version.
  EXPECT_EQ(Refused([&] {
              // The stored version is still 1, so an expected version of 7 is refused and the
              // patch is not written. The next update can therefore still pass 1 and must lead to
              // version 2.
              storage_->UpdateContract(ctx_, owner_, marina_.ID(), a.contract.row.id, 7,
                                       {.notes_handling = "x"});
            }),
            std::vector<std::string>{"storage: version mismatch"});
  ContractView u = storage_->UpdateContract(ctx_, owner_, marina_.ID(), a.contract.row.id, 1,
                                            {.launch_on = StDay(8, 20)});
  EXPECT_EQ(u.details.version, 2);
  // The launch day now decides the exit, ahead of the contract's end on 1 September.
  EXPECT_EQ(u.exit_on, StDay(8, 20));
  EXPECT_EQ(storage_->GetContract(ctx_, owner_, marina_.ID(), a.contract.row.id).details.version,
            2);
}

TEST_P(StorageServiceTest, RefusalsWriteNothing) {
  // Room for one boat of 9 × 3 cells only.
  std::string small = AddSurface(yard_, "S", 10, 3, "[10]", 1000);
  const int64_t contracts = Count("contracts");
  struct Case {
    std::string name;
    std::function<void(ContractInput&)> edit;
    std::vector<std::string> want;
  };
  // Each case spoils one otherwise valid stay. Naming both targets gets the same answer as naming
  // neither, and a malformed id the same answer as a well-formed unknown one.
  const std::vector<Case> cases = {
      {"neither target", [](ContractInput& in) { in.area_id.clear(); }, {"area_id/required"}},
      {"both targets", [](ContractInput& in) { in.trailer_spot_id = store::NewID(); },
       {"area_id/required"}},
      {"trailer spot with a turned placement",
       [](ContractInput& in) {
         in.area_id.clear();
         in.trailer_spot_id = store::NewID();
         // Two faults at once: a trailer spot takes no placement, and 450 is 45 degrees, not a
         // quarter turn. Both must be reported together, in this order.
         in.placement = geo::Placement{0, 0, 450};
       },
       {"placement/not_allowed", "placement.rotation_dd/invalid"}},
      {"unknown area", [](ContractInput& in) { in.area_id = "not-an-id"; }, {"auth: not found"}},
      {"unknown trailer spot",
       [](ContractInput& in) {
         in.area_id.clear();
         in.trailer_spot_id = store::NewID();
       },
       {"auth: not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContractInput in = Stay(vessel_, small, StDay(7, 1), StDay(8, 1));
    c.edit(in);
    EXPECT_EQ(Refused([&] { storage_->CreateContract(ctx_, owner_, marina_.ID(), in); }), c.want);
  }
  ContractInput turned = Stay(vessel_, small, StDay(7, 1), StDay(8, 1));
  // 270 degrees is a valid rotation, so the refusal must have another cause: turned, the boat
  // needs 900 cm where the floor is 300 cm deep. The contract count below confirms that nothing
  // was created.
  turned.placement = geo::Placement{0, 0, 2700};
  EXPECT_NE(Refused([&] { storage_->CreateContract(ctx_, owner_, marina_.ID(), turned); }),
            std::vector<std::string>{"placement.rotation_dd/invalid"});

  // A boat longer than the area allows is the ledger's fit error, with the result.
  ContractInput longer = Stay(AddBoat("Lunga", 1100, 300), small, StDay(7, 1), StDay(8, 1));
  try {
    storage_->CreateContract(ctx_, owner_, marina_.ID(), longer);
    // Reached only if the creation succeeds; without it the test would pass with no error thrown.
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, occupancy::kErrFitBlocked)) << e.what();
    auto* fe = errors::As<occupancy::FitError>(e);
    ASSERT_NE(fe, nullptr);
    EXPECT_EQ(geo::fit::BlockingCodeList(fe->result), std::vector<std::string>{"loa_exceeds"});
  }
  EXPECT_EQ(Count("contracts"), contracts);

  storage_->CreateContract(ctx_, owner_, marina_.ID(), Stay(vessel_, small, StDay(7, 1), StDay(8, 1)));
  // Counted after the successful stay, so these baselines include its rows and any difference
  // later comes from the refused one.
  const int64_t allocations = Count("allocations"), lines = Count("contract_lines"),
                details = Count("storage_contract_details"), after = Count("contracts");
  // The stays share the nights from 15 July on, and the first boat leaves a free strip only one
  // cell wide.
  EXPECT_EQ(Refused([&] {
              storage_->CreateContract(
                  ctx_, owner_, marina_.ID(),
                  Stay(AddBoat("Terza", 900, 300), small, StDay(7, 15), StDay(8, 15)));
            }),
            std::vector<std::string>{"storage: no space"});
  EXPECT_EQ(Count("contracts"), after);
  EXPECT_EQ(Count("allocations"), allocations);
  EXPECT_EQ(Count("contract_lines"), lines);
  EXPECT_EQ(Count("storage_contract_details"), details);
}

TEST_P(StorageServiceTest, ConcurrentCreationsNeverOverlap) {
  if (GetParam() != store::Kind::kPostgres) GTEST_SKIP() << "one writer at a time on SQLite";
  std::string area = AddSurface(yard_, "A", 20, 12, std::string(kLeftGate));
  std::string second = AddBoat("Brezza", 900, 300);
  std::vector<std::string> errs(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      try {
        // Each thread has its own context and writes only its own slot of errs, which is read
        // after both joins, so no lock is needed.
        Context c;
        storage_->CreateContract(c, owner_, marina_.ID(),
                                 Stay(i == 0 ? vessel_ : second, area, StDay(7, 1), StDay(9, 1)));
      } catch (const Error& e) {
        errs[i] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  // Both creations must succeed: the floor has room for two, so the one that comes second has to
  // end up at another position, not in a refusal.
  EXPECT_EQ(errs, (std::vector<std::string>{"", ""}));
  PlanView plan = storage_->Plan(ctx_, owner_, marina_.ID(), area, StDay(7, 1), StDay(9, 1));
  EXPECT_EQ(plan.summary.boats_today, 2);
  EXPECT_EQ(plan.summary.occupied_cells_today, 2 * 27);
}

TEST_P(StorageServiceTest, AreaViews) {
  std::string area = AddSurface(yard_, "A", 20, 12, std::string(kLeftGate));
  std::string shed = AddSurface(AddMap("shed"), "B", 10, 10, "[]");
  for (int i = 0; i < 3; ++i) {
    storage_->CreateContract(
        ctx_, owner_, marina_.ID(),
        Stay(AddBoat("Barca " + std::to_string(i), 600, 250), area, StDay(7, 1), StDay(7, 10 + i)));
  }
  // Puts today inside all three stays, which end on 10, 11 and 12 July. The summaries and the
  // default window follow this clock.
  clock_.Set(Time(std::chrono::sys_days(std::chrono::year{2025} / 7 / 2) + std::chrono::hours(12)));
  std::vector<AreaSummary> list = storage_->ListAreas(ctx_, owner_, marina_.ID());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].area.id, area);
  EXPECT_EQ(list[0].boats_today, 3);
  EXPECT_TRUE(list[0].gates_valid);
  // 20 × 12 = 240: the gate cells count as usable floor.
  EXPECT_EQ(list[0].usable_cells, 240);
  EXPECT_EQ(list[1].area.id, shed);
  // The shed was drawn without a gate, which is also why Arrange refuses it below.
  EXPECT_FALSE(list[1].gates_valid);

  ArrangeInput none;
  ArrangeResult one = storage_->Arrange(ctx_, owner_, marina_.ID(), area, none);
  ArrangeResult two = storage_->Arrange(ctx_, owner_, marina_.ID(), area, none);
  // Without a seed in the input, it is derived from the area id followed by the day, so repeated
  // runs on one day give the same layout.
  EXPECT_EQ(one.seed, SeedOf(area + "2025-07-02"));
  EXPECT_EQ(one.seed, two.seed);
  ASSERT_EQ(one.items.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(one.items[i].at && two.items[i].at);
    EXPECT_EQ(one.items[i].at->x, two.items[i].at->x);
    EXPECT_EQ(one.items[i].at->y, two.items[i].at->y);
  }
  EXPECT_EQ(one.indicators.exits_blocked, 0);
  EXPECT_EQ(Refused([&] { storage_->Arrange(ctx_, owner_, marina_.ID(), shed, none); }),
            std::vector<std::string>{"storage: area exits invalid"});
  ArrangeInput long_window;
  // The window starts today by default, so this end makes a span of 400 days, the first length
  // refused.
  long_window.to = StDay(7, 2).AddDays(400);
  EXPECT_EQ(Refused([&] { storage_->Arrange(ctx_, owner_, marina_.ID(), area, long_window); }),
            std::vector<std::string>{"storage: scenario window invalid"});
  ArrangeInput crowded;
  // None of these entries names an allocation of the area, and each one yields its own fault
  // instead of the check stopping at the first.
  crowded.draft = std::vector<LayoutItem>(301);
  EXPECT_EQ(Refused([&] { storage_->Arrange(ctx_, owner_, marina_.ID(), area, crowded); }),
            std::vector<std::string>(301, "items.allocation_id/invalid"));

  // Two boats on the same cells overlap.
  PlanView plan = storage_->Plan(ctx_, owner_, marina_.ID(), area, {}, {});
  ASSERT_EQ(plan.snapshot.items.size(), 3u);
  std::vector<LayoutItem> same;
  for (int i = 0; i < 2; ++i) {
    same.push_back({plan.snapshot.items[i].allocation.id, geo::Placement{0, 0, 0}, false});
  }
  Evaluation ev = storage_->EvaluateLayout(ctx_, owner_, marina_.ID(), area, {}, {}, same);
  // The indicator counts boats, not pairs: two boats on the same cells give 2.
  EXPECT_EQ(ev.indicators.overlaps, 2);

  // Without the marina's read permission, and without a grant at all.
  auth::Principal stranger{.kind = "user", .user_id = store::NewID()};
  // A missing grant gets the same answer as an unknown area, so the reply does not reveal that the
  // marina exists.
  EXPECT_EQ(Refused([&] { storage_->ListAreas(ctx_, stranger, marina_.ID()); }),
            std::vector<std::string>{"auth: not found"});
}

// Parameterised tests run only once their suite is instantiated; this supplies the engine that
// GetParam returns.
VORLO_DB_SUITE(StorageServiceTest);

}  // namespace
}  // namespace vorlo::storage
