/*
 * Exercises loading, versioned saving, the existence test and row locks against a real database,
 * with pg() separating what only PostgreSQL does. The settings tests start from a marina without a
 * row and check both the returned object and what the table holds afterwards. Two runner wrappers
 * observe the SQL side: one keeps the last statement's text, the other counts statements, which
 * shows when a request is refused before reaching the database. The concurrency tests use threads
 * with their own transactions and join them before reading the results.
 */
#include "store/rental_settings.h"

#include <atomic>
#include <span>
#include <string>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "store/db/errors.h"
#include "store/identity_test.h"
#include "store/rental_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

// PostgreSQL hands JSONB back in its own layout: the documents are compared by value.
void ExpectSameRentalSettings(RentalSettings got, const RentalSettings& want) {
  // Once a document has matched by value, the wanted bytes are copied over the received ones, so
  // the whole-struct comparison at the end covers the remaining fields without tripping over
  // layout.
  for (auto field : {&RentalSettings::bands, &RentalSettings::checklist,
                     &RentalSettings::deposit_modes}) {
    EXPECT_EQ(nlohmann::json::parse((got.*field).bytes()),
              nlohmann::json::parse((want.*field).bytes()));
    got.*field = want.*field;
  }
  EXPECT_EQ(got, want);
}

// Passes statements on and keeps the text of the last one.
class RentalRecordingRunner final : public Runner {
 public:
  explicit RentalRecordingRunner(Runner& inner) : inner_(inner) {}
  // Passing the inner kind on lets code that adapts its SQL to the database choose the same text
  // as it would without the wrapper.
  Kind kind() const override { return inner_.kind(); }
  std::string last;

 protected:
  ExecResult DoExec(const Context& ctx, std::string_view sql,
                    std::span<const Value> args) override {
    // Recorded before forwarding, so the text is kept even when the statement throws.
    last = sql;
    return inner_.Exec(ctx, sql, args);
  }
  void DoQuery(const Context& ctx, std::string_view sql, std::span<const Value> args,
               const RowFunc& fn) override {
    last = sql;
    inner_.QueryEach(ctx, sql, args, fn);
  }

 private:
  // Borrowed, not owned: the wrapped runner must outlive this object.
  Runner& inner_;
};

class RentalSettingsStoreTest : public RentalStoreTest {};
VORLO_STORE_SUITE(RentalSettingsStoreTest);

TEST_P(RentalSettingsStoreTest, DefaultsStandUntilTheFirstSave) {
  RentalSettings s = LoadRentalSettings(ctx_, db(), marina_);
  EXPECT_EQ(s, DefaultRentalSettings(marina_.ID()));
  EXPECT_EQ(s.version, 0);
  EXPECT_EQ(s.open_from_slot, 16);
  EXPECT_EQ(s.open_to_slot, 38);
  EXPECT_EQ(s.identity_retention_days, 365);
  // Compared byte for byte, which works because defaults come straight from the encoders and have
  // not been through the database. The label keys are sorted, "en" before "it".
  EXPECT_EQ(s.bands.bytes(),
            R"([{"code":"morning","from_slot":16,"to_slot":26,"label":{"en":"Morning","it":"Mattina"}},)"
            R"({"code":"afternoon","from_slot":28,"to_slot":38,"label":{"en":"Afternoon","it":"Pomeriggio"}}])");
  const std::string first_item =
      R"([{"key":"hull","label":{"en":"Hull","it":"Scafo"},"categories":[]},)";
  EXPECT_EQ(s.checklist.bytes().substr(0, first_item.size()), first_item);
  // Guards the empty category lists, which must be written as [] and not null.
  EXPECT_EQ(s.checklist.bytes().find("null"), std::string::npos);
  size_t items = 0;
  // Stepping one past each match makes the next search find a new one; the quotes keep the count
  // to the JSON key itself.
  for (size_t at = 0; (at = s.checklist.bytes().find("\"key\"", at)) != std::string::npos; ++at) {
    ++items;
  }
  EXPECT_EQ(items, 8u);
  EXPECT_EQ(s.deposit_modes.bytes(), R"(["cash","card_pos","preauth"])");
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM rental_settings")->Int(0), 0)
      << "a load writes nothing";
}

TEST_P(RentalSettingsStoreTest, VersionedSaves) {
  RentalSettings s = LoadRentalSettings(ctx_, db(), marina_);
  s.buffer_slots = 2;
  s.damage_item_id = AddRentalItem(marina_, "DMG");
  // With no row, expecting version 5 takes the update path, matches nothing and must not fall back
  // to inserting.
  ExpectErr([&] { SaveRentalSettings(ctx_, db(), marina_, s, 5, now_); }, kErrVersionMismatch,
            "a version for a marina without a row");
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM rental_settings")->Int(0), 0);

  SaveRentalSettings(ctx_, db(), marina_, s, 0, now_);
  EXPECT_EQ(s.version, 1);
  RentalSettings stored = LoadRentalSettings(ctx_, db(), marina_);
  ExpectSameRentalSettings(stored, s);
  EXPECT_EQ(stored.created_at, now_);
  EXPECT_EQ(stored.updated_at, now_);
  // Expecting 0 inserts again, and the existing key turns that into a version mismatch. s.version
  // stays 1, as it is assigned only after a statement succeeds.
  ExpectErr([&] { SaveRentalSettings(ctx_, db(), marina_, s, 0, now_); }, kErrVersionMismatch,
            "a second first save");

  // A different time is needed to tell a kept created_at from a rewritten one.
  Time later = now_ + std::chrono::hours(1);
  s.damage_item_id.clear();
  s.open_to_slot = 44;
  SaveRentalSettings(ctx_, db(), marina_, s, 1, later);
  EXPECT_EQ(s.version, 2);
  stored = LoadRentalSettings(ctx_, db(), marina_);
  EXPECT_EQ(stored.version, 2);
  EXPECT_EQ(stored.created_at, now_) << "created_at is the first save's";
  EXPECT_EQ(stored.updated_at, later);
  EXPECT_EQ(stored.open_to_slot, 44);
  // Loading would show an empty string, so the column is read directly to prove that NULL was
  // stored.
  EXPECT_TRUE(db().QueryRow(ctx_, "SELECT damage_item_id FROM rental_settings")->IsNull(0));
  // The row is at version 2 by now, so an update that expects 1 finds nothing.
  ExpectErr([&] { SaveRentalSettings(ctx_, db(), marina_, s, 1, later); }, kErrVersionMismatch);
  EXPECT_EQ(LoadRentalSettings(ctx_, db(), other_).version, 0) << "the other marina keeps defaults";
}

TEST_P(RentalSettingsStoreTest, ChecksRefuseOutOfBoundsSettings) {
  struct Case {
    const char* what;
    void (*change)(RentalSettings&);
  };
  // Each case departs from the defaults in one respect, so the refusal can be put down to that
  // change. SaveRentalSettings checks no ranges itself; the error has to come from the database.
  const Case cases[] = {
      {"open from 48", [](RentalSettings& s) { s.open_from_slot = 48; }},
      {"open to 49", [](RentalSettings& s) { s.open_to_slot = 49; }},
      {"inverted window", [](RentalSettings& s) { s.open_from_slot = 30; s.open_to_slot = 20; }},
      {"buffer 9", [](RentalSettings& s) { s.buffer_slots = 9; }},
      {"hold 4 minutes", [](RentalSettings& s) { s.desk_hold_minutes = 4; }},
      {"threshold 0", [](RentalSettings& s) { s.licence_threshold_kw_milli = 0; }},
      {"photos 11", [](RentalSettings& s) { s.checkout_min_photos = 11; }},
      {"retention 29 days", [](RentalSettings& s) { s.identity_retention_days = 29; }},
  };
  for (const Case& c : cases) {
    RentalSettings s = DefaultRentalSettings(marina_.ID());
    c.change(s);
    EXPECT_THROW(SaveRentalSettings(ctx_, db(), marina_, s, 0, now_), Error) << c.what;
  }
  RentalSettings foreign = DefaultRentalSettings(marina_.ID());
  // The item does exist, but under the other marina, so this covers ownership and not a missing
  // id.
  foreign.skipper_item_id = AddRentalItem(other_, "SKP");
  EXPECT_THROW(SaveRentalSettings(ctx_, db(), marina_, foreign, 0, now_), Error)
      << "an item of another marina";
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM rental_settings")->Int(0), 0);
}

TEST_P(RentalSettingsStoreTest, RacingFirstSavesLeaveOneWinner) {
  constexpr int kSavers = 4;
  std::atomic<int> won{0}, lost{0};
  {
    // The inner block matters: leaving it destroys the jthreads, which joins them, so the counters
    // are final when they are checked.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kSavers; ++i) {
      // i is captured by value because the loop goes on changing it while the threads run.
      threads.emplace_back([&, i] {
        try {
          db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
            RentalSettings s = LoadRentalSettings(c, tx, marina_);
            s.buffer_slots = i;
            // Expecting 0 whatever was loaded: a saver that starts late may already see the
            // winner's row at version 1, and its insert must still lose.
            SaveRentalSettings(c, tx, marina_, s, 0, now_);
          });
          // Counted after RunInTx returns, so a save whose transaction fails is not taken for a
          // win.
          ++won;
        } catch (const Error& e) {
          if (errors::Is(e, kErrVersionMismatch)) {
            ++lost;
          } else {
            // Losing for another reason, such as a lock error, fails the test instead of passing
            // as a lost race.
            ADD_FAILURE() << e.what();
          }
        }
      });
    }
  }
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(lost.load(), kSavers - 1);
  EXPECT_EQ(LoadRentalSettings(ctx_, db(), marina_).version, 1);
}

TEST_P(RentalSettingsStoreTest, ExistenceAndRowReads) {
  RentalUnit unit = AddRentalUnit(marina_, "R1");
  // Passes by not throwing.
  RentalExists(ctx_, db(), marina_, "rental_units", unit.id);
  CountingRunner counting(db());
  struct Case {
    const char* what;
    const MarinaScope* scope;
    std::string_view table;
    std::string id;
    bool queries;
  };
  // The last column tells the two kinds of refusal apart: a listed table with a well-formed id
  // costs one statement, while an unlisted table or malformed id costs none. Dropping the first
  // character leaves 35, and "z" keeps the length but is no hex digit.
  const Case cases[] = {
      {"other marina", &other_, "rental_units", unit.id, true},
      {"wrong table", &marina_, "rental_formulas", unit.id, true},
      {"settings table", &marina_, "rental_settings", marina_.ID(), false},
      {"hours table", &marina_, "rental_skipper_hours", unit.id, false},
      {"35 characters", &marina_, "rental_units", unit.id.substr(1), false},
      {"not hex", &marina_, "rental_units", std::string(unit.id).replace(0, 1, "z"), false},
  };
  for (const Case& c : cases) {
    int before = counting.statements;
    ExpectErr([&] { RentalExists(ctx_, counting, *c.scope, c.table, c.id); }, kErrNotFound,
              c.what);
    EXPECT_EQ(counting.statements - before, c.queries ? 1 : 0) << c.what;
  }
  int before = counting.statements;
  ExpectErr([&] { GetRentalUnit(ctx_, counting, marina_, unit.id.substr(1)); }, kErrNotFound);
  EXPECT_EQ(counting.statements, before);
  // The unit exists, so only the marina condition can make this locked read fail.
  ExpectErr([&] { LockRentalUnit(ctx_, db(), other_, unit.id); }, kErrNotFound);
}

TEST_P(RentalSettingsStoreTest, OnlyLockedReadsOnPostgresAskForTheRowLock) {
  RentalUnit unit = AddRentalUnit(marina_, "R1");
  RentalFormula formula = AddRentalFormula(marina_, "DAY");
  RentalBooking booking = NewRentalBooking(unit, formula, 1);
  InsertRentalBooking(ctx_, db(), marina_, booking);
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    // Wraps the open transaction, so the recorded reads run inside it.
    RentalRecordingRunner recording(tx);
    EXPECT_EQ(LockRentalBooking(c, recording, marina_, booking.id), booking);
    // Holds both ways: the suffix must be there on PostgreSQL and must be absent elsewhere.
    EXPECT_EQ(recording.last.ends_with("FOR UPDATE"), pg()) << recording.last;
    GetRentalBooking(c, recording, marina_, booking.id);
    EXPECT_FALSE(recording.last.ends_with("FOR UPDATE")) << recording.last;
  });
}

TEST_P(RentalSettingsStoreTest, LockedReadsHoldTheRowOnPostgres) {
  RentalUnit unit = AddRentalUnit(marina_, "R1");
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    EXPECT_EQ(LockRentalUnit(c, tx, marina_, unit.id), unit);
    if (!pg()) return;
    // Another transaction cannot take the same row lock while this one holds it.
    std::atomic<bool> refused{false};
    std::jthread other([&] {
      try {
        db().RunInTx(ctx_, [&](const Context& c2, Tx& tx2) {
          // Without a timeout the second transaction would wait for the row lock while the first
          // waits in join for this thread, and the test would hang. After 200 ms the wait becomes
          // an error.
          tx2.Exec(c2, "SET LOCAL lock_timeout = '200ms'");
          LockRentalUnit(c2, tx2, marina_, unit.id);
        });
      } catch (const Error&) {
        refused = true;
      }
    });
    // Joined inside the outer transaction, so the first lock is still held during the whole
    // attempt and refused is settled before it is read.
    other.join();
    EXPECT_TRUE(refused.load());
  });
}

}  // namespace
}  // namespace vorlo::store
