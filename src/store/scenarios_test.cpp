/*
 * Checks the scenario store against a real database, including the constraints its tables enforce
 * on bad rows. The fixture makes valid scenarios, items and moves; each negative case then spoils
 * one aspect of a valid value and expects an error. Malformed ids are tested through a counting
 * runner, which shows that no statement was sent. The remaining tests cover paging, draft counts,
 * replacement with rollback, and two transactions racing on one version.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/db/errors.h"
#include "store/identity_test.h"
#include "store/scenarios.h"
#include "store/storage_fixture_test.h"

namespace vorlo::store {
namespace {

using calendar::Date;
using idtest::ExpectErr;
using std::chrono::minutes;

class ScenarioStoreTest : public YardStoreTest {
 protected:
  // Fills a draft that the table accepts and does not insert it, so that a test can first alter
  // the field it is about.
  StorageScenario NewScenario(const std::string& area) {
    StorageScenario sc;
    sc.id = NewID();
    sc.marina_id = marina_.ID();
    sc.area_id = area;
    sc.name = "Inverno";
    sc.author_user_id = user_id_;
    sc.from_on = YardDay(1);
    sc.to_on = YardDay(30);
    sc.status = "draft";
    sc.seed = 42;
    sc.score = JSON(R"({"moves":3})");
    sc.base = JSON("{}");
    // The odd 300 microseconds make the created_at check meaningful: the expected value is what
    // UTC() makes of this time, not the plain now_.
    sc.created_at = sc.updated_at = now_ + std::chrono::microseconds(300);
    return sc;
  }
  StorageScenario AddScenario(const std::string& area, std::string status = "draft") {
    StorageScenario sc = NewScenario(area);
    sc.status = std::move(status);
    // The table refuses an applied scenario without its time, so the helper supplies one.
    if (sc.status == "applied") sc.applied_at = now_;
    InsertScenario(ctx_, db(), sc);
    return sc;
  }
  // A placed item, with all three position fields set. Tests clear all three together to get an
  // unplaced one.
  ScenarioItem NewItem(const StorageScenario& sc, const Allocation& a) {
    ScenarioItem it;
    it.scenario_id = sc.id;
    it.marina_id = marina_.ID();
    it.allocation_id = a.id;
    it.vessel_id = a.vessel_id;
    it.x_cm = 100;
    it.y_cm = 200;
    it.rotation_dd = 1800;
    it.pinned = true;
    it.origin = "area";
    return it;
  }
  ScenarioMove NewMove(const StorageScenario& sc, const Allocation& a, int64_t seq) {
    ScenarioMove m;
    m.scenario_id = sc.id;
    m.marina_id = marina_.ID();
    m.seq = seq;
    m.allocation_id = a.id;
    m.vessel_id = a.vessel_id;
    m.from_resource_type = "dynamic_area";
    m.from_resource_id = area_;
    m.from_x_cm = 0;
    m.from_y_cm = 0;
    m.from_rotation_dd = 0;
    m.to_resource_type = "dynamic_area";
    m.to_resource_id = area_;
    // Only x of the destination is set; y and rotation stay empty. The table accepts that for a
    // move, whereas an item with x but no y is refused.
    m.to_x_cm = 500;
    m.move_on = YardDay(2);
    m.kind = "move";
    return m;
  }
};

TEST_P(ScenarioStoreTest, ScenarioRoundTripSeedAndUpdate) {
  StorageScenario sc = NewScenario(area_);
  // A seed with its top bit set keeps its bits through the signed column.
  const uint64_t seed = 0x9E3779B97F4A7C15ULL;
  // The constant is above the largest int64_t, so the cast gives a negative number with the same
  // 64 bits; casting back on reading restores it.
  sc.seed = static_cast<int64_t>(seed);
  InsertScenario(ctx_, db(), sc);
  EXPECT_EQ(sc.created_at, UTC(now_ + std::chrono::microseconds(300)));
  StorageScenario got = GetScenario(ctx_, db(), marina_, sc.id);
  EXPECT_EQ(static_cast<uint64_t>(got.seed), seed);
  // Reads the raw column to prove that the stored value really is negative, which a round trip
  // through the struct alone would not show.
  EXPECT_LT(db().QueryRow(ctx_, "SELECT seed FROM storage_scenarios")->Int(0), 0);
  EXPECT_EQ(got.author_user_id, user_id_);
  EXPECT_EQ(got.score.Compact(), JSON(R"({"moves":3})"));
  EXPECT_TRUE(got.applied_at == Time{});
  EXPECT_EQ(got.created_at, sc.created_at);

  CountingRunner counting(db());
  // Dropping the first character leaves 35, one short of a well-formed id.
  ExpectErr([&] { GetScenario(ctx_, counting, marina_, sc.id.substr(1)); }, kErrNotFound, "35");
  ExpectErr([&] { LockScenario(ctx_, counting, marina_, "bad"); }, kErrNotFound, "malformed");
  // Both refusals must come from the id check itself, not from a query that found nothing.
  EXPECT_EQ(counting.statements, 0);
  // The id is valid and the row exists, so only the marina condition can make this a miss.
  ExpectErr([&] { GetScenario(ctx_, db(), other_, sc.id); }, kErrNotFound, "other marina");

  // Applying without a time is refused and changes nothing; with one it is stored.
  StorageScenario apply = got;
  // The version matches here, so the refusal comes from the database: an applied status needs
  // applied_at.
  apply.status = "applied";
  EXPECT_THROW(UpdateScenario(ctx_, db(), marina_, apply, 1, now_), Error);
  // The statement throws before UpdateScenario reaches the line that raises the version in the
  // struct.
  EXPECT_EQ(apply.version, 1);
  EXPECT_EQ(GetScenario(ctx_, db(), marina_, sc.id).status, "draft");
  // The intended sequence for a change: lock the row, take its version, and update with that
  // version in the same transaction.
  db().RunInTx(ctx_, [&](const Context& cx, Tx& tx) {
    StorageScenario locked = LockScenario(cx, tx, marina_, sc.id);
    apply.applied_at = now_ + minutes(2) + std::chrono::microseconds(5);
    apply.applied_by_user_id = user_id_;
    apply.name = "Applicato";
    apply.base = JSON(R"({"a":1})");
    UpdateScenario(cx, tx, marina_, apply, locked.version, now_ + minutes(2));
  });
  EXPECT_EQ(apply.version, 2);
  StorageScenario after = GetScenario(ctx_, db(), marina_, sc.id);
  EXPECT_EQ(after.status, "applied");
  EXPECT_EQ(after.applied_at, UTC(now_ + minutes(2) + std::chrono::microseconds(5)));
  EXPECT_EQ(after.name, "Applicato");
  EXPECT_EQ(after.updated_at, now_ + minutes(2));
  EXPECT_EQ(after.created_at, sc.created_at);
  // The row is at version 2 by now, so an expected version of 1 matches nothing.
  ExpectErr([&] { UpdateScenario(ctx_, db(), marina_, apply, 1, now_); }, kErrVersionMismatch,
            "stale");
  // Never inserted. The update reports it as a version mismatch, not as not found, because it sees
  // only that no row changed.
  StorageScenario missing = NewScenario(area_);
  ExpectErr([&] { UpdateScenario(ctx_, db(), marina_, missing, 1, now_); }, kErrVersionMismatch,
            "missing");

  struct Bad {
    const char* name;
    std::function<void(StorageScenario&)> change;
  };
  // Each change breaks one rule of an otherwise valid draft, so an error can be put down to that
  // rule. The two applied_at cases test both directions: applied needs the time, and a draft must
  // not have it.
  const Bad bad[] = {
      {"name of 81", [](auto& x) { x.name = std::string(81, 'n'); }},
      {"empty name", [](auto& x) { x.name.clear(); }},
      {"window backwards", [](auto& x) { x.to_on = x.from_on.AddDays(-1); }},
      {"applied without applied_at", [](auto& x) { x.status = "applied"; }},
      {"applied_at on a draft", [&](auto& x) { x.applied_at = now_; }},
      {"empty score", [](auto& x) { x.score = JSON(); }},
  };
  for (const Bad& b : bad) {
    StorageScenario x = NewScenario(area_);
    b.change(x);
    EXPECT_THROW(InsertScenario(ctx_, db(), x), Error) << b.name;
  }
  // Only the scenario from the start of the test is left, so none of the refused inserts wrote a
  // row.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM storage_scenarios")->Int(0), 1);
}

TEST_P(ScenarioStoreTest, ListScenariosAndDraftCounts) {
  std::string area2 = AddYardArea(yard_map_, "S2", "surface");
  std::string area3 = AddYardArea(yard_map_, "S3", "surface");
  std::vector<std::string> ids;
  // Three more than the largest page of 200, so that the capped page is full and a short second
  // page remains.
  for (int i = 0; i < 203; ++i) ids.push_back(AddScenario(area_).id);
  AddScenario(area2, "applied");
  std::string draft2 = AddScenario(area2).id;
  AddScenario(area3, "discarded");

  struct Case {
    const char* name;
    std::string area, status;
    int64_t limit;
    size_t want;
    bool more;
  };
  // There are 206 scenarios in the marina: 203 drafts in the first area, two in the second and one
  // in the third. Both unfiltered cases therefore have more to show, while the filtered ones fit
  // in a page of 10.
  const Case cases[] = {
      {"limit 0 is 50", "", "", 0, 50, true},
      {"limit 1000 is 200", "", "", 1000, 200, true},
      {"area", area2, "", 10, 2, false},
      {"area and status", area2, "draft", 10, 1, false},
      {"status", "", "discarded", 10, 1, false},
  };
  for (const Case& c : cases) {
    Page<StorageScenario> page = ListScenarios(ctx_, db(), marina_, c.area, c.status, "", c.limit);
    EXPECT_EQ(page.items.size(), c.want) << c.name;
    EXPECT_EQ(!page.next_cursor.empty(), c.more) << c.name;
  }
  Page<StorageScenario> first = ListScenarios(ctx_, db(), marina_, area_, "", "", 200);
  // The last scenario created heads the first page, which relies on NewID giving ids that sort in
  // order of creation.
  EXPECT_EQ(first.items.front().id, ids.back());
  Page<StorageScenario> last = ListScenarios(ctx_, db(), marina_, area_, "", first.next_cursor, 200);
  // 203 in the area less the 200 already read. The oldest comes last, and with nothing after it
  // there is no further cursor.
  ASSERT_EQ(last.items.size(), 3u);
  EXPECT_EQ(last.items.back().id, ids.front());
  EXPECT_TRUE(last.next_cursor.empty());
  EXPECT_EQ(ListScenarios(ctx_, db(), marina_, area2, "draft", "", 10).items[0].id, draft2);

  CountingRunner counting(db());
  Page<StorageScenario> none = ListScenarios(ctx_, counting, marina_, "bad", "", "", 10);
  EXPECT_TRUE(none.items.empty());
  EXPECT_EQ(counting.statements, 0);
  // Both the area and the cursor are bad; the error proves that the cursor is decoded before the
  // area can end the call with an empty page.
  ExpectErr([&] { ListScenarios(ctx_, db(), marina_, "bad", "", "junk", 10); }, kErrInvalidCursor,
            "cursor before the area");

  std::map<std::string, int64_t> drafts = DraftScenarioCounts(ctx_, db(), marina_);
  // The applied scenario does not add to the second area's count, and the third area, with only a
  // discarded one, has no entry at all.
  EXPECT_EQ(drafts, (std::map<std::string, int64_t>{{area_, 203}, {area2, 1}}));
  EXPECT_TRUE(DraftScenarioCounts(ctx_, db(), other_).empty());
}

TEST_P(ScenarioStoreTest, ItemsAndMovesAreReplacedWhole) {
  StorageScenario sc = AddScenario(area_);
  Allocation a = AddYardAlloc("dynamic_area", area_, yard_map_, YardDay(1), YardDay(9),
                              "contract", vessel_);
  Allocation b = AddYardAlloc("dynamic_area", area_, yard_map_, YardDay(1), YardDay(9),
                              "transit", AddYardVessel(marina_, "Brezza"), "", 10, 1);
  ScenarioItem tray = NewItem(sc, b);
  // The unplaced form: no position, not pinned, and an empty vessel id, which must survive being
  // stored as NULL.
  tray.x_cm = tray.y_cm = tray.rotation_dd = std::nullopt;
  tray.pinned = false;
  tray.origin = "tray";
  tray.vessel_id.clear();
  std::vector<ScenarioItem> items = {NewItem(sc, a), tray};
  // ScenarioItems returns rows by allocation id, so the expected list is put in that order before
  // the vectors are compared.
  std::sort(items.begin(), items.end(),
            [](const auto& x, const auto& y) { return x.allocation_id < y.allocation_id; });
  // The second round writes the same items over themselves. It passes only if the old rows are
  // deleted first, since two items for one allocation are refused.
  for (int round = 0; round < 2; ++round) {
    ReplaceScenarioItems(ctx_, db(), marina_, sc.id, items);
    EXPECT_EQ(ScenarioItems(ctx_, db(), marina_, sc.id), items) << "round " << round;
  }

  struct BadItem {
    const char* name;
    std::function<void(std::vector<ScenarioItem>&)> change;
  };
  const BadItem bad_items[] = {
      {"x without y", [](auto& l) { l[0].y_cm = std::nullopt; }},
      {"rotation of 450", [](auto& l) { l[0].rotation_dd = 450; }},
      {"two items for one allocation", [](auto& l) { l[1].allocation_id = l[0].allocation_id; }},
  };
  for (const BadItem& bad : bad_items) {
    std::vector<ScenarioItem> changed = items;
    bad.change(changed);
    // The delete has already run when the bad insert fails, so the transaction's rollback is what
    // brings the old items back.
    EXPECT_THROW(db().RunInTx(ctx_,
                              [&](const Context& cx, Tx& tx) {
                                ReplaceScenarioItems(cx, tx, marina_, sc.id, changed);
                              }),
                 Error)
        << bad.name;
    EXPECT_EQ(ScenarioItems(ctx_, db(), marina_, sc.id), items) << bad.name << ": rolled back";
  }
  // An empty list is a valid replacement and clears the items.
  ReplaceScenarioItems(ctx_, db(), marina_, sc.id, {});
  EXPECT_TRUE(ScenarioItems(ctx_, db(), marina_, sc.id).empty());

  // Moves come back by sequence whatever the order they were written in.
  ScenarioMove place = NewMove(sc, b, 1);
  place.from_resource_type.clear();
  place.from_resource_id.clear();
  place.from_x_cm = place.from_y_cm = place.from_rotation_dd = std::nullopt;
  place.vessel_id.clear();
  place.kind = "place";
  // Written with seq 3, 1, 2, so reading by seq must give place, then moves[2], then moves[0].
  std::vector<ScenarioMove> moves = {NewMove(sc, a, 3), place, NewMove(sc, b, 2)};
  ReplaceScenarioMoves(ctx_, db(), marina_, sc.id, moves);
  std::vector<ScenarioMove> got = ScenarioMoves(ctx_, db(), marina_, sc.id);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], place);
  EXPECT_EQ(got[1], moves[2]);
  EXPECT_EQ(got[2], moves[0]);
  // In turn: two moves with one seq, a from resource type without its id, and a seq of 0, which is
  // refused.
  const std::function<void(std::vector<ScenarioMove>&)> bad_moves[] = {
      [](auto& l) { l[1].seq = l[0].seq; },
      [](auto& l) { l[0].from_resource_id.clear(); },
      [](auto& l) { l[0].seq = 0; },
  };
  for (const auto& change : bad_moves) {
    std::vector<ScenarioMove> changed = moves;
    change(changed);
    EXPECT_THROW(db().RunInTx(ctx_,
                              [&](const Context& cx, Tx& tx) {
                                ReplaceScenarioMoves(cx, tx, marina_, sc.id, changed);
                              }),
                 Error);
    // The failed replacement was rolled back, so the three good moves are still there for the next
    // case.
    EXPECT_EQ(ScenarioMoves(ctx_, db(), marina_, sc.id).size(), 3u);
  }
  EXPECT_TRUE(ScenarioMoves(ctx_, db(), other_, sc.id).empty());

  CountingRunner counting(db());
  EXPECT_TRUE(ScenarioItems(ctx_, counting, marina_, "bad").empty());
  EXPECT_TRUE(ScenarioMoves(ctx_, counting, marina_, sc.id.substr(1)).empty());
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(ScenarioStoreTest, ConcurrentUpdatesWithOneVersion) {
  StorageScenario sc = AddScenario(area_);
  YardRace race = RaceYardTx(
      2,
      [&](const Context& cx, Tx& tx, int i) {
        // Each transaction works on its own copy, because UpdateScenario writes the new time and
        // version into its argument and the two may run at once.
        StorageScenario mine = sc;
        mine.name = "Versione " + std::to_string(i);
        // Both expect version 1 without locking first, so the version test alone decides which one
        // wins.
        UpdateScenario(cx, tx, marina_, mine, 1, now_);
      },
      IsYardMismatch);
  EXPECT_EQ(race.committed, 1);
  EXPECT_EQ(race.lost, 1);
  // Version 2, not 3: exactly one of the two updates reached the row.
  EXPECT_EQ(GetScenario(ctx_, db(), marina_, sc.id).version, 2);
}

VORLO_STORE_SUITE(ScenarioStoreTest);

}  // namespace
}  // namespace vorlo::store
