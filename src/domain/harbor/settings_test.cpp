/*
 * Checks reading and updating harbour settings, with the database fixture for the service and rows
 * built in memory for SettingsOf. The fixture sends updates as an owner and counts stored rows
 * through plain SQL. Within the first test the steps build on each other: each successful update
 * raises the version that the next one must pass.
 */
#include "domain/harbor/settings.h"

#include <gtest/gtest.h>

#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/harbor/errors.h"
#include "store/audit.h"

namespace vorlo::harbor {
namespace {

class HarborSettingsTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    svc_ = std::make_unique<SettingsService>(
        SettingsDeps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    owner_ = SettingsUser(auth::Role::kOwner);
  }
  auth::Principal SettingsUser(auth::Role role) const {
    return auth::Principal{
        .kind = "user", .user_id = "u1", .grants = {{org_id_, marina_.ID(), role}}};
  }
  // Sends the patch with expected version 1 and gives back the field errors of the refusal. An
  // update that goes through yields an empty list, and any other Error is recorded as a test
  // failure.
  std::vector<auth::FieldError> FieldsOf(const SettingsPatch& patch) {
    try {
      svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 1, patch);
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) return v->fields;
      ADD_FAILURE() << e.what();
    }
    return {};
  }
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql)->Int(0); }

  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::unique_ptr<SettingsService> svc_;
  auth::Principal owner_;
};
VORLO_DB_SUITE(HarborSettingsTest);

TEST_P(HarborSettingsTest, DefaultsUntilTheFirstUpdate) {
  Settings s = svc_->GetSettings(ctx_, owner_, marina_.ID());
  EXPECT_EQ(s.version, 1);
  EXPECT_EQ(s.loa_tolerance_cm, 50);
  EXPECT_EQ(s.default_grid_cm, 50);
  ASSERT_EQ(s.price_class_rule.bands.size(), 7u);
  EXPECT_EQ(s.price_class_rule.bands[6].max_cm, 650);
  EXPECT_EQ(s.price_class_rule.fallback, "L25");

  // A stale version on a marina without a row leaves no row behind.
  EXPECT_THROW(
      try { svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 2, {}); } catch (const Error& e) {
        // The error is checked here and thrown on, since EXPECT_THROW sees only the type and not
        // which error it was.
        EXPECT_TRUE(errors::Is(e, kErrVersionMismatch)) << e.what();
        throw;
      },
      Error);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM harbor_settings"), 0);

  Settings got = svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 1,
                                      SettingsPatch{.loa_tolerance_cm = 120});
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(got.loa_tolerance_cm, 120);
  EXPECT_EQ(got.price_class_rule.fallback, "L25");
  // An empty patch still raises the version, audits and announces.
  EXPECT_EQ(svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 2, {}).version, 3);
  // Two entries for the two updates that went through; the refused one with version 2 wrote none.
  auto audit = store::ListAudit(ctx_, db(), marina_, {}, "", 10).items;
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(audit[0].action, "harbor_settings.update");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'config.map_changed'"), 2);
  EXPECT_EQ(LoadSettings(ctx_, db(), other_).version, 1) << "per marina";

  // Version 3 is the current one, so the viewer's role is what gets refused and not a stale
  // version.
  EXPECT_THROW(svc_->UpdateSettings(ctx_, SettingsUser(auth::Role::kViewer), marina_.ID(), 3, {}),
               Error);
}

TEST_P(HarborSettingsTest, EveryFieldErrorAtOnce) {
  using FE = auth::FieldError;
  // The first limit, 300, rises above the start of 0. The second, again 300, does not, and 500001
  // rises but exceeds 500000, which gives the same code.
  geo::PriceClassRule rule{"loa", {{300, "A"}, {300, " B"}, {500001, "C"}}, ""};
  EXPECT_EQ(FieldsOf(SettingsPatch{.price_class_rule = rule,
                                   .loa_tolerance_cm = 501,
                                   .default_grid_cm = 0}),
            (std::vector<FE>{{"price_class_rule.basis", "invalid"},
                             {"price_class_rule.bands[1].max_cm", "not_increasing"},
                             {"price_class_rule.bands[1].class", "invalid"},
                             {"price_class_rule.bands[2].max_cm", "not_increasing"},
                             {"price_class_rule.fallback", "invalid"},
                             {"loa_tolerance_cm", "out_of_range"},
                             {"default_grid_cm", "out_of_range"}}));
  geo::PriceClassRule many{"width", {}, "X"};
  // Limits run 0, 100, 200 up to 3200: 33 bands are one too many, and the first limit of 0 does
  // not rise above the start. With the tolerance of -1 that makes three errors.
  for (int i = 0; i < 33; ++i) many.bands.push_back({i == 0 ? 0 : 100 * i, "K"});
  auto fields = FieldsOf(SettingsPatch{.price_class_rule = many, .loa_tolerance_cm = -1});
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], (FE{"price_class_rule.bands", "too_many"}));
  EXPECT_EQ(fields[1], (FE{"price_class_rule.bands[0].max_cm", "not_increasing"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM harbor_settings"), 0) << "nothing written";
}

TEST(HarborSettingsOf, BrokenOrBasislessRuleReadsAsDefault) {
  // Only the rule falls back to the default; the tolerance and version still come from the row.
  for (std::string rule : {"", "null", "{\"bands\":[]}", "{broken", R"({"basis":""})"}) {
    store::HarborSettings row;
    row.price_class_rule = store::JSON(rule);
    row.loa_tolerance_cm = 70;
    row.version = 4;
    Settings s = SettingsOf(row);
    EXPECT_EQ(s.price_class_rule.fallback, "L25") << rule;
    EXPECT_EQ(s.loa_tolerance_cm, 70);
    EXPECT_EQ(s.version, 4);
  }
}

}  // namespace
}  // namespace vorlo::harbor
