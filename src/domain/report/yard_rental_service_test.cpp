#include <gtest/gtest.h>

#include "domain/auth/errors.h"
#include "domain/event/testing_test.h"
#include "domain/report/errors.h"
#include "domain/report/frame.h"
#include "domain/report/service.h"
#include "store/rental_settings.h"
#include "store/report_rental.h"

namespace vorlo::report {
namespace {

class YardRentalServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    svc_ = std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_, .prices = nullptr});
  }
  auth::Principal As(auth::Role role) {
    return auth::Principal{.kind = "user", .user_id = store::NewID(),
                           .grants = {{org_id_, marina_.ID(), role}}};
  }
  Params Period(std::string view = "", std::string group_by = "") {
    Params p;
    p.from = calendar::Date::FromCivil(2025, 6, 2);  // a Monday
    p.to = calendar::Date::FromCivil(2025, 6, 4);
    p.view = std::move(view);
    p.group_by = std::move(group_by);
    return p;
  }
  std::string Sentinel(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }

  std::unique_ptr<Service> svc_;
};
INSTANTIATE_TEST_SUITE_P(Engines, YardRentalServiceTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

TEST_P(YardRentalServiceTest, EachReportHasItsOwnGrantAndChecksItsGroupingAfterIt) {
  auth::Principal clerk = As(auth::Role::kRental), office = As(auth::Role::kOffice),
                  foreman = As(auth::Role::kYardMgr);
  calc::RentalResult r = svc_->Rental(ctx_, &clerk, marina_.ID(), Period());
  EXPECT_EQ(r.envelope.report, "rental");
  EXPECT_TRUE(r.records.empty());
  EXPECT_EQ(Sentinel([&] { svc_->Rental(ctx_, &clerk, marina_.ID(), Period("damages", "line_kind")); }),
            "report: invalid filter group_by");
  EXPECT_EQ(Sentinel([&] { svc_->Rental(ctx_, &clerk, marina_.ID(), Period("revenue", "line_kind")); }),
            "");
  EXPECT_EQ(Sentinel([&] { svc_->Yard(ctx_, &clerk, marina_.ID(), Period("hours", "bay")); }),
            "auth: forbidden");
  EXPECT_EQ(Sentinel([&] { svc_->Rental(ctx_, &office, marina_.ID(), Period("x", "y")); }),
            "auth: forbidden");
  EXPECT_EQ(Sentinel([&] { svc_->Yard(ctx_, &foreman, marina_.ID(), Period("hours", "bay")); }),
            "report: invalid filter group_by");
  Params reversed = Period();
  std::swap(reversed.from, reversed.to);
  EXPECT_EQ(Sentinel([&] { svc_->Yard(ctx_, &foreman, marina_.ID(), reversed); }),
            "report: invalid period");
  Params other = Period();
  other.report = "cash";
  EXPECT_EQ(Sentinel([&] { svc_->Yard(ctx_, &foreman, marina_.ID(), other); }),
            "report: invalid filter report");
  EXPECT_TRUE(HasYard(&foreman, marina_.ID(), org_id_));
  EXPECT_FALSE(HasRental(&foreman, marina_.ID(), org_id_));
  EXPECT_TRUE(HasRental(&clerk, marina_.ID(), org_id_));
  EXPECT_FALSE(HasYard(&office, marina_.ID(), org_id_));
}

TEST_P(YardRentalServiceTest, LoadDaysFromCalendarsAndAbsences) {
  auth::Principal owner = As(auth::Role::kOwner);
  struct Emp {
    std::string code;
    std::vector<std::pair<std::optional<int64_t>, int>> absences;  // minutes, day of June
  };
  // A: 120 off on Monday; B: a whole-day absence on Monday; C: two partial absences of 300 on
  // Monday; D: no calendar at all.
  const Emp emps[] = {{"A", {{120, 2}}}, {"B", {{std::nullopt, 2}}}, {"C", {{300, 2}, {300, 2}}},
                      {"D", {}}};
  for (const Emp& e : emps) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO employees (id, marina_id, code, first_name, last_name, created_at, "
              "updated_at) VALUES (?, ?, ?, ' Eva', 'Neri ', ?, ?)",
              {id, marina_.ID(), e.code, now_, now_});
    if (e.code != "D") {
      for (int weekday = 1; weekday <= 3; ++weekday) {
        db().Exec(ctx_,
                  "INSERT INTO employee_calendars (employee_id, weekday, marina_id, minutes) "
                  "VALUES (?, ?, ?, 480)",
                  {id, weekday, marina_.ID()});
      }
    }
    for (auto [minutes, day] : e.absences) {
      calendar::Date on = calendar::Date::FromCivil(2025, 6, day);
      db().Exec(ctx_,
                "INSERT INTO employee_absences (id, marina_id, employee_id, from_on, to_on, "
                "kind, minutes_per_day, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'leave', "
                "?, ?, ?)",
                {store::NewID(), marina_.ID(), id, on, on,
                 minutes ? store::Value(*minutes) : store::Value(), now_, now_});
    }
  }
  calc::YardResult r = svc_->Yard(ctx_, &owner, marina_.ID(), Period("load"));
  ASSERT_EQ(r.records.size(), 12u);
  const int64_t want[4][3] = {{6000, 8000, 8000}, {0, 8000, 8000}, {0, 8000, 8000}, {0, 0, 0}};
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(r.records[i].capacity.value, want[i / 3][i % 3]) << i;
    EXPECT_EQ(r.records[i].employee_name, "Eva Neri");
  }
  EXPECT_EQ(r.totals.capacity, calc::Opt::Of(6000 + 8000 * 6));
}

TEST_P(YardRentalServiceTest, MarginsPriceEachOrderOnItsOwnItems) {
  auth::Principal owner = As(auth::Role::kOwner);
  const std::string rc = store::NewID(), type = store::NewID(), customer = store::NewID(),
                    vessel = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
            "VALUES (?, ?, 'YARD', '{\"it\": \"Cantiere\"}', ?, ?)",
            {rc, marina_.ID(), now_, now_});
  db().Exec(ctx_,
            "INSERT INTO work_types (id, marina_id, code, name, created_at, updated_at) "
            "VALUES (?, ?, 'W', '{\"it\": \"Lavoro\"}', ?, ?)",
            {type, marina_.ID(), now_, now_});
  db().Exec(ctx_,
            "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
            "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
            {customer, marina_.ID(), now_, now_});
  db().Exec(ctx_,
            "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
            "VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
            {vessel, marina_.ID(), now_, now_});
  // Three services with their yard costs; the third is on no order.
  std::vector<std::string> items;
  for (int64_t cost : {1500, 4000, 7000}) {
    items.push_back(store::NewID());
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, '{\"it\": \"S\"}', "
              "'service', 'hour', 2200, ?, ?, ?)",
              {items.back(), marina_.ID(), "S" + std::to_string(cost), rc, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO yard_item_settings (item_id, marina_id, cost_cents, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, ?)",
              {items.back(), marina_.ID(), cost, now_, now_});
  }
  // Order 1: two units of the first service at 50.00; order 2: one of the second at 90.00.
  const std::tuple<int64_t, size_t, int64_t, int64_t> orders[] = {{1, 0, 2000, 5000},
                                                                  {2, 1, 1000, 9000}};
  for (auto [number, item, qty, unit] : orders) {
    std::string order = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO work_orders (id, marina_id, number, year, customer_id, vessel_id, "
              "status, created_at, updated_at) VALUES (?, ?, ?, 2025, ?, ?, 'in_progress', ?, ?)",
              {order, marina_.ID(), number, customer, vessel, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO work_order_lines (id, marina_id, work_order_id, seq, origin, item_id, "
              "work_type_id, qty_milli, unit_cents, net_cents, vat_rate_bp, created_at, "
              "updated_at) VALUES (?, ?, ?, 1, 'manual', ?, ?, ?, ?, ?, 2200, ?, ?)",
              {store::NewID(), marina_.ID(), order, items[item], type, qty, unit,
               qty * unit / 1000, now_, now_});
  }
  Params p = Period("margins");
  p.to = calendar::Date::FromCivil(2025, 6, 30);
  p.open_only = true;
  calc::YardResult r = svc_->Yard(ctx_, &owner, marina_.ID(), p);
  ASSERT_EQ(r.records.size(), 2u);
  const int64_t want[2][2] = {{10000, 3000}, {9000, 4000}};  // revenue, cost
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(r.records[i].revenue, calc::OptCents::Of(money::Cents(want[i][0]))) << i;
    EXPECT_EQ(r.records[i].cost, calc::OptCents::Of(money::Cents(want[i][1]))) << i;
  }
}

}  // namespace
}  // namespace vorlo::report
