/*
 * Checks the meter, reading and settings functions against a database, so that constraints,
 * version checks, ordering and locks are tested as well as the returned values. The base fixture
 * supplies two marinas, `marina_` and `other_`, a base time `now_` and helpers that build or
 * insert meters and readings. Tests build a record, change a field or two, send it through the
 * store and then read it back or count rows. Times are written as offsets from `now_`, which lets
 * an expected timestamp show which call wrote it.
 */
#include "store/utility_meters.h"

#include <chrono>
#include <set>

#include "store/identity_test.h"
#include "store/utility_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::hours;

// Adds nothing to the base fixture. TEST_P takes its suite name from the class, so a separate type
// keeps these cases apart from other tests built on the same base.
class UtilityMetersStoreTest : public UtilityStoreTest {};

TEST_P(UtilityMetersStoreTest, TheDatabaseRefusesUnsoundMeters) {
  UtilityMeter ok = AddMeter("P-1");
  EXPECT_EQ(ok.version, 1);
  EXPECT_EQ(ok.marina_id, marina_.ID());
  EXPECT_EQ(GetUtilityMeter(ctx_, db(), marina_, ok.id), ok);

  struct Case {
    const char* name;
    std::function<void(UtilityMeter&)> edit;
  };
  // Each edit spoils one rule of an otherwise sound power meter in kwh tied to a resource. The
  // loop accepts any Error, so the base meter has to be valid apart from the edit, or a case would
  // pass for the wrong reason.
  const Case bad[] = {
      {"water in kwh", [](UtilityMeter& m) { m.kind = "water"; }},
      {"hours in m3", [](UtilityMeter& m) { m.kind = "hours", m.unit = "m3"; }},
      {"resource type without id", [](UtilityMeter& m) { m.resource_id.clear(); }},
      {"resource id without type", [](UtilityMeter& m) { m.resource_type.clear(); }},
      {"code taken", [](UtilityMeter& m) { m.code = "P-1"; }},
      {"zero multiplier", [](UtilityMeter& m) { m.multiplier_milli = 0; }},
      {"foreign item", [](UtilityMeter& m) { m.item_id = NewID(); }},
  };
  for (const Case& c : bad) {
    // Code P-2 can be reused on each pass only because no earlier pass stored a row.
    UtilityMeter m = NewMeter("P-2");
    c.edit(m);
    EXPECT_THROW(InsertUtilityMeter(ctx_, db(), marina_, m), Error) << c.name;
  }
  EXPECT_EQ(TableRows("utility_meters"), 1) << "nothing refused was written";

  // Both resource fields are cleared together, since the cases above show that either one without
  // the other is refused.
  UtilityMeter elsewhere = NewMeter("P-1", "cycles", "cycle");
  elsewhere.resource_type.clear();
  elsewhere.resource_id.clear();
  InsertUtilityMeter(ctx_, db(), other_, elsewhere);  // the same code in another marina
  ExpectErr([&] { GetUtilityMeter(ctx_, db(), marina_, elsewhere.id); }, kErrNotFound);
  // Three malformed shapes: too short, one character missing, and the right layout with letters
  // that are not hexadecimal. A count of zero proves the id is rejected before the database is
  // asked.
  CountingRunner counting(db());
  for (const std::string& id :
       std::vector<std::string>{"x", ok.id.substr(1), "zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz"}) {
    ExpectErr([&] { GetUtilityMeter(ctx_, counting, marina_, id); }, kErrNotFound);
  }
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(UtilityMetersStoreTest, VersionedUpdatesAndSettings) {
  UtilityMeter m = AddMeter("P-1");
  m.code = "P-9";
  // Changed in memory only. The update must leave the column out: written, it would pair water
  // with the stored kwh, which the database refuses.
  m.kind = "water";  // kind and unit never change
  m.rollover_milli = 100000000;
  m.active = false;
  UpdateUtilityMeter(ctx_, db(), marina_, m, 1, now_ + hours(1));
  EXPECT_EQ(m.version, 2);
  UtilityMeter stored = GetUtilityMeter(ctx_, db(), marina_, m.id);
  EXPECT_EQ(stored.code, "P-9");
  EXPECT_EQ(stored.kind, "power");
  EXPECT_EQ(stored.rollover_milli, 100000000);
  EXPECT_EQ(stored.updated_at, now_ + hours(1));
  // The row is now at version 2, and so is `m`; the expected version passed as 1 is what decides
  // the mismatch.
  ExpectErr([&] { UpdateUtilityMeter(ctx_, db(), marina_, m, 1, now_); }, kErrVersionMismatch);
  // Never inserted, so the failed update finds no row and must report not found instead of a
  // version mismatch.
  UtilityMeter gone = NewMeter("P-0");
  ExpectErr([&] { UpdateUtilityMeter(ctx_, db(), marina_, gone, 1, now_); }, kErrNotFound);

  UtilitySettings s = GetUtilitySettings(ctx_, db(), marina_, now_);
  EXPECT_EQ(s, DefaultUtilitySettings(marina_.ID(), now_));
  EXPECT_EQ(s.mode, "with_installment");
  EXPECT_EQ(s.version, 1);
  s.mode = "monthly";
  s.power_item_id = AddChargeItem("KWH");
  s.water_daily_threshold_milli = 5000;
  UpdateUtilitySettings(ctx_, db(), marina_, s, 1, now_ + hours(2));
  EXPECT_EQ(s.version, 2);
  // Read at +5h so that `created_at` can only match if it comes from the row saved at +2h;
  // defaults built for this call would carry +5h.
  UtilitySettings saved = GetUtilitySettings(ctx_, db(), marina_, now_ + hours(5));
  EXPECT_EQ(saved.mode, "monthly");
  EXPECT_EQ(saved.version, 2);
  EXPECT_EQ(saved.created_at, now_ + hours(2));
  EXPECT_EQ(saved.water_daily_threshold_milli, 5000);
  ExpectErr([&] { UpdateUtilitySettings(ctx_, db(), marina_, s, 1, now_); }, kErrVersionMismatch);
  EXPECT_EQ(GetUtilitySettings(ctx_, db(), other_, now_).version, 1) << "other marina untouched";
}

TEST_P(UtilityMetersStoreTest, ListsSearchAndPages) {
  UtilityMeter a = AddMeter("AB-1");
  UtilityMeter b = NewMeter("W-2", "water", "m3");
  b.serial = "SN-77";
  InsertUtilityMeter(ctx_, db(), marina_, b);
  UtilityMeter c = NewMeter("H-3", "hours", "h");
  c.socket_code = "S1";
  c.active = false;
  InsertUtilityMeter(ctx_, db(), marina_, c);

  auto ids = [](const Page<UtilityMeter>& p) {
    std::vector<std::string> out;
    for (const UtilityMeter& m : p.items) out.push_back(m.id);
    return out;
  };
  struct Case {
    const char* name;
    UtilityMeterFilter filter;
    std::vector<std::string> want;
  };
  // The expected lists follow creation order while the store sorts by id, so ids must ascend as
  // they are generated. For " a_b " to find AB-1, the underscore has to be dropped: as a wildcard
  // it would need one more character between A and B. Outer spaces and letter case do not count
  // either.
  std::vector<Case> cases = {
      {"all", {}, {a.id, b.id, c.id}},
      {"underscore is no wildcard", {.q = " a_b "}, {a.id}},
      {"lone percent", {.q = "%"}, {a.id, b.id, c.id}},
      {"serial", {.q = "sn-7"}, {b.id}},
      {"socket", {.q = "s1"}, {c.id}},
      {"kinds", {.kinds = {"water", "hours"}}, {b.id, c.id}},
      {"inactive", {.active = false}, {c.id}},
      {"resource", {.resource_id = berth_}, {a.id, b.id, c.id}},
      {"malformed pedestal", {.pedestal_id = "p"}, {}},
  };
  for (const Case& tc : cases) {
    // A limit of 0 does not mean an empty page: the first case still expects all three meters.
    Page<UtilityMeter> p = ListUtilityMeters(ctx_, db(), marina_, tc.filter, 0);
    EXPECT_EQ(ids(p), tc.want) << tc.name;
  }
  Page<UtilityMeter> first = ListUtilityMeters(ctx_, db(), marina_, {}, 2);
  EXPECT_EQ(ids(first), (std::vector<std::string>{a.id, b.id}));
  Page<UtilityMeter> second =
      ListUtilityMeters(ctx_, db(), marina_, {.cursor = first.next_cursor}, 2);
  EXPECT_EQ(ids(second), std::vector<std::string>{c.id});
  EXPECT_TRUE(second.next_cursor.empty());
  ExpectErr([&] { ListUtilityMeters(ctx_, db(), marina_, {.cursor = "abc"}, 2); },
            kErrInvalidCursor);

  // Readings page newest recorded first.
  MeterReading r1 = AddReading(a, now_, 1000);
  // 48 hours on puts this reading on a later date than r1, which the date filter below needs. It
  // is also later than r3, though recorded before it, so r3 coming first proves the order follows
  // ids and not `read_at`.
  MeterReading r2 = AddReading(a, now_ + hours(48), 2000);
  MeterReading r3 = AddReading(b, now_ + hours(1), 3000);
  Page<MeterReading> rp = ListMeterReadings(ctx_, db(), marina_, {}, 2);
  ASSERT_EQ(rp.items.size(), 2u);
  EXPECT_EQ(rp.items[0].id, r3.id);
  EXPECT_EQ(rp.items[1].id, r2.id);
  Page<MeterReading> rp2 = ListMeterReadings(ctx_, db(), marina_, {.cursor = rp.next_cursor}, 2);
  ASSERT_EQ(rp2.items.size(), 1u);
  EXPECT_EQ(rp2.items[0].id, r1.id);
  EXPECT_TRUE(rp2.next_cursor.empty());
  // Equal bounds select a single day, so r2 is found only if both ends are inclusive; r1 falls
  // before it and r3 belongs to another meter.
  MeterReadingFilter f{.meter_id = a.id, .from = r2.read_on, .to = r2.read_on};
  rp = ListMeterReadings(ctx_, db(), marina_, f, 0);
  ASSERT_EQ(rp.items.size(), 1u);
  EXPECT_EQ(rp.items[0].id, r2.id);
  EXPECT_TRUE(ListMeterReadings(ctx_, db(), marina_, {.meter_id = "m"}, 0).items.empty());
}

TEST_P(UtilityMetersStoreTest, ReadingsAreRecordedOnce) {
  UtilityMeter m = AddMeter("P-1");
  MeterReading first = NewReading(m, now_, 1500);
  first.client_ref = "tablet-1";
  ASSERT_TRUE(InsertMeterReadingIfAbsent(ctx_, db(), marina_, first));
  MeterReading stored = GetMeterReading(ctx_, db(), marina_, first.id);
  EXPECT_EQ(stored.anomaly_codes.Compact().bytes(), "[]");
  EXPECT_EQ(stored.version, 1);
  EXPECT_EQ(MeterReadingByClientRef(ctx_, db(), marina_, "tablet-1").id, first.id);
  ExpectErr([&] { MeterReadingByClientRef(ctx_, db(), other_, "tablet-1"); }, kErrNotFound);

  MeterReading same_instant = NewReading(m, now_, 1600);
  EXPECT_FALSE(InsertMeterReadingIfAbsent(ctx_, db(), marina_, same_instant));
  // The instant is still free here, so the repeated client reference alone causes the refusal.
  MeterReading replay = NewReading(m, now_ + hours(1), 1600);
  replay.client_ref = "tablet-1";
  EXPECT_FALSE(InsertMeterReadingIfAbsent(ctx_, db(), marina_, replay));
  EXPECT_EQ(TableRows("meter_readings"), 1) << "the second reading at one instant is refused";
  // A plain second row at the same instant is refused by the database itself.
  EXPECT_THROW(db().Exec(ctx_,
                         "INSERT INTO meter_readings (id, marina_id, meter_id, read_at, read_on, "
                         "value_milli, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?)",
                         {NewID(), marina_.ID(), m.id, now_, first.read_on, now_, now_}),
               Error);
  // Uses a free instant and sets no client reference, leaving the negative value as the reason to
  // fail.
  MeterReading negative = NewReading(m, now_ + hours(2), -1);
  EXPECT_THROW(InsertMeterReadingIfAbsent(ctx_, db(), marina_, negative), Error)
      << "a check violation is an error, not a duplicate";

  // Two deliveries of one reading at once: exactly one is stored.
  Time at = now_ + hours(3);
  // Both attempts use the same meter and instant, so the loser must get false, not an exception.
  int wins = idtest::Race(db(), 2, [&](const Context& c, Tx& tx) {
    MeterReading r = NewReading(m, at, 1700);
    return InsertMeterReadingIfAbsent(c, tx, marina_, r);
  });
  EXPECT_EQ(wins, 1);

  // Void readings are never the last or the ordered readings.
  MeterReading later = AddReading(m, now_ + hours(5), 1900);
  later.status = "void";
  later.void_reason = "typo";
  later.anomaly_codes = JSON(R"(["negative"])");
  UpdateMeterReading(ctx_, db(), marina_, later, 1, now_ + hours(6));
  EXPECT_EQ(later.version, 2);
  ExpectErr([&] { UpdateMeterReading(ctx_, db(), marina_, later, 1, now_); }, kErrVersionMismatch);
  // Of the readings at 0h, +3h and +5h, the last is void, which leaves two and makes +3h the
  // newest.
  std::vector<MeterReading> ordered = MeterReadingsOf(ctx_, db(), marina_, m.id);
  ASSERT_EQ(ordered.size(), 2u);
  EXPECT_EQ(ordered[0].id, first.id);
  EXPECT_EQ(ordered[1].read_at, at);
  // A meter whose only reading is void must be missing from the map, not present with an empty
  // reading.
  UtilityMeter only_void = AddMeter("P-2");
  MeterReading v = AddReading(only_void, now_, 10);
  v.status = "void";
  UpdateMeterReading(ctx_, db(), marina_, v, 1, now_);
  auto last = LastMeterReadings(ctx_, db(), marina_, {m.id, only_void.id});
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last.at(m.id).read_at, at);
  EXPECT_TRUE(LastMeterReadings(ctx_, db(), marina_, {}).empty());
  // No consumption has been charged in this test, so the zero instant and false are the expected
  // answers.
  EXPECT_EQ(LastChargedReadAt(ctx_, db(), marina_, m.id), Time{});
  EXPECT_FALSE(ReadingCharged(ctx_, db(), marina_, first.id));
}

TEST_P(UtilityMetersStoreTest, LockUtilityMeterHoldsOffASecondWriter) {
  UtilityMeter m = AddMeter("P-1");
  ExpectErr([&] { LockUtilityMeter(ctx_, db(), other_, m.id); }, kErrNotFound);
  // The callback locks through the runner it is handed, not `db()`, because the row lock lasts
  // only as long as the transaction that took it.
  ExpectSecondLockWaits([&](const Context& c, Runner& r) {
    EXPECT_EQ(LockUtilityMeter(c, r, marina_, m.id).code, "P-1");
  });
}

VORLO_STORE_SUITE(UtilityMetersStoreTest);

}  // namespace
}  // namespace vorlo::store
