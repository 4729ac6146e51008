/*
 * Checks the alert store against a database: the life of an alert from opening through decision to
 * clearing, two transactions racing to open the same alert, and the paging and time windows of the
 * lists. The tests share a fixture with one device on one berth, and the first test is a single
 * sequence in which each step relies on the rows left by the steps before.
 */
#include "store/sensor_alerts.h"

#include <set>

#include "store/sensor_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::minutes;

class SensorAlertsStoreTest : public SensorStoreTest {
 protected:
  void SetUp() override {
    SensorStoreTest::SetUp();
    device_ = AddSensorDevice("D1", "berth", AddSensorBerth("B1"));
  }

  // Leaves id, marina, status, refs and version unset, so that InsertSensorAlertIfNew has to
  // complete them.
  SensorAlert NewAlert(std::string kind, std::string condition, Time opened) {
    SensorAlert a;
    a.kind = std::move(kind);
    a.device_id = device_.id;
    a.resource_type = device_.resource_type;
    a.resource_id = device_.resource_id;
    a.map_id = map_;
    a.condition_key = std::move(condition);
    a.opened_at = a.created_at = a.updated_at = opened;
    return a;
  }

  SensorDevice device_;
};

TEST_P(SensorAlertsStoreTest, OneAlertPerConditionUntilCleared) {
  SensorAlert a = NewAlert("device_silent", "silent:1", now_);
  ASSERT_TRUE(InsertSensorAlertIfNew(ctx_, db(), marina_, a));
  SensorAlert stored = GetSensorAlert(ctx_, db(), marina_, a.id);
  EXPECT_EQ(stored.status, "open");
  EXPECT_EQ(stored.version, 1);
  EXPECT_EQ(stored.refs.Compact().bytes(), "{}");
  EXPECT_EQ(stored.marina_id, marina_.ID());

  SensorAlert same = NewAlert("device_silent", "silent:1", now_ + minutes(1));
  EXPECT_FALSE(InsertSensorAlertIfNew(ctx_, db(), marina_, same)) << "condition still on";
  // The new key passes the check for uncleared conditions, as no row holds "silent:2". It is the
  // unique index on open alerts that turns the insert away.
  SensorAlert other_key = NewAlert("device_silent", "silent:2", now_ + minutes(1));
  EXPECT_FALSE(InsertSensorAlertIfNew(ctx_, db(), marina_, other_key)) << "kind already open";
  SensorAlert battery = NewAlert("battery_low", "battery", now_);
  battery.refs = JSON(R"({"vessel_id":"v"})");
  EXPECT_TRUE(InsertSensorAlertIfNew(ctx_, db(), marina_, battery));

  // Dismissed by the office, the condition still holds: no new alert for it.
  SensorAlert decided = LockSensorAlert(ctx_, db(), marina_, a.id);
  decided.status = "dismissed";
  decided.decided_at = now_ + minutes(2);
  decided.decided_by_user_id = user_id_;
  decided.note = "checked";
  UpdateSensorAlertDecision(ctx_, db(), marina_, decided, 1, now_ + minutes(2));
  EXPECT_EQ(decided.version, 2);
  // The stored version is now 2, so a second write still based on version 1 must fail.
  ExpectErr([&] { UpdateSensorAlertDecision(ctx_, db(), marina_, decided, 1, now_); },
            kErrVersionMismatch);
  // The version passed is the current one and the function does not look at decided_at, so the
  // error has to come from the write itself.
  SensorAlert undecided = decided;
  undecided.decided_at.reset();
  EXPECT_THROW(UpdateSensorAlertDecision(ctx_, db(), marina_, undecided, 2, now_), Error)
      << "a dismissal needs its time";
  // The first alert is no longer open, so the index would let this one in. The uncleared condition
  // key is what refuses it.
  EXPECT_FALSE(InsertSensorAlertIfNew(ctx_, db(), marina_, same));
  // The dismissed alert and the battery alert.
  EXPECT_EQ(UnclearedSensorAlerts(ctx_, db(), marina_).size(), 2u);

  // Clearing stamps the dismissed alert too, but returns only what was open.
  EXPECT_TRUE(ClearSensorAlertCondition(ctx_, db(), marina_, device_.id, "device_silent",
                                        now_ + minutes(3))
                  .empty());
  stored = GetSensorAlert(ctx_, db(), marina_, a.id);
  EXPECT_EQ(stored.status, "dismissed");
  EXPECT_EQ(stored.cleared_at, now_ + minutes(3));
  // Clearing leaves the version of a decided alert alone; the 2 comes from the dismissal.
  EXPECT_EQ(stored.version, 2);
  // The refused attempts left this record untouched, so it can be inserted now that the condition
  // has been cleared.
  EXPECT_TRUE(InsertSensorAlertIfNew(ctx_, db(), marina_, same)) << "a new episode";

  std::vector<SensorAlert> cleared = ClearSensorAlertCondition(
      ctx_, db(), marina_, device_.id, "device_silent", now_ + minutes(5));
  ASSERT_EQ(cleared.size(), 1u);
  // Compares whole records, which proves that the fields set in memory by the clearing agree with
  // the stored row.
  EXPECT_EQ(cleared[0], GetSensorAlert(ctx_, db(), marina_, same.id));
  EXPECT_EQ(cleared[0].status, "resolved");
  EXPECT_EQ(cleared[0].version, 2);
  EXPECT_TRUE(ClearSensorAlertCondition(ctx_, db(), marina_, device_.id, "device_silent",
                                        now_ + minutes(6))
                  .empty());
  // A repeated clearing finds no row with cleared_at NULL, so the time of the first one stands.
  EXPECT_EQ(GetSensorAlert(ctx_, db(), marina_, same.id).cleared_at, now_ + minutes(5));

  // Only the battery alert is still open.
  EXPECT_EQ(OpenSensorAlertsOf(ctx_, db(), marina_, {}).size(), 1u);
  EXPECT_EQ(OpenSensorAlertsOf(ctx_, db(), marina_, {device_.id}).size(), 1u);
  EXPECT_TRUE(OpenSensorAlertsOf(ctx_, db(), marina_, {"bad"}).empty());
  EXPECT_TRUE(OpenSensorAlertsOf(ctx_, db(), other_, {}).empty());

  // A user who goes takes only their name off the decision.
  db().Exec(ctx_, "DELETE FROM users WHERE id = ?", {user_id_});
  EXPECT_EQ(GetSensorAlert(ctx_, db(), marina_, a.id).decided_by_user_id, "");
}

TEST_P(SensorAlertsStoreTest, ConcurrentReconcilesOpenOneAlert) {
  // Both transactions offer the same condition, and the race counts those that report an insert.
  // The loser must return false rather than fail.
  int wins = idtest::Race(db(), 2, [&](const Context& c, Tx& tx) {
    SensorAlert a = NewAlert("unexpected_occupied", "stay:none", now_);
    return InsertSensorAlertIfNew(c, tx, marina_, a);
  });
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(UnclearedSensorAlerts(ctx_, db(), marina_).size(), 1u);
}

TEST_P(SensorAlertsStoreTest, PagesAndWindows) {
  std::vector<std::string> ids;
  // One alert more than the default page of 50. They share device and kind, which works because
  // each is stored as resolved and cleared, so none blocks the next. Alert i opens at minute i and
  // clears at minute i + 1.
  for (int i = 0; i < 51; ++i) {
    SensorAlert a = NewAlert("device_silent", "k" + std::to_string(i), now_ + minutes(i));
    a.status = "resolved";
    a.cleared_at = now_ + minutes(i + 1);
    ASSERT_TRUE(InsertSensorAlertIfNew(ctx_, db(), marina_, a));
    ids.push_back(a.id);
  }
  Page<SensorAlert> first = ListSensorAlerts(ctx_, db(), marina_, 0, {});
  EXPECT_EQ(first.items.size(), 50u);
  EXPECT_EQ(first.items.front().id, ids.back());
  ASSERT_FALSE(first.next_cursor.empty());
  SensorAlertFilter f;
  f.cursor = first.next_cursor;
  Page<SensorAlert> second = ListSensorAlerts(ctx_, db(), marina_, 0, f);
  ASSERT_EQ(second.items.size(), 1u);
  EXPECT_EQ(second.items[0].id, ids.front());
  EXPECT_TRUE(second.next_cursor.empty());
  f.cursor = "bogus";
  ExpectErr([&] { ListSensorAlerts(ctx_, db(), marina_, 0, f); }, kErrInvalidCursor);

  SensorAlertFilter narrow;
  narrow.since = now_ + minutes(50);   // cleared at 50 and 51
  narrow.before = now_ + minutes(50);  // opened before 50
  // Alert 49, opened at 49 and cleared at 50, is the only one to meet both bounds: alert 50 clears
  // at 51 but opens at 50, which is not before 50.
  EXPECT_EQ(ListSensorAlerts(ctx_, db(), marina_, 10, narrow).items.size(), 1u);
  narrow = {};
  narrow.device_id = "bad";
  EXPECT_TRUE(ListSensorAlerts(ctx_, db(), marina_, 10, narrow).items.empty());
  narrow.device_id = device_.id;
  narrow.status = "open";
  EXPECT_TRUE(ListSensorAlerts(ctx_, db(), marina_, 10, narrow).items.empty());

  // Window [now+10, now+20): opened at 20 is outside; cleared exactly at 10 (opened 9) inside.
  std::vector<SensorAlert> touching = SensorAlertsTouching(
      ctx_, db(), marina_, {device_.resource_id}, now_ + minutes(10), now_ + minutes(20));
  // Alerts 9 to 19, hence 11.
  ASSERT_EQ(touching.size(), 11u);
  EXPECT_EQ(touching.front().id, ids[9]);
  EXPECT_EQ(touching.back().id, ids[19]);
  // Counts the statements sent, to show that a list without a valid id returns before any query is
  // made.
  CountingRunner counting(db());
  EXPECT_TRUE(SensorAlertsTouching(ctx_, counting, marina_, {"x"}, now_, now_).empty());
  EXPECT_EQ(counting.statements, 0);
}

VORLO_STORE_SUITE(SensorAlertsStoreTest);

}  // namespace
}  // namespace vorlo::store
