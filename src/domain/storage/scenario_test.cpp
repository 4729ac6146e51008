// Storage scenarios on both engines: making and editing a working copy, the refusals that leave
// it as it was, and apply with its re-validation, movements and all-or-nothing re-layout.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "domain/occupancy/service.h"
#include "domain/storage/scenario_state.h"
#include "domain/storage/storage_fixture_test.h"
#include "store/allocations.h"
#include "store/occupancy_rows.h"

namespace vorlo::storage {
namespace {

using testing::StDay;

// A 20 × 12 yard floor with a gate of three cells on its left border (rows 5 to 7).
constexpr std::string_view kGate = "[100, 120, 140]";

// A pricer whose booking fails inside the apply transaction.
class FailingPricer final : public occupancy::MovePricer {
 public:
  // Returns a price like a working pricer would, so Apply gets past pricing and into its
  // transaction. The failure waits in apply_tx, the step that books the price.
  std::optional<occupancy::MovePrice> PriceMove(const Context&, const auth::Principal&,
                                                std::string_view,
                                                const std::vector<occupancy::MoveLeg>& legs,
                                                std::optional<bool>) const override {
    occupancy::MovePrice price;
    price.effect = occupancy::PriceEffect{100, 150, 50, true};
    // Thrown while the transaction is open. The test expects this text back unchanged from Apply,
    // so it must match the string compared there.
    price.apply_tx = [](const Context&, store::Runner&, const store::MarinaScope&, Time) {
      throw Error("test: booking the price failed");
    };
    // Kept so that the test can tell which boats were priced: one leg for the tray boat, none for
    // the boat that stays where it is.
    legs_ = legs.size();
    return price;
  }
  // Left empty because the tests here book no price, so there is none to take back.
  void UndoMovePriceTx(const Context&, store::Runner&, const store::MarinaScope&,
                       const auth::Principal&, Time, std::string_view) const override {}
  // Mutable because PriceMove is const in the interface and still has to record what it was given.
  mutable size_t legs_ = 0;
};

// A pricer that runs `during` while it prices, as an edit racing the apply would.
class RacingPricer final : public occupancy::MovePricer {
 public:
  // Calls the hook before it returns the price, so the edit is committed after Apply has read the
  // scenario for pricing and before its own transaction.
  std::optional<occupancy::MovePrice> PriceMove(const Context&, const auth::Principal&,
                                                std::string_view,
                                                const std::vector<occupancy::MoveLeg>&,
                                                std::optional<bool>) const override {
    // Calling an empty std::function throws, and the test clears the hook to let a second apply
    // run undisturbed.
    if (during) during();
    return occupancy::MovePrice{occupancy::PriceEffect{100, 100, 0, false}, nullptr, ""};
  }
  void UndoMovePriceTx(const Context&, store::Runner&, const store::MarinaScope&,
                       const auth::Principal&, Time, std::string_view) const override {}
  // Set by the test after construction; empty means plain pricing without a race.
  std::function<void()> during;
};

// Shared setting of the tests: one yard floor, a clock standing still before the scenario window,
// and helpers that park boats, make a scenario and read back what an apply reports. The cells are
// 100 cm wide and numbered row by row, so x 1500 and y 500 is column 15 of row 5, cell 5 * 20 + 15
// = 115.
class StorageScenarioTest : public testing::StorageFixture {
 protected:
  void SetUp() override {
    StorageFixture::SetUp();
    // Noon on 2 July 2025, three days before the default window starts. Planned moves therefore
    // fall on the window's first night, 5 July, and not on today.
    clock_.Set(Time(std::chrono::sys_days(std::chrono::year{2025} / 7 / 2) + std::chrono::hours(12)));
    area_ = AddSurface(yard_, "A", 20, 12, std::string(kGate));
  }

  // A boat of 6 × 3 cells stored on the area at (x, y) from 1 July to 1 September.
  store::Allocation Park(std::string_view name, int64_t x, int64_t y,
                         const std::string& area = "") {
    // An empty area means the default floor, so only tests with a second surface name one. The 250
    // cm side takes three cells of 100 cm: a boat at (0, 0) covers columns 0 to 5 of rows 0 to 2.
    ContractInput in = Stay(AddBoat(name, 600, 250), area.empty() ? area_ : area, StDay(7, 1),
                            StDay(9, 1));
    in.placement = geo::Placement{x, y, 0};
    ContractView v = storage_->CreateContract(ctx_, owner_, marina_.ID(), in);
    // The allocation as it was when made. Tests keep it to compare its version with a later
    // Reload.
    return *v.placement;
  }

  // The default window lies inside the stay of Park, 1 July to 1 September, so parked boats are on
  // the area when the scenario copies it. The spaces around the name are there to be trimmed.
  ScenarioDetail Make(Date from = StDay(7, 5), Date to = StDay(8, 20)) {
    return storage_->CreateScenario(ctx_, owner_, marina_.ID(), {area_, "  Inverno  ", from, to});
  }

  // Reads the row straight from the store, past the service, so a test sees what was really
  // written.
  store::Allocation Reload(const std::string& id) {
    return store::GetAllocation(ctx_, db(), marina_, id);
  }

  // Runs an apply that is expected to fail and returns the conflicts it carries. Version 0 sets no
  // expectation. On another error, or on success, it records a test failure and returns an empty
  // list, so the size assertions of the callers stop them before they index into it.
  std::vector<Conflict> ConflictsOf(const std::string& scenario_id, int64_t version = 0) {
    try {
      storage_->Apply(ctx_, owner_, marina_.ID(), scenario_id, version);
    } catch (const Error& e) {
      if (const auto* c = errors::As<ConflictsError>(e)) return c->conflicts;
      // ADD_FAILURE and not an ASSERT, because the fatal assertions of GoogleTest can only be used
      // in functions that return void.
      ADD_FAILURE() << e.what();
      return {};
    }
    ADD_FAILURE() << "applied";
    return {};
  }

  // Set in SetUp; the floor that Park and Make use unless told otherwise.
  std::string area_;
};

// Follows one scenario from creation over an edit and the apply to a finished movement. Each boat
// wants the cells the other stands on, so neither can go first to its final place: a circle of two
// waits.
TEST_P(StorageScenarioTest, TwoBoatsSwapPlacesThroughATemporaryPosition) {
  store::Allocation a = Park("Aurora", 0, 0);
  store::Allocation b = Park("Brezza", 1000, 0);
  ScenarioDetail made = Make();
  EXPECT_EQ(made.scenario.name, "Inverno");
  // The version starts at 1 and grows by one with each stored change: 2 after the swap is saved, 3
  // after the apply.
  EXPECT_EQ(made.scenario.version, 1);
  EXPECT_EQ(made.scenario.seed, static_cast<int64_t>(SeedOf(made.scenario.id)));
  ASSERT_EQ(made.items.size(), 2u);
  // A fresh copy equals the real state: no allocation has changed since it was loaded, and no boat
  // has to move.
  EXPECT_FALSE(made.indicators.stale);
  EXPECT_TRUE(made.moves.empty());
  for (const ScenarioItemView& v : made.items) {
    EXPECT_EQ(v.item.origin, "area");
    EXPECT_EQ(v.base_version, v.current_version);
  }

  // Brezza takes Aurora's corner with a half turn. 1800 covers the same rectangle as 0, so the two
  // places are exactly exchanged.
  ScenarioDetail swapped = storage_->SaveItems(
      ctx_, owner_, marina_.ID(), made.scenario.id, 1,
      {{a.id, geo::Placement{1000, 0, 0}, true}, {b.id, geo::Placement{0, 0, 1800}, false}});
  EXPECT_EQ(swapped.scenario.version, 2);
  ASSERT_EQ(swapped.moves.size(), 2u);
  EXPECT_EQ(swapped.moves[0].move_on, StDay(7, 5));
  // Both places are on the same area, hence "move"; a boat brought in from another area gets
  // "place".
  EXPECT_EQ(swapped.moves[0].kind, "move");

  ApplyResult r = storage_->Apply(ctx_, owner_, marina_.ID(), made.scenario.id, 2);
  EXPECT_EQ(r.scenario.status, "applied");
  EXPECT_EQ(r.scenario.version, 3);
  EXPECT_FALSE(r.price_effect.has_value());
  ASSERT_EQ(r.movements.size(), 2u);
  // The two moves wait for each other: the first by the planner's order (the destination
  // farthest from the gate) is set down on a temporary place, the other follows.
  const store::StorageMovement& first = r.movements[0].movement;
  // The sequence numbers are the order of work: the yard has to clear the first boat away before
  // the second can be set down.
  const store::StorageMovement& second = r.movements[1].movement;
  EXPECT_EQ(first.seq, 1);
  EXPECT_TRUE(first.temporary_position);
  // The flag only says that the boat stops on the way. The destination stored is still Aurora's
  // final one, x 1000, which lies farther from the gate in column 0 than Brezza's x 0.
  EXPECT_EQ(*first.to_x_cm, 1000);
  EXPECT_EQ(second.seq, 2);
  EXPECT_FALSE(second.temporary_position);
  for (const MovementView& m : r.movements) {
    EXPECT_EQ(m.movement.status, "pending");
    EXPECT_EQ(m.movement.version, 1);
    EXPECT_EQ(m.movement.move_on, StDay(7, 5));
    EXPECT_EQ(m.movement.equipment_hint, "cradle_mover");
    ASSERT_TRUE(m.vessel.has_value());
    // The movement names the allocation that now holds the boat.
    store::Allocation now = Reload(m.movement.allocation_id);
    EXPECT_EQ(now.status, "active");
    // An apply from 5 July does not shift the old allocation. It leaves a new one that starts on
    // that night and points back to the old one through moved_from_id.
    EXPECT_TRUE(now.moved_from_id == a.id || now.moved_from_id == b.id) << now.moved_from_id;
    EXPECT_EQ(now.first_night, StDay(7, 5));
  }
  // The other half of the split: the old allocation ends on 4 July, the night before its successor
  // starts, so no night is held twice and none is lost.
  EXPECT_EQ(Reload(a.id).last_night, StDay(7, 4));

  MovementList day = storage_->ListMovements(ctx_, owner_, marina_.ID(), {StDay(7, 5), "", ""});
  ASSERT_EQ(day.items.size(), 2u);
  EXPECT_EQ(day.items[0].movement.id, first.id);
  // A value that matches no movement in this filter gives an empty list, not an error.
  EXPECT_TRUE(storage_->ListMovements(ctx_, owner_, marina_.ID(), {StDay(7, 5), "bad", ""})
                  .items.empty());

  MovementView done = storage_->CompleteMovement(ctx_, owner_, marina_.ID(), first.id, 1);
  EXPECT_EQ(done.movement.status, "done");
  EXPECT_EQ(done.movement.version, 2);
  EXPECT_EQ(done.movement.done_by_user_id, owner_.user_id);
  // The movement is done and stands at version 2. With the right version the refusal is about its
  // status; with the outdated version 1, below, it is about the version. So the version is checked
  // before the status, the reverse of what RequireDraft does for scenarios.
  EXPECT_EQ(Refusal([&] { storage_->CompleteMovement(ctx_, owner_, marina_.ID(), first.id, 2); }),
            std::vector<std::string>{"storage: movement not pending"});
  EXPECT_EQ(Refusal([&] { storage_->CompleteMovement(ctx_, owner_, marina_.ID(), first.id, 1); }),
            std::vector<std::string>{"storage: version mismatch"});
  // Version 0 switches the version check off, which leaves the draft check as the one thing that
  // can refuse these two calls.
  for (auto op : {0, 1}) {
    EXPECT_EQ(Refusal([&] {
                if (op == 0) storage_->Apply(ctx_, owner_, marina_.ID(), made.scenario.id, 0);
                if (op == 1) storage_->DiscardScenario(ctx_, owner_, marina_.ID(), made.scenario.id, 0);
              }),
              std::vector<std::string>{"storage: scenario not draft"});
  }
  // One entry each for the creation, the apply and the finished movement. The refused calls above
  // must add none, or the count would exceed three.
  EXPECT_EQ(db().QueryRow(ctx_,
                          "SELECT COUNT(*) FROM audit_log WHERE action IN "
                          "('storage.scenario_create', 'storage.scenario_apply', "
                          "'storage.movement_done')",
                          {})
                ->Int(0),
            3);
}

// What apply refuses, with what it reports; nothing is written and the scenario stays a draft.
TEST_P(StorageScenarioTest, ApplyRefusesWhatNoLongerHolds) {
  store::Allocation a = Park("Aurora", 0, 0);
  store::Allocation b = Park("Brezza", 1000, 0);
  // Called after each refusal with the version the draft should still have. Comparing the versions
  // of both allocations also catches a write that left their dates and places alone.
  auto unchanged = [&](const std::string& id, int64_t version) {
    ScenarioDetail d = storage_->GetScenario(ctx_, owner_, marina_.ID(), id);
    EXPECT_EQ(d.scenario.status, "draft");
    EXPECT_EQ(d.scenario.version, version);
    EXPECT_EQ(Count("storage_movements"), 0);
    EXPECT_EQ(Reload(a.id).version, a.version);
    EXPECT_EQ(Reload(b.id).version, b.version);
  };

  // Two boats on the same cells: one overlap each.
  ScenarioDetail both = Make();
  // Only Brezza is sent; Aurora, not in the list, keeps its place at (0, 0). Overlaps are counted
  // per boat, not per pair, so one shared rectangle gives 2.
  ScenarioDetail saved = storage_->SaveItems(ctx_, owner_, marina_.ID(), both.scenario.id, 0,
                                             {{b.id, geo::Placement{0, 0, 0}, false}});
  EXPECT_EQ(saved.indicators.overlaps, 2);
  std::vector<Conflict> c = ConflictsOf(both.scenario.id);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].reason, "overlap");
  EXPECT_EQ(c[1].reason, "overlap");
  // Each of the two conflicts names the other boat, so both can be pointed out to the user.
  EXPECT_EQ(c[0].with_allocation_id, std::vector<std::string>{c[1].allocation_id});
  unchanged(both.scenario.id, 2);

  // A block on the cells the boat is to take.
  store::Allocation block;
  // Written through the store and not through a service, to control exactly which cell-nights are
  // taken.
  block.id = store::NewID();
  block.resource_type = "dynamic_area";
  block.resource_id = area_;
  block.map_id = yard_;
  block.first_night = StDay(7, 10);
  block.last_night = StDay(7, 12);
  block.kind = "block";
  block.block_reason = "Lavori";
  block.x_cm = 1500;
  block.y_cm = 500;
  block.rotation_dd = 0;
  block.status = "active";
  block.created_at = block.updated_at = now_;
  store::InsertAllocation(ctx_, db(), marina_, block);
  // Only cell 115 is taken, and only on 10 and 12 July. The night of the 11th is left free on
  // purpose, to see how the conflict reports a gap.
  store::InsertOccupancyRows(ctx_, db(), marina_, block,
                             {{area_, 5 * 20 + 15, StDay(7, 10)}, {area_, 5 * 20 + 15, StDay(7, 12)}});
  // Several drafts of one area can stand side by side. This one starts again from the real
  // placements, not from the overlapping draft above.
  ScenarioDetail taken = Make();
  // At (1400, 400) the boat covers columns 14 to 19 of rows 4 to 6. It just fits the 20 columns
  // and includes column 15 of row 5, the blocked cell.
  storage_->SaveItems(ctx_, owner_, marina_.ID(), taken.scenario.id, 0,
                      {{a.id, geo::Placement{1400, 400, 0}, false}});
  c = ConflictsOf(taken.scenario.id);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].allocation_id, a.id);
  EXPECT_EQ(c[0].reason, "resource_taken");
  // Two taken cell-nights come back as one conflict: the cell is listed once, and from and to are
  // the first and last taken nights, 10 and 12 July, although the 11th is free.
  EXPECT_EQ(c[0].cells, std::vector<int64_t>{115});
  EXPECT_EQ(c[0].from, StDay(7, 10));
  EXPECT_EQ(c[0].to, StDay(7, 12));
  EXPECT_EQ(c[0].with_allocation_id, std::vector<std::string>{block.id});
  unchanged(taken.scenario.id, 2);

  // A boat allocated after the scenario was made: an extra, stale, refused.
  ScenarioDetail early = Make();
  // Cielo stands on rows 6 to 8 and shares no cell with the other two, so the only thing wrong is
  // that the scenario does not know it.
  store::Allocation late = Park("Cielo", 0, 600);
  ScenarioDetail seen = storage_->GetScenario(ctx_, owner_, marina_.ID(), early.scenario.id);
  EXPECT_TRUE(seen.indicators.stale);
  ASSERT_FALSE(seen.issues.empty());
  // Stale entries come after the issues of the evaluation, and extras after items, so the newcomer
  // is the last one.
  EXPECT_EQ(seen.issues.back().allocation_id, late.id);
  EXPECT_EQ(seen.issues.back().reason, "stale");
  c = ConflictsOf(early.scenario.id);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].allocation_id, late.id);
  EXPECT_EQ(c[0].reason, "stale");
  // Still version 1: neither looking at a scenario nor a refused apply counts as a change.
  unchanged(early.scenario.id, 1);
  // The scenario is stale as well, yet the answer is the version mismatch: a wrong expected
  // version is refused before the conflicts are looked for.
  EXPECT_EQ(Refusal([&] { storage_->Apply(ctx_, owner_, marina_.ID(), early.scenario.id, 7); }),
            std::vector<std::string>{"storage: version mismatch"});
}

// A failure of the ledger's re-layout (here: booking the tray's price) leaves no movement, a
// draft scenario and every allocation as they were.
TEST_P(StorageScenarioTest, AFailingReLayoutWritesNothing) {
  FailingPricer pricer;
  // The service is given a plain pointer, so the pricer must live as long as it is installed.
  occ_->SetMovePricer(&pricer);
  store::Allocation a = Park("Aurora", 0, 0);
  std::string other = AddSurface(yard_, "B", 10, 10, std::string(kGate));
  store::Allocation away = Park("Brezza", 0, 0, other);
  ScenarioDetail made = Make();
  // Brezza stands on the other area and enters the scenario as a tray item, without a place there
  // yet. The change raises the version to 2.
  ScenarioDetail tray = storage_->AddTrayItem(ctx_, owner_, marina_.ID(), made.scenario.id, 1, away.id);
  ASSERT_EQ(tray.items.size(), 2u);
  std::vector<TrayCandidate> left =
      storage_->TrayCandidates(ctx_, owner_, marina_.ID(), made.scenario.id);
  // Brezza was the one boat that could still be fetched; once it is an item it is no longer
  // offered.
  EXPECT_TRUE(left.empty());
  // Rotations are in tenths of a degree, so 900 is a quarter turn: the boat covers three columns
  // and six rows, clear of Aurora.
  ScenarioDetail placed = storage_->SaveItems(ctx_, owner_, marina_.ID(), made.scenario.id, 2,
                                              {{away.id, geo::Placement{1000, 0, 900}, false}});
  ASSERT_EQ(placed.moves.size(), 1u);
  EXPECT_EQ(placed.moves[0].kind, "place");
  EXPECT_EQ(placed.moves[0].from_resource_id, other);

  EXPECT_EQ(Refusal([&] { storage_->Apply(ctx_, owner_, marina_.ID(), made.scenario.id, 3); }),
            std::vector<std::string>{"test: booking the price failed"});
  // Proof that pricing was reached and that the error came from the booking after it. Aurora keeps
  // its place and is no leg.
  EXPECT_EQ(pricer.legs_, 1u);
  ScenarioDetail after = storage_->GetScenario(ctx_, owner_, marina_.ID(), made.scenario.id);
  EXPECT_EQ(after.scenario.status, "draft");
  EXPECT_EQ(after.scenario.version, 3);
  EXPECT_EQ(after.moves.size(), 1u);
  EXPECT_EQ(Count("storage_movements"), 0);
  for (const store::Allocation& x : {a, away}) {
    store::Allocation now = Reload(x.id);
    EXPECT_EQ(now.version, x.version);
    EXPECT_EQ(now.status, "active");
    EXPECT_EQ(now.resource_id, x.resource_id);
  }

  // An edit between the tray's pricing and the transaction: the price no longer holds, so the
  // apply is refused even without an expected version.
  RacingPricer racing;
  // A rename touches no placement, but it raises the version from 3 to 4, and that is enough to
  // make the price outdated.
  racing.during = [&] {
    storage_->UpdateScenario(ctx_, owner_, marina_.ID(), made.scenario.id, 0, {.name = "Altro"});
  };
  occ_->SetMovePricer(&racing);
  EXPECT_EQ(Refusal([&] { storage_->Apply(ctx_, owner_, marina_.ID(), made.scenario.id, 0); }),
            std::vector<std::string>{"storage: version mismatch"});
  EXPECT_EQ(Count("storage_movements"), 0);
  // Without the hook, pricing changes nothing, and the same call now goes through on version 4.
  racing.during = nullptr;
  ApplyResult r = storage_->Apply(ctx_, owner_, marina_.ID(), made.scenario.id, 0);
  ASSERT_TRUE(r.price_effect.has_value());
  ASSERT_EQ(r.movements.size(), 1u);
  EXPECT_EQ(r.movements[0].movement.from_resource_id, other);
  // The boat changes area, so the movement names the new allocation and not the one it left
  // behind.
  EXPECT_NE(r.movements[0].movement.allocation_id, away.id);
  // Both pricers are local to the test, so the service must let go of them before they are
  // destroyed.
  occ_->SetMovePricer(nullptr);
}

// Refused edits answer the field or error and leave version, items and moves as they were.
TEST_P(StorageScenarioTest, RefusedEditsChangeNothing) {
  store::Allocation a = Park("Aurora", 0, 0);
  Park("Brezza", 1000, 0);
  // A berth in the water, as the example of an allocation that cannot come into the tray.
  const store::Allocation berth =
      svc_->CreateContract(ctx_, &owner_, marina_.ID(), AnnualMooring(0)).allocations.front();
  ScenarioDetail made = Make();
  std::string other_area = AddSurface(yard_, "B", 10, 10, std::string(kGate));
  ScenarioDetail elsewhere = storage_->CreateScenario(
      ctx_, owner_, marina_.ID(), {other_area, "Altrove", StDay(7, 5), StDay(7, 6)});
  const std::string id = made.scenario.id;
  // 81 letters of two bytes each in UTF-8. The limit is counted in code points, so the name is one
  // over, and its 162 bytes do not matter.
  std::string accented;
  for (int i = 0; i < 81; ++i) accented += "è";

  struct Case {
    std::string name;
    std::function<void()> call;
    std::vector<std::string> want;
  };
  // The edits pass version 1, which stays right because each refusal leaves it alone; only the
  // version case passes another. Both ends of a window count, so 5 July plus 400 days is 401
  // nights. At x 1900 a boat of six cells would run from column 19 past the last one.
  const Case cases[] = {
      {"81 code points", [&] { storage_->UpdateScenario(ctx_, owner_, marina_.ID(), id, 1, {.name = accented}); },
       {"name/invalid"}},
      {"only spaces", [&] { storage_->UpdateScenario(ctx_, owner_, marina_.ID(), id, 1, {.name = "   "}); },
       {"name/invalid"}},
      {"401 nights",
       [&] { storage_->UpdateScenario(ctx_, owner_, marina_.ID(), id, 1, {.to = StDay(7, 5).AddDays(400)}); },
       {"storage: scenario window invalid"}},
      {"reversed window",
       [&] { storage_->UpdateScenario(ctx_, owner_, marina_.ID(), id, 1, {.to = StDay(7, 4)}); },
       {"storage: scenario window invalid"}},
      {"an item twice",
       [&] {
         // The repeated id is a fault of the list as a whole, so the field named is
         // items.allocation_id and carries no id, unlike the refusals of a single placement below.
         storage_->SaveItems(ctx_, owner_, marina_.ID(), id, 1,
                             {{a.id, std::nullopt, false}, {a.id, std::nullopt, false}});
       },
       {"items.allocation_id/invalid"}},
      {"rotation 450",
       [&] { storage_->SaveItems(ctx_, owner_, marina_.ID(), id, 1, {{a.id, geo::Placement{0, 0, 450}, false}}); },
       {"items." + a.id + "/outside"}},
      {"off the area",
       [&] { storage_->SaveItems(ctx_, owner_, marina_.ID(), id, 1, {{a.id, geo::Placement{1900, 0, 0}, false}}); },
       {"items." + a.id + "/outside"}},
      {"a berth in the tray",
       [&] { storage_->AddTrayItem(ctx_, owner_, marina_.ID(), id, 1, berth.id); },
       {"allocation_id/not_ashore"}},
      {"an area item in the tray",
       [&] { storage_->AddTrayItem(ctx_, owner_, marina_.ID(), id, 1, a.id); },
       {"allocation_id/duplicate"}},
      {"removing an area item",
       [&] { storage_->RemoveTrayItem(ctx_, owner_, marina_.ID(), id, 1, a.id); },
       {"allocation_id/not_tray"}},
      {"an old version",
       [&] { storage_->UpdateScenario(ctx_, owner_, marina_.ID(), id, 9, {.name = "Nuovo"}); },
       {"storage: version mismatch"}},
      {"another area",
       [&] { storage_->Compare(ctx_, owner_, marina_.ID(), id, elsewhere.scenario.id, std::nullopt); },
       {"with/other_area"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Refusal(c.call), c.want) << c.name;
    ScenarioDetail d = storage_->GetScenario(ctx_, owner_, marina_.ID(), id);
    EXPECT_EQ(d.scenario.version, 1) << c.name;
    EXPECT_EQ(d.scenario.name, "Inverno") << c.name;
    ASSERT_EQ(d.items.size(), made.items.size()) << c.name;
    // Compared with the items as first made, so a partly stored edit of an earlier case would show
    // up here too.
    for (size_t i = 0; i < d.items.size(); ++i) EXPECT_EQ(d.items[i].item, made.items[i].item) << c.name;
    EXPECT_EQ(d.moves, made.moves) << c.name;
  }

  // The edges of the window: 400 nights pass, one night passes.
  ScenarioDetail longest =
      storage_->UpdateScenario(ctx_, owner_, marina_.ID(), id, 1, {.to = StDay(7, 5).AddDays(399)});
  EXPECT_EQ(longest.scenario.version, 2);
  // The new window reloads the untouched boats, and both are found again because their stays
  // overlap it.
  EXPECT_EQ(longest.items.size(), 2u);
  EXPECT_NO_THROW(CheckWindow(StDay(7, 5), StDay(7, 5)));
  EXPECT_THROW(CheckWindow(Date(), StDay(7, 5)), Error);
  EXPECT_NO_THROW(Window(StDay(7, 5), StDay(7, 5), StDay(7, 5).AddDays(399)));
  EXPECT_THROW(Window(StDay(7, 5), StDay(7, 5), StDay(7, 5).AddDays(400)), Error);
  auth::ValidationError v;
  // 82 characters as typed but 80 after trimming, so it passes. CheckName reports into v instead
  // of throwing, which is why v is tested for being empty.
  EXPECT_EQ(CheckName(v, " " + std::string(80, 'a') + " "), std::string(80, 'a'));
  EXPECT_TRUE(v.Empty());

  // A half turn at the real corner is the same place: compared with the real state, no diff.
  storage_->SaveItems(ctx_, owner_, marina_.ID(), id, 2, {{a.id, geo::Placement{0, 0, 1800}, false}});
  // An empty partner means the real state, and without a date the comparison is made for 5 July,
  // the first night of the window.
  Comparison same = storage_->Compare(ctx_, owner_, marina_.ID(), id, "", std::nullopt);
  EXPECT_EQ(same.with, "real");
  EXPECT_EQ(same.date, StDay(7, 5));
  EXPECT_TRUE(same.diffs.empty());
  ScenarioDetail moved = storage_->SaveItems(ctx_, owner_, marina_.ID(), id, 3,
                                             {{a.id, geo::Placement{0, 600, 0}, false}});
  EXPECT_EQ(moved.moves.size(), 1u);
  Comparison one = storage_->Compare(ctx_, owner_, marina_.ID(), id, "real", std::nullopt);
  // Brezza was not touched, so Aurora is the only difference.
  ASSERT_EQ(one.diffs.size(), 1u);
  EXPECT_EQ(one.diffs[0].allocation_id, a.id);

  // Discard under its version; then it is no draft.
  EXPECT_EQ(Refusal([&] { storage_->DiscardScenario(ctx_, owner_, marina_.ID(), id, 1); }),
            std::vector<std::string>{"storage: version mismatch"});
  storage_->DiscardScenario(ctx_, owner_, marina_.ID(), id, 4);
  // The edit is empty and sets no version, so the status alone refuses it.
  EXPECT_EQ(Refusal([&] { storage_->SaveItems(ctx_, owner_, marina_.ID(), id, 0, {}); }),
            std::vector<std::string>{"storage: scenario not draft"});
  ScenarioPage page = storage_->ListScenarios(ctx_, owner_, marina_.ID(), {.area_id = area_});
  // The scenario of the other area is filtered out; the discarded one is still listed, with the
  // figures of its last change.
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].scenario.status, "discarded");
  ASSERT_TRUE(page.items[0].indicators.has_value());
}

// The move planner: a boat going where another leaves on the same day comes after it, whatever
// their gaps; independent moves come by decreasing gap; the waiting test looks at each pair
// once.
TEST_P(StorageScenarioTest, MovesWaitForThePlaceTheyTake) {
  store::Allocation a = Park("Aurora", 0, 0);
  store::Allocation b = Park("Brezza", 1000, 0);
  store::Allocation c = Park("Cielo", 0, 600);
  ScenarioDetail made = Make();
  // b goes where a stands; a and c move to free places.
  storage_->SaveItems(ctx_, owner_, marina_.ID(), made.scenario.id, 1,
                      {{a.id, geo::Placement{1400, 900, 0}, false},
                       {b.id, geo::Placement{0, 0, 0}, false},
                       {c.id, geo::Placement{700, 900, 0}, false}});
  // Loads the state as the service does, so that the planner can be called directly and its
  // comparisons counted.
  store::StorageScenario row = store::GetScenario(ctx_, db(), marina_, made.scenario.id);
  ScenarioState st = storage_->LoadScenario(ctx_, db(), marina_, row);
  int64_t tests = 0;
  std::vector<PlannedMove> plan = ComputeMoves(st, StDay(7, 2), &tests);
  ASSERT_EQ(plan.size(), 3u);
  // Three moves form three pairs, 3 * 2 / 2. A higher count would mean that pairs are looked at
  // twice.
  EXPECT_EQ(tests, 3);
  std::vector<std::string> order;
  for (const PlannedMove& m : plan) {
    order.push_back(m.move.allocation_id);
    EXPECT_FALSE(m.temporary);
    EXPECT_EQ(m.move.move_on, StDay(7, 5));
  }
  auto at = [&](const std::string& id) {
    return std::find(order.begin(), order.end(), id) - order.begin();
  };
  EXPECT_LT(at(a.id), at(b.id));
  // Brezza may come second with a larger gap than the first move, because it is held back until
  // Aurora has left; otherwise the first gap must not be smaller than the second.
  EXPECT_EQ(plan[0].gap >= plan[1].gap || plan[1].move.allocation_id == b.id, true);
  for (size_t i = 0; i < plan.size(); ++i) EXPECT_EQ(plan[i].move.seq, static_cast<int64_t>(i + 1));
}

// TEST_P cases need an instantiation to run; here each gets its database engine as the parameter.
VORLO_DB_SUITE(StorageScenarioTest);

}  // namespace
}  // namespace vorlo::storage
