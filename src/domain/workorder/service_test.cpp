/*
 * Exercises the work order service through a real test database and a settable clock, covering
 * yard settings, the marina's local date and catalogue prices. The fixture builds one service over
 * the base class's database and clock plus its own audit writer and outbox. Test bodies then
 * change rows or the clock directly and call the service again, so what they check is how it reads
 * current state.
 */
#include "domain/workorder/service.h"

#include <gtest/gtest.h>

#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"

namespace vorlo::workorder {
namespace {

class WorkOrderFrameTest : public event::testing::DBTest {
 protected:
  // The base set-up has to come first, because the service is given the address of db().
  void SetUp() override {
    DBTest::SetUp();
    svc_ = NewService(
        Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
  }

  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  // Declared last so that it is destroyed first, while the audit writer and outbox it points to
  // still exist.
  std::unique_ptr<Service> svc_;
};

TEST_P(WorkOrderFrameTest, SettingsFromRowElseDefaults) {
  store::YardSettings s = svc_->Settings(ctx_, db(), marina_);
  EXPECT_EQ(s.deposit_bp, 3000);
  EXPECT_TRUE(s.advance_on_accept);
  EXPECT_EQ(s.external_markup_bp, 2000);
  EXPECT_EQ(s.external_item_id, "");
  EXPECT_FALSE(s.fixed_includes_external);
  EXPECT_FALSE(s.workers_issue_materials);
  // Each inserted value differs from the default asserted above, so a fallback to defaults cannot
  // pass unnoticed.
  db().Exec(ctx_,
            "INSERT INTO yard_settings (marina_id, deposit_bp, advance_on_accept, "
            "external_markup_bp, fixed_includes_external, workers_issue_materials, created_at, "
            "updated_at) VALUES (?, 1000, ?, 500, ?, ?, ?, ?)",
            {marina_.ID(), false, true, true, now_, now_});
  s = svc_->Settings(ctx_, db(), marina_);
  EXPECT_EQ(s.deposit_bp, 1000);
  EXPECT_FALSE(s.advance_on_accept);
  EXPECT_EQ(s.external_markup_bp, 500);
  EXPECT_TRUE(s.fixed_includes_external);
  EXPECT_TRUE(s.workers_issue_materials);
  // The other marina has no row and keeps the 3000 default, which shows the lookup is per marina.
  EXPECT_EQ(svc_->Settings(ctx_, db(), other_).deposit_bp, 3000);
}

TEST_P(WorkOrderFrameTest, TodayInTheMarinaZone) {
  using namespace std::chrono;
  // 23:30 UTC is already the next day in Rome and still the same day in UTC.
  clock_.Set(Time(sys_days(2025y / 6 / 15) + 23h + 30min));
  struct Case {
    std::string zone;
    calendar::Date want;
  };
  // Rome is UTC+2 in June, so 23:30 on the 15th becomes 01:30 on the 16th. An empty or unknown
  // zone name yields the UTC date instead of an error.
  const Case cases[] = {{"Europe/Rome", calendar::Date::FromCivil(2025, 6, 16)},
                        {"", calendar::Date::FromCivil(2025, 6, 15)},
                        {"Not/AZone", calendar::Date::FromCivil(2025, 6, 15)}};
  for (const Case& c : cases) {
    db().Exec(ctx_, "UPDATE marinas SET timezone = ? WHERE id = ?", {c.zone, marina_.ID()});
    EXPECT_EQ(svc_->Today(ctx_, db(), marina_), c.want) << c.zone;
  }
  EXPECT_EQ(svc_->Now(), Time(sys_days(2025y / 6 / 15) + 23h + 30min));
}

TEST_P(WorkOrderFrameTest, CatalogPriceWithoutRules) {
  // A malformed id and a well-formed id without a row must both come back as not found with a zero
  // price, not as an exception.
  for (const std::string& id : {std::string("not-an-id"), store::NewID()}) {
    auto [price, found] =
        svc_->CatalogPrice(ctx_, db(), marina_, id, calendar::Date::FromCivil(2025, 6, 15));
    EXPECT_FALSE(found) << id;
    EXPECT_EQ(price, money::Cents(0));
  }
}

VORLO_DB_SUITE(WorkOrderFrameTest);

}  // namespace
}  // namespace vorlo::workorder
