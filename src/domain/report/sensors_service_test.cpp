/*
 * Runs the sensors report through Service against a real database schema and checks its findings,
 * filters, refusals and paging. SetUp builds a small marina in which the sensors say "free" while
 * contract stays say "occupied", so each occupied night of a judged sensor becomes one record. The
 * helpers insert rows directly with SQL, and later ones need the ids returned by earlier ones:
 * maps, then pedestals, berths, devices and stays. The expected counts in both tests follow from
 * this fixture, so a change in SetUp shifts them.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "domain/event/testing_test.h"
#include "domain/report/errors.h"
#include "domain/report/service.h"

namespace vorlo::report {
namespace {

using namespace std::chrono_literals;

// Two maps: on the first, pedestal P1 serves one active berth (and an inactive one) and
// pedestal P2 two active berths; on the second, a sensor watches berth B4 itself. Every sensor
// has seen its place free since before the period; contract boats hold B1 and B2 on every
// night and B4 on the first.
class SensorsServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    svc_ = std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_, .prices = nullptr});
    m1_ = AddMap("Darsena");
    m2_ = AddMap("Molo nord");
    const std::string p1 = AddPedestal(m1_, "P1"), p2 = AddPedestal(m1_, "P2");
    b1_ = AddBerth(m1_, "B1", p1, true);
    // An inactive second berth on P1 must not make the pedestal ambiguous: B1 stays its only
    // candidate.
    AddBerth(m1_, "B9", p1, false);
    const std::string b2 = AddBerth(m1_, "B2", p2, true);
    // The second active berth on P2 is what leaves DP2 without a target, although B2 is occupied.
    AddBerth(m1_, "B3", p2, true);
    const std::string b4 = AddBerth(m2_, "B4", "", true);
    AddDevice(m1_, "DP1", "pedestal", p1);
    AddDevice(m1_, "DP2", "pedestal", p2);
    AddDevice(m2_, "DB4", "berth", b4);
    // Both ends are nights stayed, so Night(0) to Night(2) is three nights, 2 to 4 June, and the
    // stay on B4 below is a single one.
    AddStay(b1_, Night(0), Night(2));
    AddStay(b2, Night(0), Night(2));
    AddStay(b4, Night(0), Night(0));
  }
  // Night 0 is 2 June 2025 and night -1 is 1 June. Larger offsets run past the end of the month
  // and count on FromCivil to carry them over: night 365 asks for day 367 of June, which is 2 June
  // 2026.
  static calendar::Date Night(int d) { return calendar::Date::FromCivil(2025, 6, 2 + d); }

  // The name is pasted into the JSON text without escaping, giving {"it":"Darsena"}, so it must
  // not contain quotes or backslashes.
  std::string AddMap(const std::string& name) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, 'water', ?, 10000, 10000, ?, ?)",
              {id, marina_.ID(), store::JSON(R"({"it":")" + name + R"("})"), now_, now_});
    return id;
  }
  std::string AddPedestal(const std::string& map, const std::string& code) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO pedestals (id, marina_id, map_id, code, x_cm, y_cm, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, 0, 0, ?, ?)",
              {id, marina_.ID(), map, code, now_, now_});
    return id;
  }
  // An empty pedestal is stored as NULL, which is how B4 comes to stand on its own.
  std::string AddBerth(const std::string& map, const std::string& code,
                       const std::string& pedestal, bool active) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
              "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
              "pedestal_id, active, created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0, 0, 400, "
              "1200, 1200, 400, 'finger', ?, ?, ?, ?)",
              {id, marina_.ID(), map, code, store::Value::OrNull(pedestal), active, now_, now_});
    return id;
  }
  void AddDevice(const std::string& map, const std::string& code, const std::string& type,
                 const std::string& resource) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO sensor_devices (id, marina_id, external_id, code, kind, "
              "resource_type, resource_id, map_id, x_cm, y_cm, created_at, updated_at) VALUES "
              "(?, ?, ?, ?, 'ultrasonic', ?, ?, ?, 0, 0, ?, ?)",
              {id, marina_.ID(), "ext-" + code, code, type, resource, map, now_, now_});
    // The change to "free" is dated one day before the first night, at midnight UTC, and nothing
    // follows it. The sensor's state is therefore known throughout the period, which the coverage
    // expected below depends on.
    db().Exec(ctx_,
              "INSERT INTO sensor_state_changes (id, marina_id, device_id, resource_type, "
              "resource_id, map_id, from_state, to_state, at, reason, created_at) VALUES (?, ?, "
              "?, ?, ?, ?, 'unknown', 'free', ?, 'readings', ?)",
              {store::NewID(), marina_.ID(), id, type, resource, map,
               Night(-1).Time(nullptr), now_});
  }
  void AddStay(const std::string& berth, calendar::Date first, calendar::Date last) {
    std::string vessel = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel, marina_.ID(), now_, now_});
    // The berth's id and map are copied from its own row, so the allocation cannot disagree with
    // it. An unknown berth id would insert nothing and raise no error here, and the stay would
    // silently be missing.
    db().Exec(ctx_,
              "INSERT INTO allocations (id, marina_id, vessel_id, resource_type, resource_id, "
              "map_id, first_night, last_night, kind, status, version, created_at, updated_at) "
              "SELECT ?, ?, ?, 'berth', id, map_id, ?, ?, 'contract', 'active', 1, ?, ? FROM "
              "berths WHERE id = ?",
              {store::NewID(), marina_.ID(), vessel, first, last, now_, now_, berth});
  }
  // The grant covers this marina alone. The user id is fresh and has no row behind it.
  auth::Principal As(auth::Role role) {
    return auth::Principal{.kind = "user", .user_id = store::NewID(),
                           .grants = {{org_id_, marina_.ID(), role}}};
  }
  // Counts nights with both ends included: the default 3 gives 2 to 4 June.
  Params Period(int nights = 3) {
    Params p;
    p.from = Night(0);
    p.to = Night(nights - 1);
    return p;
  }
  // Returns the message of an Error, or an empty string when the call succeeds, so success can be
  // compared like a failure. Exceptions of other types pass through and fail the test.
  std::string Failure(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }

  std::unique_ptr<Service> svc_;
  std::string m1_, m2_, b1_;
};
VORLO_DB_SUITE(SensorsServiceTest);

TEST_P(SensorsServiceTest, JudgesPedestalSensorsByTheOneBerthBehindThem) {
  auth::Principal office = As(auth::Role::kOffice);
  calc::SensorsResult r = svc_->Sensors(ctx_, &office, marina_.ID(), Period());
  EXPECT_EQ(r.envelope.report, "sensors");
  std::vector<std::string> got;
  for (const auto& rec : r.records) got.push_back(rec.night.String() + " " + rec.resource_code);
  // P2 serves two berths: its sensor has no target and is not compared.
  EXPECT_EQ(got, (std::vector<std::string>{"2025-06-02 B4", "2025-06-02 P1", "2025-06-03 P1",
                                           "2025-06-04 P1"}));
  // The reference points at the berth that was judged but shows the code of the pedestal where the
  // sensor sits.
  EXPECT_EQ(r.records[1].ref, (calc::Ref{"berth", b1_, "P1"}));
  EXPECT_EQ(r.records[1].map_name, "Darsena");
  EXPECT_EQ(r.records[1].resource_type, "pedestal");
  // Two judged sensors over three nights make six comparisons; the nights on which B4 is empty
  // count too, although they agree and give no record.
  EXPECT_EQ(r.totals.nights_compared, calc::Opt::Of(6));
  EXPECT_EQ(r.totals.coverage_bp, calc::Opt::Of(10000));

  // The pedestal sensor counts in the groups of the berth it is judged against.
  const std::string group = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO berth_groups (id, marina_id, code, name, created_at, updated_at) "
            "VALUES (?, ?, 'G1', '{}', ?, ?)",
            {group, marina_.ID(), now_, now_});
  // The member is the berth and not the pedestal, so P1 can be found in this group only through
  // its target.
  db().Exec(ctx_,
            "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, resource_type, "
            "resource_id, created_at) VALUES (?, ?, ?, ?, 'berth', ?, ?)",
            {store::NewID(), marina_.ID(), group, m1_, b1_, now_});
  Params grouped = Period();
  grouped.dims.group_id = group;
  calc::SensorsResult in_group = svc_->Sensors(ctx_, &office, marina_.ID(), grouped);
  // Asserted, not just expected, because the next line indexes the first record.
  ASSERT_EQ(in_group.records.size(), 3u);
  EXPECT_EQ(in_group.records[0].groups, std::vector<std::string>{group});
  EXPECT_EQ(in_group.totals.nights_compared, calc::Opt::Of(3));

  Params second = Period();
  second.dims.map_id = m2_;
  calc::SensorsResult only = svc_->Sensors(ctx_, &office, marina_.ID(), second);
  ASSERT_EQ(only.records.size(), 1u);
  EXPECT_EQ(only.records[0].map_name, "Molo nord");
  // All three nights of B4 are compared, though only the first disagrees.
  EXPECT_EQ(only.totals.nights_compared, calc::Opt::Of(3));
}

TEST_P(SensorsServiceTest, AccessViewAndTheLongerBound) {
  auth::Principal office = As(auth::Role::kOffice), dock = As(auth::Role::kDock);
  Params view = Period();
  view.view = "x";
  // The view is invalid here as well, so this also shows that the right is checked before the
  // filters.
  EXPECT_EQ(Failure([&] { svc_->Sensors(ctx_, &dock, marina_.ID(), view); }), "auth: forbidden");
  EXPECT_EQ(Failure([&] { svc_->Sensors(ctx_, &office, marina_.ID(), view); }),
            "report: invalid filter view");
  view.view = "discrepancies";
  EXPECT_EQ(Failure([&] { svc_->Sensors(ctx_, &office, marina_.ID(), view); }), "");
  // 366 nights is the longest period accepted and 367 the first refused, still below the 400 that
  // other reports allow.
  EXPECT_EQ(Failure([&] { svc_->Sensors(ctx_, &office, marina_.ID(), Period(366)); }), "");
  EXPECT_EQ(Failure([&] { svc_->Sensors(ctx_, &office, marina_.ID(), Period(367)); }),
            "report: invalid period");
  Params other = Period();
  other.report = "rental";
  EXPECT_EQ(Failure([&] { svc_->Sensors(ctx_, &office, marina_.ID(), other); }),
            "report: invalid filter report");
  // The service pages like every report.
  Params page = Period();
  // With four records at two per page, page 2 holds the third and fourth. The page's total and the
  // report's totals must still count all four.
  page.page_size = 2;
  page.page = 2;
  calc::SensorsResult second = svc_->Sensors(ctx_, &office, marina_.ID(), page);
  EXPECT_EQ(second.records.size(), 2u);
  EXPECT_EQ(second.envelope.page.total, 4);
  EXPECT_EQ(second.totals.records, 4);
}

}  // namespace
}  // namespace vorlo::report
